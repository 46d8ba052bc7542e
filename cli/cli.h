// The tool's reading commands: read_commands.cpp parses the command line
// into each one's options and calls it. Each returns the exit status: 0
// success (list and check: no anomaly; scan: an installer found, none
// damaged, every file read); 1 an installer or input damaged or no
// installer, or a file not read or written (list and check: any anomaly;
// scan: nothing found too); 2 a usage error. A signal ends a run with the
// shell's 128+N (system/writing.h's NewFile).
#pragma once

#include "reading/windows_names.h"
#include "system/terminal.h"
#include "system/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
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

// list's and check's options, and what extract shares with them: the
// installers given, taken one at a time (RunEachInstaller).
struct InstallerOptions {
    std::vector<std::string> installers; // INSTALLER...; STANDARD_STREAM: standard input
    std::string installer;               // the one in hand
    bool json = false;
    reading::InstallPlace place;         // --windir, --codepage
    std::string name;                    // --name: the base name instead of the file's
};

struct ExtractOptions : InstallerOptions {
    std::string directory = ".";         // -d
    std::vector<uint32_t> entries;       // --entry; empty: all
    bool to_stdout = false;
    bool force = false;
    bool test = false;
    std::string each;                    // --each DIR: each of `installers` below it
};

struct ScanOptions {
    std::vector<std::string> paths;      // PATH...
    bool json = false;
    bool all = false;
    bool verify = false;
    bool follow = false;
    std::vector<std::string> include, exclude;
    reading::InstallPlace place;         // --codepage: the titles' code page
    int depth = 4;                       // --depth: archives nested at most; 0: none looked into
    uint64_t max_member_size = uint64_t(2) << 30; // --max-member-size
    std::string catalog;                 // --catalog FILE.db; empty: none kept
    std::string files_from;              // --files-from FILE: more PATHs, one a line; "-": standard input
    bool files_from_nul = false;         // -0: the names of --files-from end with NUL instead
};

struct CatalogOptions {
    std::string catalog;                 // CATALOG.db
    std::vector<std::string> files;      // FILE.jsonl...; "-": standard input
};

int RunList(const InstallerOptions& options);
int RunExtract(const ExtractOptions& options);
int RunCheck(const InstallerOptions& options);
int RunScan(const ScanOptions& options);
int RunCatalog(const CatalogOptions& options);

// The installer base name the commands use: --name, else the one the
// installer's file name gives.
std::string InstallerBaseName(const InstallerOptions& options);

// Runs `run_one` on each of options.installers in turn, as
// options.installer, and returns the worst status (0, then 1, then 2).
// With --json and several installers the documents are the items of one
// top-level array; with one, the document alone.
template <typename T, typename Run>
int RunEachInstaller(const T& options, const Run& run_one) {
    bool array = options.json && options.installers.size() > 1;
    if (array) sys::PutText(stdout, "[\n");
    int status = EXIT_OK;
    for (size_t i = 0; i < options.installers.size(); ++i) {
        if (array && i) sys::PutText(stdout, ",\n");
        T one = options;
        one.installer = options.installers[i];
        status = std::max(status, run_one(one));
    }
    if (array) sys::PutText(stdout, "]\n");
    return status;
}

}  // namespace cli
