// The rule on the names an installer installs after its own file name:
// each name the target Windows cannot make is refused by the rule it
// breaks, and the names next to them are taken.
#include "reading/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sys::CodePage;
using reading::NameRule;

struct NameCase {
    const char* file;
    NameRule rule;
    const char* says;  // a part of the reason; "" for none
    CodePage page = CodePage::Windows1252;
    uint32_t entries = 2;
};

const NameCase CASES[] = {
    {"Lumina.exe", NameRule::None, ""},
    {"dir/sub\\Lumina.exe", NameRule::None, ""},
    // Device names before the first dot, in any case, whatever follows.
    {"CON.exe", NameRule::DeviceName, "\"CON\" is a Windows device name"},
    {"con.exe", NameRule::DeviceName, "\"con\""},
    {"Com1.exe", NameRule::DeviceName, "\"Com1\""},
    {"LPT9.foo.exe", NameRule::DeviceName, "\"LPT9\""},
    {"nul", NameRule::DeviceName, "NUL.SCR"},
    {"aux .txt.exe", NameRule::DeviceName, "\"aux \""},
    {"COM\xC2\xB9.exe", NameRule::DeviceName, "COM"},
    {"CONSOLE.exe", NameRule::None, ""},
    {"COM0.exe", NameRule::None, ""},
    {"COM10.exe", NameRule::None, ""},
    {"LPT.exe", NameRule::None, ""},
    {"XCON.exe", NameRule::None, ""},
    // What Windows forbids in a name, and its trailing dots and spaces.
    {"a<b.exe", NameRule::ForbiddenCharacter, "holds \"<\""},
    {"a:b.exe", NameRule::ForbiddenCharacter, "holds \":\""},
    {"a\"b.exe", NameRule::ForbiddenCharacter, "holds \"\"\""},
    {"a|b.exe", NameRule::ForbiddenCharacter, "\"|\""},
    {"a?b.exe", NameRule::ForbiddenCharacter, "\"?\""},
    {"a*b.exe", NameRule::ForbiddenCharacter, "\"*\""},
    {"a>b.exe", NameRule::ForbiddenCharacter, "\">\""},
    {"a\x01" "b.exe", NameRule::ForbiddenCharacter, "\"\\x01\""},
    {"a\x1F" "b.exe", NameRule::ForbiddenCharacter, "\"\\x1f\""},
    {"Lumina.exe.", NameRule::TrailingDotOrSpace, "the file name ends in a dot"},
    {"Lumina.exe ", NameRule::TrailingDotOrSpace, "the file name ends in a space"},
    {"Lumina .exe", NameRule::TrailingDotOrSpace, "the base name"},
    {"Lumina..exe", NameRule::TrailingDotOrSpace, "ends in a dot"},
    // The saver alone makes no data directory: its name ends in ".SCR".
    {"Lumina .exe", NameRule::None, "", CodePage::Windows1252, 1},
    {" Lumina.exe", NameRule::None, ""},
    // Characters the code page lacks, with the first Windows page that
    // holds the whole name, or what the nearest lacks in turn.
    {"\xC3\x89t\xC3\xA9.exe", NameRule::None, ""},
    {"\xCE\xA9mega.exe", NameRule::CodePage,
     "\"\xCE\xA9\" (U+03A9) is not in code page 1252, which the installer reads its own name "
     "in; --codepage 1253 (Greek) holds it"},
    {"\xCE\xA9mega.exe", NameRule::None, "", CodePage::Windows1253},
    {"\xD0\x9C\xD0\xB8\xD1\x80.exe", NameRule::CodePage, "are not in code page 1252, "
     "which the installer reads its own name in; --codepage 1251 (Cyrillic) holds them"},
    {"\xC5\x81\xC3\xB3\x64\xC5\xBA.exe", NameRule::CodePage, "--codepage 1250 (Central European)"},
    {"\xC4\xB0stanbul.exe", NameRule::CodePage, "--codepage 1254 (Turkish)"},
    {"\xC3\x89t\xC3\xA9.exe", NameRule::CodePage, "--codepage 1252 (Western European) holds them",
     CodePage::Windows1253},
    {"\xCE\xA9mega \xC3\x89t\xC3\xA9.exe", NameRule::CodePage,
     "\"\xCE\xA9\" (U+03A9) is not in code page 1252, which the installer reads its own name "
     "in; --codepage 1253 (Greek) holds it but not \"\xC3\x89\" (U+00C9), \"\xC3\xA9\" (U+00E9), "
     "and no code page holds every character of the name"},
    {"\xCE\xA9mega \xC3\x89t\xC3\xA9.exe", NameRule::CodePage,
     "\"\xC3\x89\" (U+00C9), \"\xC3\xA9\" (U+00E9) are not in code page 1253, which the "
     "installer reads its own name in; --codepage 1252 (Western European) holds them but not "
     "\"\xCE\xA9\" (U+03A9), and no code page holds every character of the name",
     CodePage::Windows1253},
    {"\xE6\x98\x9F.exe", NameRule::CodePage,
     "no Windows code page holds \"\xE6\x98\x9F\" (U+661F)"},
    {"\xC2\x9B.exe", NameRule::CodePage, "no Windows code page holds"},
    // Not UTF-8: taken byte for byte, as a title is.
    {"\xE9t\xE9.exe", NameRule::None, ""},
};

class NameRuleTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameRuleTest, RefusesByTheRuleItBreaks) {
    const NameCase& c = GetParam();
    reading::InstallPlace place;
    place.page = c.page;
    place.entries = c.entries;
    reading::NameVerdict verdict = reading::CheckInstallerName(c.file, place);
    EXPECT_EQ(int(verdict.rule), int(c.rule)) << verdict.why;
    EXPECT_NE(verdict.why.find(c.says), std::string::npos) << verdict.why;
    EXPECT_EQ(verdict.why.empty(), c.rule == NameRule::None);
}

INSTANTIATE_TEST_SUITE_P(Names, NameRuleTest, testing::ValuesIn(CASES));

// C:\WINDOWS\ and the saver file name: 11 + base + 4 characters; the data
// file C:\WINDOWS\QUILMONT\VORELTA\<base>\<base>.DAT: 33 + twice the base.
TEST(InstalledPathTest, TakesPathsOf259AndRefusesLonger) {
    struct Length {
        size_t base;
        uint32_t entries;
        const char* says;  // "" when taken
    };
    const Length lengths[] = {
        {244, 1, ""},
        {245, 1, ".SCR, 260 characters; Windows takes at most 259"},
        {113, 2, ""},
        {114, 2, ".DAT, 261 characters; Windows takes at most 259"},
    };
    for (const Length& l : lengths) {
        SCOPED_TRACE(std::to_string(l.base) + " with " + std::to_string(l.entries));
        reading::InstallPlace place;
        place.entries = l.entries;
        reading::NameVerdict verdict =
            reading::CheckInstallerName(std::string(l.base, 'b') + ".exe", place);
        EXPECT_EQ(int(verdict.rule), int(*l.says ? NameRule::PathTooLong : NameRule::None))
            << verdict.why;
        EXPECT_NE(verdict.why.find(l.says), std::string::npos) << verdict.why;
    }
}

// Below a long Windows directory, counted in characters rather than bytes
// of UTF-8: the numbered files of a table, and the data directory, which
// CreateDirectoryA makes only below 248 characters.
TEST(InstalledPathTest, CountsTheNumberedFilesAndTheWindowsDirectory) {
    // D:\Σύστημα\ and 215 more: 226 characters.
    std::string windir = "D:\\\xCE\xA3\xCF\x8D\xCF\x83\xCF\x84\xCE\xB7\xCE\xBC\xCE\xB1\\" +
                         std::string(215, 'w');
    reading::InstallPlace place;
    place.windows_dir = windir;
    place.page = CodePage::Windows1253;
    place.entries = 3;
    reading::NoteNumberedName(2, 65535, ".A", &place);
    EXPECT_EQ(place.longest_numbered, "FILE65535.A");
    reading::NoteNumberedName(3, 1, ".LNG", &place);
    EXPECT_EQ(place.longest_numbered, "FILE0002.LNG");
    reading::NoteNumberedName(2, 9999, ".TX", &place);
    EXPECT_EQ(place.longest_numbered, "FILE0002.LNG");
    // <windir>\QUILMONT\VORELTA\b\: 246 characters, and the name.
    place.longest_numbered = "FILE99999.LNG";
    EXPECT_EQ(int(reading::CheckBaseName("b", place).rule), int(NameRule::None));
    place.longest_numbered = "FILE999999.LNG";
    reading::NameVerdict verdict = reading::CheckBaseName("b", place);
    EXPECT_EQ(int(verdict.rule), int(NameRule::PathTooLong));
    EXPECT_NE(verdict.why.find("FILE999999.LNG, 260 characters"), std::string::npos)
        << verdict.why;

    place.entries = 2;
    place.windows_dir = windir + "ww";
    EXPECT_EQ(int(reading::CheckBaseName("b", place).rule), int(NameRule::None));
    place.windows_dir = windir + "www";
    verdict = reading::CheckBaseName("b", place);
    EXPECT_EQ(int(verdict.rule), int(NameRule::PathTooLong));
    EXPECT_NE(verdict.why.find("the directory"), std::string::npos) << verdict.why;
    EXPECT_NE(verdict.why.find("248 characters; Windows takes at most 247"), std::string::npos)
        << verdict.why;
}

// A base name given alone (list's --name) is judged as the names it gives,
// with no file name's extension to look at.
TEST(BaseNameTest, JudgesTheNamesOfTheBase) {
    reading::InstallPlace place;
    place.entries = 2;
    EXPECT_EQ(int(reading::CheckBaseName("Lumina", place).rule), int(NameRule::None));
    EXPECT_EQ(int(reading::CheckBaseName("prn", place).rule), int(NameRule::DeviceName));
    EXPECT_EQ(int(reading::CheckBaseName("a/b", place).rule), int(NameRule::ForbiddenCharacter));
    EXPECT_EQ(int(reading::CheckBaseName("Lumina.", place).rule), int(NameRule::TrailingDotOrSpace));
    EXPECT_EQ(int(reading::CheckBaseName("\xCE\xA9", place).rule), int(NameRule::CodePage));
}

}  // namespace
