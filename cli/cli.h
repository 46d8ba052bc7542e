// The tool's reading commands: read_commands.cpp parses the command line
// into Options and calls one of these. Each returns the exit status: 0 success (list and
// check: no anomaly; scan: an installer found, none damaged, every file
// read); 1 an installer or input damaged or no installer, or a file not
// read or written (list and check: any anomaly; scan: nothing found too);
// 2 a usage error. A signal ends a run with the shell's 128+N (os.h's NewFile).
#pragma once

#include "reading/windows_names.h"
#include "system/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_USAGE = 2;

// The installer base name of standard input when --name gives none: the
// installed names follow the name the installer has, which a stream has not.
constexpr char STANDARD_INPUT_BASE[] = "stdin";

// The options of list, extract, check, scan and catalog.
struct Options {
    std::vector<std::string> inputs; // the installers; scan's PATHs; catalog's files
    // list, extract, check
    std::string installer;           // STANDARD_STREAM: standard input; the first of `inputs`
    bool json = false;
    std::string windows_dir = "C:\\WINDOWS";
    sys::CodePage code_page = sys::CodePage::Windows1252;
    std::string code_page_as_typed;  // --codepage as given, for messages; "": not given
    std::string name;                // --name: the base name instead of the file's
    std::string directory = ".";
    std::vector<uint32_t> entries;   // --entry; empty: all
    bool to_stdout = false;
    bool force = false;
    bool test = false;
    std::string each;                // extract --each DIR: the installers are `inputs`

    // scan (PATHs in `inputs`; with json and code_page of list)
    bool follow = false;
    bool all = false;
    bool verify = false;
    std::vector<std::string> include, exclude;
    int depth = 4;                  // --depth: archives nested at most; 0: none looked into
    uint64_t max_member_size = uint64_t(2) << 30; // --max-member-size
    std::string catalog;            // --catalog FILE.db; empty: none kept
    std::string files_from;         // --files-from FILE: more PATHs, one a line; "-": standard input
    bool files_from_nul = false;    // -0: the names of --files-from end with NUL instead
};

// The place the installer installs into by --windir and --codepage; one
// entry, until the caller counts them.
inline reading::InstallPlace InstallPlaceOf(const Options& options) {
    reading::InstallPlace place;
    place.windows_dir = options.windows_dir;
    place.page = options.code_page;
    place.page_as_typed = options.code_page_as_typed;
    return place;
}

int RunList(const Options& options);
int RunExtract(const Options& options);
int RunCheck(const Options& options);
int RunScan(const Options& options);
int RunCatalog(const Options& options);

// The installer base name the commands use: --name, else the one the
// installer's file name gives.
std::string InstallerBaseName(const Options& options);

// Runs `run_one` on each installer of options.inputs (none: on
// options.installer) in turn, as options.installer, and returns the worst status (0, then 1, then 2).
// With --json and several installers the documents are the items of one
// top-level array; with one, the document alone.
int RunEachInstaller(const Options& options, int (*run_one)(const Options&));

}  // namespace cli
