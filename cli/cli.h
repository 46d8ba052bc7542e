// The tool's commands: main.cpp parses the command line into Options and
// calls one of these. Each returns the exit status: 0 success (list and
// check: no anomaly; scan: an installer found, none damaged, every file
// read); 1 an installer or input damaged or no installer, or a file not
// read or written (list and check: any anomaly; scan: nothing found too);
// 2 a usage error. A signal ends a run with the shell's 128+N
// (system/writing.h's NewFile).
#pragma once

#include "authoring/resource_writer.h"
#include "reading/windows_names.h"
#include "system/text.h"
#include "encoder/encoder.h"
#include "saver/settings.h"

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

enum class Method { Store, Fast, Default, Best };

struct Options {
    std::string program = "vorelta";

    // pack
    std::string output;             // STANDARD_STREAM: standard output
    std::string title;
    bool title_given = false;
    uint32_t first_number = 1;
    Method method = Method::Default;
    std::string stub_path;          // --stub; empty: the embedded stub
    const uint8_t* embedded_stub = nullptr;
    size_t embedded_stub_size = 0;
    uint32_t jobs = 0;              // -j; 0: one a processor
    std::vector<std::string> inputs; // SAVER [DATA [FILE...]]; make: PICTURES-OR-FOLDERS
    std::string sign_pkcs12;        // --sign: the PKCS#12 to sign with; empty: not signed
    std::string password_file;      // --password-file: its password, for osslsigncode -readpass
    std::string timestamp_url;      // --timestamp: an RFC 3161 time-stamping server
    uint32_t timestamp_timeout = 30; // --timestamp-timeout: seconds signing with it may take
    bool timestamp_timeout_given = false;
    // The installer's own resources (pack and make): with either given, the
    // stub's resource section is rebuilt; with neither, the stub is copied
    // as it is.
    std::string icon;               // --icon FILE.ico; empty: the stub's icon
    authoring::VersionDetails version_info;    // --product, --company...; none given: no VERSIONINFO

    // make (with output, title, method and code_page of pack)
    const uint8_t* embedded_saver = nullptr;
    size_t embedded_saver_size = 0;
    std::string preview;            // --preview DIR; empty: make the installer
    uint32_t seconds = slideshow::DEFAULT_SECONDS;
    bool shuffle = false;
    slideshow::Fit fit = slideshow::FIT_FIT;
    bool fade = false;
    slideshow::Monitors monitors = slideshow::MONITORS_EACH;  // --monitors
    slideshow::Motion motion = slideshow::MOTION_NONE;        // --motion
    slideshow::Clock clock = slideshow::CLOCK_NONE;           // --clock
    uint32_t background = 0x000000;
    std::string captions;           // --captions FILE
    bool captions_from_name = false;  // --captions-from name: the others' captions
    bool captions_from_date = false;  // --captions-from date: the others' Exif dates
    std::string music;              // --music FILE: WAV, MIDI or MP3, played looped
    std::string show;               // --show FILE.show: the pictures, captions and settings
    uint32_t max_width = 1920, max_height = 1200;
    uint32_t quality = 90;          // --quality: of the JPEGs make makes
    bool skip_bad = false;          // --skip-bad: a picture that cannot be used is left out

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
