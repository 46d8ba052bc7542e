// Prints what each code page the tool takes makes of its bytes and which
// characters it holds, with their bytes, through cli/text.h: built by both
// trees, so that tests/tool/codepages.cases can compare the host build's
// converters (iconv) with the Windows build's (the Win32 functions) on
// every character of the Basic Multilingual Plane, not only on the few a
// command line can carry.
#include "system/text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const sys::CodePage PAGES[] = {
    sys::CodePage::Windows874,  sys::CodePage::Windows1250, sys::CodePage::Windows1251,
    sys::CodePage::Windows1252, sys::CodePage::Windows1253, sys::CodePage::Windows1254,
    sys::CodePage::Windows1255, sys::CodePage::Windows1256, sys::CodePage::Windows1257,
    sys::CodePage::Windows1258, sys::CodePage::Ibm437,      sys::CodePage::Ibm850,
    sys::CodePage::Ibm866,      sys::CodePage::Latin1,
};

void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
    } else {
        if (cp < 0x10000) {
            *out += char(0xE0 | (cp >> 12));
        } else {
            *out += char(0xF0 | (cp >> 18));
            *out += char(0x80 | ((cp >> 12) & 0x3F));
        }
        *out += char(0x80 | ((cp >> 6) & 0x3F));
    }
    *out += char(0x80 | (cp & 0x3F));
}

std::string Hex(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", unsigned(uint8_t(c)));
        out += two;
    }
    return out;
}

// Every character past ASCII that a page might hold, a few beyond the
// Basic Multilingual Plane among them.
std::vector<uint32_t> Candidates() {
    std::vector<uint32_t> all;
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) all.push_back(cp);
    for (uint32_t cp : {0x10000u, 0x1F600u, 0x10FFFFu}) all.push_back(cp);
    return all;
}

}  // namespace

int main() {
    const std::vector<uint32_t> candidates = Candidates();
    std::string every;
    for (uint32_t cp : candidates) AppendUtf8(cp, &every);
    for (sys::CodePage page : PAGES) {
        std::printf("code page %u\n", sys::CodePageNumber(page));
        for (int b = 0x80; b < 0x100; ++b)
            std::printf("%02X reads %s\n", unsigned(b),
                        Hex(sys::PackageTextToUtf8(std::string(1, char(b)), page)).c_str());
        // What the whole refuses names what is missing; the rest is held.
        std::string bytes;
        std::vector<uint32_t> missing;
        sys::Utf8ToPackageText(every, page, &bytes, &missing);
        std::vector<uint32_t> held;
        std::string text;
        for (size_t i = 0, m = 0; i < candidates.size(); ++i) {
            if (m < missing.size() && missing[m] == candidates[i]) {
                ++m;
                continue;
            }
            held.push_back(candidates[i]);
            AppendUtf8(candidates[i], &text);
        }
        if (!sys::Utf8ToPackageText(text, page, &bytes) || bytes.size() != held.size()) {
            std::printf("the characters held are not held together\n");
            return 1;
        }
        for (size_t i = 0; i < held.size(); ++i)
            std::printf("U+%04X writes %02X\n", unsigned(held[i]), unsigned(uint8_t(bytes[i])));
    }
    return 0;
}
