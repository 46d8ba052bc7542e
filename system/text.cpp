#include "system/text.h"

#include "system/codepage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace sys {
namespace {

// Every page the tool takes; ParseCodePage gives nothing else.
const CodePage PAGES[] = {
    CodePage::Windows874,  CodePage::Windows1250, CodePage::Windows1251, CodePage::Windows1252,
    CodePage::Windows1253, CodePage::Windows1254, CodePage::Windows1255, CodePage::Windows1256,
    CodePage::Windows1257, CodePage::Windows1258, CodePage::Ibm437,      CodePage::Ibm850,
    CodePage::Ibm866,      CodePage::Latin1,
};
constexpr size_t PAGE_COUNT = sizeof PAGES / sizeof PAGES[0];

// Windows' double-byte pages, named only to be refused: a title in one is
// a sequence of one- and two-byte characters that the 32-byte field, the
// byte-wise escaping and the byte-by-byte rule below would all have to
// respect, and the two systems' converters disagree on many of their
// pairs.
const unsigned DOUBLE_BYTE_PAGES[] = {932, 936, 949, 950};

const char PAGE_LIST[] = "874, 1250 to 1258, 437, 850, 866, latin1";

// What the system's converter makes of the page's bytes, under the one
// rule: a byte it leaves undefined stands for the code point of its value.
// iconv says a byte is undefined by refusing it, Windows by giving the C1
// control of its value (0x81 in 1252) or a private-use code point (0xDB in
// 874); a replacement character says the same. Bytes below 0x80 are ASCII
// in every page taken, whatever a converter says of them.
struct ByteTable {
    bool built = false;
    bool converter = false; // the system has one for the page
    uint32_t code_point[256];
    bool defined[256];
};

bool Undefined(uint32_t cp) {
    return cp == NO_CHARACTER || (cp >= 0x80 && cp < 0xA0) || (cp >= 0xE000 && cp <= 0xF8FF) ||
           cp == 0xFFFD;
}

const ByteTable& TableOf(CodePage page) {
    static ByteTable tables[PAGE_COUNT];
    size_t i = 0;
    while (i + 1 < PAGE_COUNT && PAGES[i] != page) ++i;
    ByteTable& table = tables[i];
    if (table.built) return table;
    uint32_t system[256];
    table.converter = SystemDecodeBytes(CodePageNumber(page), system);
    for (int b = 0; b < 256; ++b) {
        uint32_t cp = b < 0x80 ? uint32_t(b) : table.converter ? system[b] : NO_CHARACTER;
        table.defined[b] = b < 0x80 || !Undefined(cp);
        table.code_point[b] = table.defined[b] ? cp : uint32_t(b);
    }
    table.built = true;
    return table;
}

uint32_t CodePoint(unsigned char byte, CodePage page) {
    return byte < 0x80 ? byte : TableOf(page).code_point[byte];
}

// The name `lower` given to the page `number`: the number itself, "cpN",
// or `prefix` and the number.
bool Names(const std::string& lower, unsigned number, const char* prefix) {
    std::string n = std::to_string(number);
    return lower == n || lower == "cp" + n || lower == prefix + n;
}


// C0, DEL and C1, and the marks that reorder the text around them on a
// screen (the bidirectional controls), which could make a line show what
// it does not hold.
bool IsControl(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The one rule for text shown to people, from the package or from this
// machine: a control character (C0, DEL, C1) made of the `n` bytes at
// `from` is shown as \xNN for each of them, so that no text can drive a
// terminal and its bytes can still be told. True when `cp` was one; any
// other character is the caller's to append.
bool AppendEscapedControl(uint32_t cp, const char* from, size_t n, std::string* out) {
    if (!IsControl(cp)) return false;
    for (size_t i = 0; i < n; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", unsigned(uint8_t(from[i])));
        *out += text;
    }
    return true;
}

std::string ConvertPackageText(const std::string& bytes, CodePage page, bool escape) {
    std::string out;
    for (char byte : bytes) {
        uint32_t cp = CodePoint(uint8_t(byte), page);
        if (!escape || !AppendEscapedControl(cp, &byte, 1, &out)) AppendUtf8(cp, &out);
    }
    return out;
}

}  // namespace

void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | (cp >> 12));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | (cp >> 18));
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

