// Package text through the system's converters: what each code page's
// bytes read as, the one rule for the bytes a page leaves undefined, the
// characters a page cannot hold, and the names the tool takes. Whether the
// Windows build's converters agree is tests/tool/codepages.cases' part.
#include "system/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using sys::CodePage;

std::string Utf8(const std::vector<uint32_t>& code_points) {
    std::string out;
    for (uint32_t cp : code_points) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

const CodePage ALL_PAGES[] = {
    CodePage::Windows874,  CodePage::Windows1250, CodePage::Windows1251, CodePage::Windows1252,
    CodePage::Windows1253, CodePage::Windows1254, CodePage::Windows1255, CodePage::Windows1256,
    CodePage::Windows1257, CodePage::Windows1258, CodePage::Ibm437,      CodePage::Ibm850,
    CodePage::Ibm866,      CodePage::Latin1,
};

struct ReadCase {
    CodePage page;
    std::string bytes;
    std::vector<uint32_t> code_points; // an undefined byte's is its own value
};

// A few letters of each page, its euro sign or other odd places, and the
// bytes it leaves undefined, which the converters report differently.
const ReadCase READ_CASES[] = {
    {CodePage::Windows874, "\x80\xA1\xDF\xDB\xFC", {0x20AC, 0x0E01, 0x0E3F, 0x00DB, 0x00FC}},
    {CodePage::Windows1250, "\x8A\xA5\xE8\x81", {0x0160, 0x0104, 0x010D, 0x0081}},
    {CodePage::Windows1251, "\xC0\xFF\x88\xB9\x98", {0x0410, 0x044F, 0x20AC, 0x2116, 0x0098}},
    {CodePage::Windows1252, "\x80\x9F\x8D", {0x20AC, 0x0178, 0x008D}},
    {CodePage::Windows1253, "\xC1\xF9\xA2\xAA\xD2\xFF",
     {0x0391, 0x03C9, 0x0386, 0x00AA, 0x00D2, 0x00FF}},
    {CodePage::Windows1254, "\xD0\xFE\xDD", {0x011E, 0x015F, 0x0130}},
    // 0xCA is Windows' later addition, which glibc's table lacks.
    {CodePage::Windows1255, "\xE0\xFA\xA4\xC9\xCA\xD9", {0x05D0, 0x05EA, 0x20AA, 0x05B9, 0x05BA, 0x00D9}},
    {CodePage::Windows1256, "\xC7\x81\xFF", {0x0627, 0x067E, 0x06D2}},
    {CodePage::Windows1257, "\xC0\xFE\xA1\xA5", {0x0104, 0x017E, 0x00A1, 0x00A5}},
    // Combining marks come out alone, never joined to the letter before.
    {CodePage::Windows1258, "a\xD2\xC3\xDE\xFE", {0x0061, 0x0309, 0x0102, 0x0303, 0x20AB}},
    {CodePage::Ibm437, "\xB0\xDB\xE1\xFF", {0x2591, 0x2588, 0x00DF, 0x00A0}},
    {CodePage::Ibm850, "\xD5\x9B\xF0", {0x0131, 0x00F8, 0x00AD}},
    {CodePage::Ibm866, "\x80\xAF\xE0\xF0\xFF", {0x0410, 0x043F, 0x0440, 0x0401, 0x00A0}},
    {CodePage::Latin1, "\x80\x9F\xA0\xFF", {0x0080, 0x009F, 0x00A0, 0x00FF}},
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, BytesReadAsTheirCharacters) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(sys::PackageTextToUtf8(c.bytes, c.page), Utf8(c.code_points));
}

// "windows_1251": the page's name as a test's name may be written.
std::string TestName(CodePage page) {
    std::string name = sys::CodePageName(page);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadTest, ::testing::ValuesIn(READ_CASES),
                         [](const auto& info) { return TestName(info.param.page); });

// Every byte of every page either is a character, which goes back to that
// byte, or is undefined and stands for the code point of its value, which
// the page does not hold; a C1 control then shows as the byte.
TEST(CodePageTest, EveryByteReadsBackOrStandsForItsValue) {
    for (CodePage page : ALL_PAGES) {
        for (int b = 0x80; b < 0x100; ++b) {
            SCOPED_TRACE(std::to_string(sys::CodePageNumber(page)) + " byte " + std::to_string(b));
            const std::string byte(1, char(b));
            const std::string text = sys::PackageTextToUtf8(byte, page);
            std::string back;
            if (sys::Utf8ToPackageText(text, page, &back)) {
                EXPECT_EQ(back, byte);
                continue;
            }
            EXPECT_EQ(text, Utf8({uint32_t(b)}));
            if (b < 0xA0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
                EXPECT_EQ(sys::PackageTextForTerminal(byte, page), escaped);
            }
        }
    }
}

