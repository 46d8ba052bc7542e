// codepage_tables: writes the code pages' tables as C++ source, from this
// machine's iconv, so that the POSIX tool carries them and loads nothing at
// run time (glibc's iconv opens its converters as shared objects, which a
// static program cannot).
//
//   codepage_tables OUT.cpp PAGE...
//
// For each page: what each byte read alone becomes (NO_CHARACTER where
// iconv refuses it or gives more than one code point), and every character
// of the Basic Multilingual Plane that iconv writes as one byte, with that
// byte. No single-byte page holds a character beyond it. A page iconv has
// no converter for is written as absent, as the tool then treats it.
// Exits 1 with a message when the file cannot be written.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t NO_CHARACTER = 0xFFFFFFFF;

// glibc's names of the pages (iconv -l lists them).
std::string IconvName(unsigned page) {
    return page == 28591 ? "ISO-8859-1" : "CP" + std::to_string(page);
}

// Its CP1255 and CP1258 are stateful (a letter waits for the mark that may
// follow it), so each conversion starts from the initial state and is
// flushed before its result is read.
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
    // the converter refuses any of it.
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

struct Page {
    unsigned number = 0;
    bool present = false;
    uint32_t decode[256];
    std::vector<std::pair<uint32_t, int>> encode; // by code point, ascending
};

Page Tabulate(unsigned number) {
    Page page;
    page.number = number;
    Converter decoder("UTF-32LE", IconvName(number));
    Converter encoder(IconvName(number), "UTF-32LE");
    if (!decoder.open() || !encoder.open()) return page;
    page.present = true;
    for (int b = 0; b < 256; ++b) {
        std::string out;
        bool one = decoder.Convert(std::string(1, char(b)), &out) && out.size() == 4;
        page.decode[b] = one ? FromUtf32(out) : NO_CHARACTER;
    }
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string out;
        if (encoder.Convert(Utf32(cp), &out) && out.size() == 1)
            page.encode.emplace_back(cp, uint8_t(out[0]));
    }
    return page;
}

void Write(std::FILE* out, const std::vector<Page>& pages) {
    std::fprintf(out, "// Made by tools/codepage_tables from the build machine's iconv; not to be\n"
                      "// edited by hand.\n"
                      "#include \"system/codepage_tables.h\"\n\n"
                      "namespace sys {\nnamespace {\n\n");
    for (const Page& page : pages) {
        if (!page.present) continue;
        std::fprintf(out, "const EncodedCharacter ENCODE_%u[] = {", page.number);
        for (size_t i = 0; i < page.encode.size(); ++i)
            std::fprintf(out, "%s{0x%04X, 0x%02X},", i % 6 ? " " : "\n    ",
                         unsigned(page.encode[i].first), unsigned(page.encode[i].second));
        std::fprintf(out, "\n};\n\n");
    }
    std::fprintf(out, "}  // namespace\n\nconst CodePageTable CODE_PAGE_TABLES[] = {\n");
    for (const Page& page : pages) {
        if (!page.present) {
            std::fprintf(out, "    {%u, false, {}, nullptr, 0},\n", page.number);
            continue;
        }
        std::fprintf(out, "    {%u, true, {", page.number);
        for (int b = 0; b < 256; ++b)
            std::fprintf(out, "%s0x%X,", b % 8 ? " " : "\n        ", unsigned(page.decode[b]));
        std::fprintf(out, "\n    }, ENCODE_%u, sizeof ENCODE_%u / sizeof ENCODE_%u[0]},\n",
                     page.number, page.number, page.number);
    }
    std::fprintf(out, "};\n\nconst size_t CODE_PAGE_TABLE_COUNT = %zu;\n\n}  // namespace sys\n",
                 pages.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: codepage_tables OUT.cpp PAGE...\n");
        return 2;
    }
    std::vector<Page> pages;
    for (int i = 2; i < argc; ++i) pages.push_back(Tabulate(unsigned(std::strtoul(argv[i], nullptr, 10))));
    std::string partial = std::string(argv[1]) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        std::perror(partial.c_str());
        return 1;
    }
    Write(out, pages);
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