size_t Utf8SequenceLength(const std::string& s, size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = s[i + k];
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

uint32_t DecodeUtf8(const std::string& s, size_t i, size_t n) {
    uint32_t cp = n == 1 ? uint8_t(s[i]) : uint8_t(s[i]) & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    return cp;
}

bool ParseCodePage(const std::string& name, CodePage* page, std::string* why) {
    std::string lower = LowerCaseAscii(name);
    bool found = false;
    for (CodePage p : PAGES) {
        unsigned n = CodePageNumber(p);
        bool ansi = n == 874 || (n >= 1250 && n <= 1258);
        if (p == CodePage::Latin1 ? lower == "latin1" || lower == "iso-8859-1" || lower == "28591"
                                  : Names(lower, n, ansi ? "windows-" : "ibm")) {
            *page = p;
            found = true;
        }
    }
    if (found && !TableOf(*page).converter) {
        *why = "this system has no converter for code page " +
               std::to_string(CodePageNumber(*page));
        return false;
    }
    if (found) return true;
    for (unsigned n : DOUBLE_BYTE_PAGES) {
        if (Names(lower, n, "windows-")) {
            *why = "code page " + std::to_string(n) + " is double-byte; vorelta takes only " +
                   "single-byte ones (" + PAGE_LIST + ")";
            return false;
        }
    }
    *why = "unknown code page '" + name + "' (" + PAGE_LIST + ")";
    return false;
}

const char* CodePageName(CodePage page) {
    switch (page) {
    case CodePage::Windows874: return "windows-874";
    case CodePage::Windows1250: return "windows-1250";
    case CodePage::Windows1251: return "windows-1251";
    case CodePage::Windows1252: return "windows-1252";
    case CodePage::Windows1253: return "windows-1253";
    case CodePage::Windows1254: return "windows-1254";
    case CodePage::Windows1255: return "windows-1255";
    case CodePage::Windows1256: return "windows-1256";
    case CodePage::Windows1257: return "windows-1257";
    case CodePage::Windows1258: return "windows-1258";
    case CodePage::Ibm437: return "cp437";
    case CodePage::Ibm850: return "cp850";
    case CodePage::Ibm866: return "cp866";
    case CodePage::Latin1: return "iso-8859-1";
    }
    return "windows-1252";
}

unsigned CodePageNumber(CodePage page) { return unsigned(page); }

std::string PackageTextToUtf8(const std::string& bytes, CodePage page) {
    return ConvertPackageText(bytes, page, false);
}

bool Utf8ToPackageText(const std::string& text, CodePage page, std::string* bytes,
                       std::vector<uint32_t>* missing) {
    bytes->clear();
    if (missing) missing->clear();
    if (RepairUtf8(text) != text) {
        *bytes = text;
        return true;
    }
    std::vector<uint32_t> characters, wide;
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceLength(text, i);
        characters.push_back(DecodeUtf8(text, i, n));
        if (characters.back() >= 0x80) wide.push_back(characters.back());
        i += n;
    }
    // Without a converter for the page nothing beyond ASCII is written.
    std::vector<int> written;
    if (!wide.empty()) SystemEncodeCharacters(CodePageNumber(page), wide, &written);
    std::set<uint32_t> named;
    bool held = true;
    size_t k = 0;
    for (uint32_t cp : characters) {
        int byte = int(cp);
        if (cp >= 0x80) {
            byte = k < written.size() ? written[k] : -1;
            ++k;
            // The byte must read back as the character, by the same rule
            // as every reading of package text.
            const ByteTable& table = TableOf(page);
            if (byte < 0x80 || !table.defined[byte] || table.code_point[byte] != cp) {
                held = false;
                if (missing && named.insert(cp).second) missing->push_back(cp);
                continue;
            }
        }
        *bytes += char(byte);
    }
    if (!held) bytes->clear();
    return held;
}

