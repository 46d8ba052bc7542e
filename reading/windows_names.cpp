#include "reading/windows_names.h"

#include "reading/targets.h"
#include "package/names.h"

#include <cstring>
#include <vector>

using namespace sys;

namespace reading {
namespace {

// The code pages a Windows has as its own, the one it reads the
// installer's path in, in the order a suggestion takes them: the most
// used first. The OEM pages and ISO 8859-1 are no Windows' own.
struct WindowsPage {
    CodePage page;
    const char* script;
};
const WindowsPage WINDOWS_PAGES[] = {
    {CodePage::Windows1252, "Western European"}, {CodePage::Windows1250, "Central European"},
    {CodePage::Windows1251, "Cyrillic"},         {CodePage::Windows1253, "Greek"},
    {CodePage::Windows1254, "Turkish"},          {CodePage::Windows1255, "Hebrew"},
    {CodePage::Windows1256, "Arabic"},           {CodePage::Windows1257, "Baltic"},
    {CodePage::Windows1258, "Vietnamese"},       {CodePage::Windows874, "Thai"},
};

constexpr char FORBIDDEN[] = "<>:\"/\\|?*";

// CreateDirectoryA leaves room for an 8.3 name below the directory.
constexpr size_t DIRECTORY_PATH_LIMIT = 247;

NameVerdict Broken(NameRule rule, const std::string& why) { return NameVerdict{rule, why}; }

std::string Quoted(const std::string& text) { return "\"" + EscapeControls(text) + "\""; }

// The text's characters, an invalid byte counting as one.
size_t CharacterCount(const std::string& text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        size_t n = Utf8SequenceLength(text, i);
        i += n ? n : 1;
    }
    return count;
}

NameVerdict CheckForbidden(const std::string& name, const char* what) {
    for (char c : name)
        if (uint8_t(c) < 0x20 || std::strchr(FORBIDDEN, c) != nullptr)
            return Broken(NameRule::ForbiddenCharacter,
                          std::string(what) + " holds " + Quoted(std::string(1, c)) +
                              ", which Windows forbids in file names (< > : \" / \\ | ? * "
                              "and the control characters)");
    return NameVerdict();
}

// Windows drops a name's trailing dots and spaces, so a file or a
// directory so named is made under another name, or not at all.
NameVerdict CheckTrailing(const std::string& name, const std::string& what) {
    if (name.empty() || (name.back() != '.' && name.back() != ' ')) return NameVerdict();
    return Broken(NameRule::TrailingDotOrSpace,
                  what + " ends in " + (name.back() == '.' ? "a dot" : "a space") +
                      ", which Windows drops from a name: it cannot make " + Quoted(name) +
                      " as named");
}

NameVerdict CheckDevice(const std::string& name, const std::string& saver) {
    if (!IsDeviceName(name)) return NameVerdict();
    return Broken(NameRule::DeviceName,
                  Quoted(name.substr(0, name.find('.'))) +
                      " is a Windows device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to "
                      "LPT9, in any letter case and with any extension): Windows opens the "
                      "device for " + EscapeControls(saver) + ", not a file");
}

bool Holds(CodePage page, const std::string& text, std::vector<uint32_t>* missing = nullptr) {
    std::string bytes;
    return Utf8ToPackageText(text, page, &bytes, missing);
}

std::string PageSuggestion(const WindowsPage& page) {
    return "--codepage " + std::to_string(CodePageNumber(page.page)) + " (" + page.script + ")";
}

// Every character of `name` must be in the code page: the installer reads
// its own path through it to open itself, and by a name with a stand-in
// for a character it opens nothing.
NameVerdict CheckCodePage(const std::string& name, const InstallPlace& place) {
    std::vector<uint32_t> missing;
    if (Holds(place.page, name, &missing)) return NameVerdict();
    return Broken(NameRule::CodePage,
                  DescribeCharacters(missing) + (missing.size() == 1 ? " is" : " are") +
                      " not in " + CodePageText(place.page, place.page_as_typed) +
                      ", which the installer reads its own name in" +
                      CodePageAdvice(name, missing, "the name"));
}

NameVerdict CheckLength(const std::string& path, size_t limit, const char* what) {
    size_t length = CharacterCount(path);
    if (length <= limit) return NameVerdict();
    return Broken(NameRule::PathTooLong,
                  std::string("the installer would make ") + what + " " + EscapeControls(path) +
                      ", " + std::to_string(length) + " characters; Windows takes at most " +
                      std::to_string(limit));
}

NameVerdict CheckPaths(const std::string& base, const InstallPlace& place) {
    NameVerdict verdict =
        CheckLength(ProfileLongPath(place.windows_dir, base), WINDOWS_PATH_LIMIT, "the file");
    if (verdict.rule != NameRule::None || place.entries < 2) return verdict;
    std::string directory = DataDirectories(place.windows_dir, base).back();
    verdict = CheckLength(directory, DIRECTORY_PATH_LIMIT, "the directory");
    if (verdict.rule == NameRule::None)
        verdict = CheckLength(directory + "\\" + base + ".DAT", WINDOWS_PATH_LIMIT, "the file");
    if (verdict.rule == NameRule::None && place.entries > 2 && !place.longest_numbered.empty())
        verdict = CheckLength(
            directory + "\\" + PackageTextToUtf8(place.longest_numbered, place.page),
            WINDOWS_PATH_LIMIT, "the file");
    return verdict;
}

// The rules on the names installed after `base`, the installer's own file
// name `file` ("" when there is none to judge) looked at first.
NameVerdict CheckNames(const std::string& file, const std::string& base,
                       const InstallPlace& place) {
    const std::string& name = file.empty() ? base : file;
    const char* what = file.empty() ? "the base name" : "the file name";
    NameVerdict verdict = CheckForbidden(name, what);
    if (verdict.rule == NameRule::None && !file.empty())
        verdict = CheckTrailing(file, "the file name");
    // Only the data directory ends as the base name does.
    if (verdict.rule == NameRule::None && place.entries >= 2)
        verdict = CheckTrailing(base, "the base name, which names the data directory,");
    if (verdict.rule == NameRule::None) verdict = CheckDevice(name, SaverName(base));
    if (verdict.rule == NameRule::None) verdict = CheckCodePage(name, place);
    if (verdict.rule == NameRule::None) verdict = CheckPaths(base, place);
    return verdict;
}

}  // namespace

