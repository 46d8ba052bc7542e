// Whether the target Windows can make the names an installer installs.
// The installer takes its names from its own file name (package/names.h):
// it reads its path through the system's code page to open itself, names
// the screen saver <Windows>\<BASE>.SCR and its data directory and files
// after the base name, and writes into fixed buffers of MAX_PATH. A name
// Windows cannot make leaves it with an empty title and nothing installed,
// so pack, make and the maker refuse such an output name, and list and
// check warn of an installer that has one.
#pragma once

#include "system/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reading {

// Which rule a name breaks, in the order they are looked at.
enum class NameRule {
    None,
    ForbiddenCharacter,  // < > : " / \ | ? * or a control character (0 to 31)
    TrailingDotOrSpace,  // the file name ends in '.' or ' ', or, with data files, the base
    DeviceName,          // CON, PRN, AUX, NUL, COM1-9, LPT1-9 before the first dot
    CodePage,            // a character the target's code page cannot hold
    PathTooLong,         // an installed path over 259 characters, the data directory's over 247
};

// Where and what the installer installs, beside the name.
struct InstallPlace {
    std::string windows_dir = "C:\\WINDOWS";  // UTF-8
    sys::CodePage page = sys::CodePage::Windows1252;
    std::string page_as_typed;      // --codepage as given, for messages; "": its number
    uint32_t entries = 1;           // the package's: 1 is the saver alone, 2 adds <base>.DAT
    std::string longest_numbered;   // the longest name among entries 2 and up, in the
                                    // page's bytes ("FILE0012.TXT"); "" when there are none
};

struct NameVerdict {
    NameRule rule = NameRule::None;
    std::string why;  // a sentence for "FILE: why", naming the rule; "" with None
};

// The longest path Windows makes a file by (MAX_PATH less its terminator).
constexpr size_t WINDOWS_PATH_LIMIT = 259;

// The code page in a message as the user named it: `code page "latin1"
// (28591)`, or `code page 1252` when named by its number or not at all.
std::string CodePageText(sys::CodePage page, const std::string& as_typed);

// What to do about `missing`, the characters of `text` (UTF-8, called
// `what` in the message: "the name") a code page cannot hold, as the tail
// of a message: "; --codepage 1253 (Greek) holds them" for the first
// Windows code page, of 1252, 1250, 1251, 1253 to 1258 and 874, that holds
// the whole text, or, when none does, the first that holds what is missing
// and what that one lacks; "; no Windows code page holds ..." when some
// character is in none.
std::string CodePageAdvice(const std::string& text, const std::vector<uint32_t>& missing,
                           const std::string& what);

// The message for `what` ("the title", "its caption"), whose text `text`
// has the characters `missing` that the place's code page cannot hold: the
// page as the user named it and CodePageAdvice.
std::string CannotHoldText(const std::string& what, const std::string& text,
                           const std::vector<uint32_t>& missing, const InstallPlace& place);

// The verdict on an installer saved as `path` (UTF-8, a host path: only
// its last component after '/' or '\' counts; an empty one has no
// verdict). A file name that is not valid UTF-8 is taken byte for byte in
// the code page, as titles are. The first rule broken is named; a
// code-page miss names the first Windows code page, of 1252, 1250, 1251,
// 1253 to 1258 and 874, that holds the whole name, or, when none does, the
// first that holds what is missing and what that one lacks.
NameVerdict CheckInstallerName(const std::string& path, const InstallPlace& place);

// The same for a base name given on its own (list's and check's --name):
// the rules on the names installed after it, not on a file name.
NameVerdict CheckBaseName(const std::string& base, const InstallPlace& place);

// Entry `index` (2 and up) with the extension `extension` (the package's
// bytes, at most 4): its numbered name kept in place->longest_numbered
// when it is longer than the one there.
void NoteNumberedName(uint32_t index, uint16_t first_file_number, const std::string& extension,
                      InstallPlace* place);

}  // namespace reading
