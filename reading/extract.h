// What extract writes where: an installer's entries under the names the
// installer gives them, below one directory (DIR/<BASE>.SCR for the saver,
// DIR/QUILMONT/VORELTA/<base>/... for the data files), to one stream, or
// only decoded (--test). Nothing is written outside the directory or
// through a link inside it. Each fault and refusal is reported through
// report.h as it is met; nothing is printed.
#pragma once

#include "system/text.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace reading {

struct ExtractRequest {
    std::string windows_dir = "C:\\WINDOWS";
    sys::CodePage code_page = sys::CodePage::Windows1252;
    std::string base;               // the installer base name the files are named by
    std::string directory = ".";    // where the files go
    std::string below;              // a folder of `directory` they go in instead; "": none
    std::vector<uint32_t> entries;  // the entries wanted; empty: all
    bool force = false;             // write what the installer would, damaged or not
    bool test = false;              // decode every entry, write nothing
    bool to_stdout = false;         // the entries one after another on standard output
};

// Done: every entry chosen written (or tested) whole. Failed: the file is
// no installer, is damaged where it counts, or an entry was refused or not
// written. NoSuchEntry: an entry asked for is not in the table, a usage
// error.
enum class ExtractStatus { Done, Failed, NoSuchEntry };

struct ExtractOutcome {
    ExtractStatus status = ExtractStatus::Failed;
    size_t entries = 0;     // the entries chosen
    std::string path;       // the installer as messages name it
};

// Reads the installer at `installer` ("-": standard input), verifies its
// integrity record and writes the chosen entries as `request` says: the
// targets are looked at first and nothing is written when one is there
// already (unless forced) or lies through a link; standard output gets no
// byte of a damaged entry unless forced. Reports each fault.
ExtractOutcome ExtractInstaller(const std::string& installer, const ExtractRequest& request);

// The folder of extract --each for an installer of base name `base`: the
// base made safe, with "-2", "-3"... when a name Windows takes for the
// same is in `used` already, which gets it. `renamed` says a number was
// added.
std::string DirectoryOfInstaller(const std::string& base, std::set<std::string>* used,
                                 bool* renamed);

}  // namespace reading
