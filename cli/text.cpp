#include "cli/text.h"

#include <cstdio>

namespace cli {
namespace {

// 0x80..0x9F of Windows-1252; 0xA0..0xFF equal their Latin-1 code points.
// The five bytes Windows leaves undefined map to the C1 code point of the
// same value, as the system's own conversion does.
const uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const uint16_t IBM_437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const uint16_t IBM_850_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

struct CodePageName_ {
    const char* name;
    CodePage page;
};

const CodePageName_ CODE_PAGE_NAMES[] = {
    {"1252", CodePage::Windows1252}, {"cp1252", CodePage::Windows1252},
    {"windows-1252", CodePage::Windows1252}, {"437", CodePage::Ibm437},
    {"cp437", CodePage::Ibm437}, {"ibm437", CodePage::Ibm437},
    {"850", CodePage::Ibm850}, {"cp850", CodePage::Ibm850}, {"ibm850", CodePage::Ibm850},
    {"latin1", CodePage::Latin1}, {"iso-8859-1", CodePage::Latin1},
    {"28591", CodePage::Latin1},
};

uint32_t CodePoint(unsigned char byte, CodePage page) {
    if (byte < 0x80) return byte;
    switch (page) {
    case CodePage::Windows1252: return byte < 0xA0 ? WINDOWS_1252_HIGH[byte - 0x80] : byte;
    case CodePage::Ibm437: return IBM_437_HIGH[byte - 0x80];
    case CodePage::Ibm850: return IBM_850_HIGH[byte - 0x80];
    case CodePage::Latin1: return byte;
    }
    return byte;
}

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

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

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

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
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

// The code point of the valid sequence of `n` bytes at s[i].
uint32_t DecodeUtf8(const std::string& s, size_t i, size_t n) {
    uint32_t cp = n == 1 ? uint8_t(s[i]) : uint8_t(s[i]) & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    return cp;
}

}  // namespace

bool ParseCodePage(const std::string& name, CodePage* page) {
    std::string lower;
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    for (const CodePageName_& n : CODE_PAGE_NAMES) {
        if (lower == n.name) {
            *page = n.page;
            return true;
        }
    }
    return false;
}

const char* CodePageName(CodePage page) {
    switch (page) {
    case CodePage::Windows1252: return "windows-1252";
    case CodePage::Ibm437: return "cp437";
    case CodePage::Ibm850: return "cp850";
    case CodePage::Latin1: return "iso-8859-1";
    }
    return "windows-1252";
}

std::string PackageTextToUtf8(const std::string& bytes, CodePage page) {
    return ConvertPackageText(bytes, page, false);
}

bool Utf8ToPackageText(const std::string& text, CodePage page, std::string* bytes) {
    bytes->clear();
    if (RepairUtf8(text) != text) {
        *bytes = text;
        return true;
    }
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8SequenceLength(text, i);
        uint32_t cp = DecodeUtf8(text, i, n);
        i += n;
        int found = -1;
        for (int b = 0; b < 256 && found < 0; ++b)
            if (CodePoint(uint8_t(b), page) == cp) found = b;
        if (found < 0) return false;
        *bytes += char(found);
    }
    return true;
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

std::string WithThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace cli
