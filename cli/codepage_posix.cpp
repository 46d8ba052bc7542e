// POSIX side of the code-page converters: glibc's iconv, one byte or one
// character at a time. Its CP1255 and CP1258 are stateful (a letter waits
// for the mark that may follow it), so each conversion starts from the
// initial state and is flushed before its result is read.
#include "cli/codepage.h"

#include <iconv.h>

#include <string>

namespace cli {
namespace {

// glibc's names of the pages (iconv -l lists them).
std::string IconvName(unsigned page) {
    return page == 28591 ? "ISO-8859-1" : "CP" + std::to_string(page);
}

// glibc's CP1255 follows the table of 1998, in which 0xCA was unassigned;
// Windows has since read it as U+05BA, HEBREW POINT HOLAM HASER FOR VAV.
// Both directions follow Windows here, whose users see the title.
struct Correction {
    unsigned page;
    unsigned char byte;
    uint32_t code_point;
};
const Correction CORRECTIONS[] = {{1255, 0xCA, 0x05BA}};

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (open()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool open() const { return cd_ != iconv_t(-1); }

    // `in` converted as a text of its own, wholly and reversibly; false when
    // the converter refuses any of it. `out` gets what it wrote.
    bool Convert(const std::string& in, std::string* out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[32];
        char* from = const_cast<char*>(in.data());
        char* to = buffer;
        size_t left = in.size(), room = sizeof buffer;
        size_t irreversible = iconv(cd_, &from, &left, &to, &room);
        if (irreversible != 0 || left != 0) return false;
        if (iconv(cd_, nullptr, nullptr, &to, &room) == size_t(-1)) return false;
        out->assign(buffer, size_t(to - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

// Code points travel as UTF-32LE, whatever this machine's byte order.
std::string Utf32(uint32_t cp) {
    return {char(cp & 0xFF), char((cp >> 8) & 0xFF), char((cp >> 16) & 0xFF), char(cp >> 24)};
}

uint32_t FromUtf32(const std::string& s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

}  // namespace

bool SystemDecodeBytes(unsigned page, uint32_t into[256]) {
    Converter converter("UTF-32LE", IconvName(page));
    if (!converter.open()) return false;
    for (int b = 0; b < 256; ++b) {
        std::string out;
        bool one = converter.Convert(std::string(1, char(b)), &out) && out.size() == 4;
        into[b] = one ? FromUtf32(out) : NO_CHARACTER;
    }
    for (const Correction& c : CORRECTIONS)
        if (c.page == page) into[c.byte] = c.code_point;
    return true;
}

bool SystemEncodeCharacters(unsigned page, const std::vector<uint32_t>& code_points,
                            std::vector<int>* into) {
    into->clear();
    Converter converter(IconvName(page), "UTF-32LE");
    if (!converter.open()) return false;
    for (uint32_t cp : code_points) {
        std::string out;
        int byte = converter.Convert(Utf32(cp), &out) && out.size() == 1 ? uint8_t(out[0]) : -1;
        for (const Correction& c : CORRECTIONS)
            if (c.page == page && c.code_point == cp) byte = c.byte;
        into->push_back(byte);
    }
    return true;
}

}  // namespace cli