std::string DescribeCharacters(const std::vector<uint32_t>& code_points) {
    std::string out;
    for (uint32_t cp : code_points) {
        std::string utf8;
        AppendUtf8(cp, &utf8);
        char number[16];
        std::snprintf(number, sizeof number, "U+%04X", unsigned(cp));
        if (!out.empty()) out += ", ";
        out += "\"" + EscapeControls(utf8) + "\" (" + number + ")";
    }
    return out;
}

std::string PackageTextForTerminal(const std::string& bytes, CodePage page) {
    return ConvertPackageText(bytes, page, true);
}

std::string EscapeControls(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceLength(text, i);
        // A byte that is no UTF-8 stands for the character of its value, as
        // on a terminal of 8-bit characters, where 0x80 to 0x9F are C1.
        uint32_t cp = n ? DecodeUtf8(text, i, n) : uint8_t(text[i]);
        if (n == 0) n = 1;
        if (!AppendEscapedControl(cp, &text[i], n, &out)) out.append(text, i, n);
        i += n;
    }
    return out;
}

namespace {

// Each backslash and double quote of `text` after a backslash.
std::string QuotesEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string EscapeForLine(const std::string& text) { return EscapeControls(QuotesEscaped(text)); }

std::string PackageTextForLine(const std::string& bytes, CodePage page) {
    // The two are ASCII in every page taken.
    return PackageTextForTerminal(QuotesEscaped(bytes), page);
}

std::string RepairUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::vector<uint16_t> Utf8ToUtf16(const std::string& text) {
    std::string valid = RepairUtf8(text);
    std::vector<uint16_t> units;
    for (size_t i = 0; i < valid.size();) {
        size_t n = Utf8SequenceLength(valid, i);
        uint32_t cp = DecodeUtf8(valid, i, n);
        i += n;
        if (cp < 0x10000) {
            units.push_back(uint16_t(cp));
        } else {
            units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        bool high = cp >= 0xD800 && cp < 0xDC00;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        AppendUtf8(cp, &out);
    }
    return out;
}

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = utf8[i];
        // U+0080 to U+009F, the C1 controls, are escaped like C0: a document
        // shown on a terminal drives it no more than a listing does.
        if (c == 0xC2 && i + 1 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xE0) == 0x80) {
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04x", unsigned(uint8_t(utf8[++i])));
            out += text;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char text[8];
                std::snprintf(text, sizeof text, "\\u%04x", c);
                out += text;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string LowerCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

namespace {

// Edits between two words: a letter put in, left out, changed, or two
// neighbours swapped (the optimal string alignment distance).
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

bool ForEachLine(const std::string& text,
                 const std::function<bool(int number, const std::string& line)>& take) {
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!take(number, line)) return false;
    }
    return true;
}

std::string NearestName(const std::string& typed, const std::vector<std::string>& names) {
    // What a user types wrong is the word, not the dashes before it.
    auto word = [](const std::string& name) {
        return LowerCaseAscii(name.substr(std::min(name.find_first_not_of('-'), name.size())));
    };
    std::string wanted = word(typed);
    if (wanted.empty() || wanted.size() > 64) return std::string();
    size_t limit = wanted.size() <= 4 ? 1 : 2;
    size_t best = limit + 1;
    std::string nearest;
    bool tie = false;
    for (const std::string& name : names) {
        size_t distance = EditDistance(wanted, word(name));
        if (distance < best) {
            best = distance;
            nearest = name;
            tie = false;
        } else if (distance == best && name != nearest) {
            tie = true;
        }
    }
    return tie ? std::string() : nearest;
}

std::string ByteSize(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = double(bytes) / 1024;
    size_t unit = 0;
    // The unit is chosen on the rounded figure, so 1048575 bytes are
    // "1.0 MiB", not "1024.0 KiB".
    while (std::llround(value * 10) >= 10240 && unit + 1 < sizeof units / sizeof *units) {
        value /= 1024;
        ++unit;
    }
    long long tenths = std::llround(value * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

std::string WithThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace sys