struct RefusalCase {
    const char* name;
    CodePage page;
    std::string text;
    std::vector<uint32_t> missing;
};

// What Windows would write as a look-alike or iconv as several bytes is as
// much refused as what no converter writes at all.
const RefusalCase REFUSALS[] = {
    {"BestFitOmega", CodePage::Windows1252, "\xCE\xA9" "a\xCE\xA9\xE2\x98\x83", {0x03A9, 0x2603}},
    {"GreekInCyrillic", CodePage::Windows1251, "\xD0\x9F\xCE\xA9", {0x03A9}},
    {"StandInOfAnUndefinedByte", CodePage::Windows1252, "\xC2\x81", {0x0081}},
    {"PrivateUseWindowsWritesFor874", CodePage::Windows874, "\xEF\xA3\x81", {0xF8C1}},
    {"LetterIconvDecomposes", CodePage::Windows1258, "\xE1\xBA\xBF", {0x1EBF}},
    {"ToneMarkIconvWritesAsAnother", CodePage::Windows1258, "\xCD\x80", {0x0340}},
    {"PresentationFormIconvSplits", CodePage::Windows1255, "\xEF\xAC\xAA", {0xFB2A}},
    {"EuroInLatin1", CodePage::Latin1, "\xE2\x82\xAC", {0x20AC}},
    {"BeyondTheBasicPlane", CodePage::Ibm437, "\xF0\x9F\x98\x80", {0x1F600}},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesEachCharacterOnce) {
    const RefusalCase& c = GetParam();
    std::string bytes = "left over";
    std::vector<uint32_t> missing;
    EXPECT_FALSE(sys::Utf8ToPackageText(c.text, c.page, &bytes, &missing));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(missing, c.missing);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageTest, HeldTextIsWrittenInThePage) {
    std::string bytes;
    std::vector<uint32_t> missing = {1};
    EXPECT_TRUE(sys::Utf8ToPackageText("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD6\xBA",
                                       CodePage::Windows1255, &bytes, &missing));
    EXPECT_EQ(bytes, "\xF9\xEC\xE5\xED \xCA");
    EXPECT_TRUE(missing.empty());
}

TEST(CodePageTest, CharactersInAMessage) {
    EXPECT_EQ(sys::DescribeCharacters({0x03A9, 0x2603}),
              "\"\xCE\xA9\" (U+03A9), \"\xE2\x98\x83\" (U+2603)");
    EXPECT_EQ(sys::DescribeCharacters({0x0085, 0x1F600}),
              "\"\\xc2\\x85\" (U+0085), \"\xF0\x9F\x98\x80\" (U+1F600)");
}

TEST(CodePageTest, Names) {
    const std::pair<const char*, CodePage> taken[] = {
        {"1251", CodePage::Windows1251},     {"CP1251", CodePage::Windows1251},
        {"Windows-1251", CodePage::Windows1251}, {"windows-874", CodePage::Windows874},
        {"cp1258", CodePage::Windows1258},   {"ibm866", CodePage::Ibm866},
        {"cp437", CodePage::Ibm437},         {"850", CodePage::Ibm850},
        {"latin1", CodePage::Latin1},        {"ISO-8859-1", CodePage::Latin1},
        {"28591", CodePage::Latin1},
    };
    for (const auto& t : taken) {
        CodePage page = CodePage::Windows1252;
        std::string why;
        EXPECT_TRUE(sys::ParseCodePage(t.first, &page, &why)) << t.first << ": " << why;
        EXPECT_EQ(page, t.second) << t.first;
    }
    const std::pair<const char*, const char*> refused[] = {
        {"932", "code page 932 is double-byte"}, {"cp936", "code page 936 is double-byte"},
        {"windows-949", "code page 949 is double-byte"}, {"CP950", "code page 950 is double-byte"},
        {"windows-437", "unknown code page"}, {"ibm1252", "unknown code page"},
        {"1259", "unknown code page"}, {"", "unknown code page"},
    };
    for (const auto& r : refused) {
        CodePage page;
        std::string why;
        EXPECT_FALSE(sys::ParseCodePage(r.first, &page, &why)) << r.first;
        EXPECT_EQ(why.find(r.second), 0u) << r.first << ": " << why;
    }
    EXPECT_STREQ(sys::CodePageName(CodePage::Windows1251), "windows-1251");
    EXPECT_STREQ(sys::CodePageName(CodePage::Ibm866), "cp866");
    EXPECT_STREQ(sys::CodePageName(CodePage::Latin1), "iso-8859-1");
}

}  // namespace