std::string CodePageText(CodePage page, const std::string& as_typed) {
    std::string number = std::to_string(CodePageNumber(page));
    if (as_typed.empty() || as_typed == number) return "code page " + number;
    return "code page \"" + EscapeControls(as_typed) + "\" (" + number + ")";
}

// The suggestion is the first Windows page that holds the whole text, else
// the first that holds what this one lacks, with what it lacks in turn.
std::string CodePageAdvice(const std::string& text, const std::vector<uint32_t>& missing,
                           const std::string& what) {
    std::string them = missing.size() == 1 ? "it" : "them";
    std::vector<uint32_t> unheld;
    for (uint32_t cp : missing) {
        std::string one;
        AppendUtf8(cp, &one);
        bool held = false;
        for (const WindowsPage& p : WINDOWS_PAGES) held = held || Holds(p.page, one);
        if (!held) unheld.push_back(cp);
    }
    if (!unheld.empty()) return "; no Windows code page holds " + DescribeCharacters(unheld);
    std::string missing_text;
    for (uint32_t cp : missing) AppendUtf8(cp, &missing_text);
    const WindowsPage* whole = nullptr;
    const WindowsPage* part = nullptr;
    for (const WindowsPage& p : WINDOWS_PAGES) {
        if (!whole && Holds(p.page, text)) whole = &p;
        if (!part && Holds(p.page, missing_text)) part = &p;
    }
    std::vector<uint32_t> lacks;
    if (whole) return "; " + PageSuggestion(*whole) + " holds " + them;
    if (part && !Holds(part->page, text, &lacks))
        return "; " + PageSuggestion(*part) + " holds " + them + " but not " +
               DescribeCharacters(lacks) + ", and no code page holds every character of " + what;
    return ", and no code page holds every character of " + what;
}

std::string CannotHoldText(const std::string& what, const std::string& text,
                           const std::vector<uint32_t>& missing, const InstallPlace& place) {
    return what + " has characters " + CodePageText(place.page, place.page_as_typed) +
           " cannot hold: " + DescribeCharacters(missing) + CodePageAdvice(text, missing, what);
}

NameVerdict CheckInstallerName(const std::string& path, const InstallPlace& place) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    if (file.empty()) return NameVerdict();
    return CheckNames(file, InstallerBaseName(file), place);
}

NameVerdict CheckBaseName(const std::string& base, const InstallPlace& place) {
    if (base.empty()) return NameVerdict();
    return CheckNames(std::string(), base, place);
}

void NoteNumberedName(uint32_t index, uint16_t first_file_number, const std::string& extension,
                      InstallPlace* place) {
    char field[4] = {0, 0, 0, 0};
    std::memcpy(field, extension.data(), extension.size() < 4 ? extension.size() : 4);
    char name[32];
    NumberedFileName(EntryFileNumber(index, first_file_number), field, name, sizeof name);
    if (std::strlen(name) > place->longest_numbered.size()) place->longest_numbered = name;
}

}  // namespace reading
