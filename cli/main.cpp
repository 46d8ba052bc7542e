// vorelta: the command line, read through each command's table of options
// into Options, then that command. The same tables print the help.
#include "cli/cli.h"
#include "authoring/embedded.h"
#include "authoring/make.h"
#include "authoring/pack.h"
#include "system/files.h"
#include "system/terminal.h"
#include "system/arguments.h"
#include "system/messages.h"
#include "cli/console.h"
#include "reading/targets.h"
#include "package/names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sys;
using namespace reading;
using namespace authoring;

namespace {

using cli::EXIT_OK;
using cli::EXIT_USAGE;
using cli::Options;

// How far the command line has been read, for the options' setters.
struct Command;
struct Parse {
    const Command* command = nullptr; // none until the command name is read
    Options* options = nullptr;
    bool method_given = false;
    bool fit_given = false;
};

// What a setter returns to have the next argument read.
constexpr int GO_ON = -1;
// -j: threads enough for any machine, few enough to start.
constexpr uint32_t MAX_JOBS = 256;
// --timestamp-timeout: an hour is longer than any server takes that answers.
constexpr uint32_t MAX_TIMESTAMP_SECONDS = 3600;
using Setter = int (*)(Parse&, const std::string& value);

// One option: how it is written, what its help says, what it sets. The
// parser and the help both read these rows, so they cannot disagree.
struct OptionSpec {
    const char* short_name; // "" when there is none
    const char* long_name;  // "" when there is none
    const char* value;      // the placeholder of its value; nullptr: a flag
    const char* help;       // a '\n' goes on in the help's column
    Setter set;
};

struct OptionTable {
    const OptionSpec* rows;
    size_t count;
    const OptionSpec* begin() const { return rows; }
    const OptionSpec* end() const { return rows + count; }
};

template <size_t N>
constexpr OptionTable TableOf(const OptionSpec (&rows)[N]) {
    return {rows, N};
}

struct Command {
    const char* name;
    const char* summary; // its line in the tool's help
    const char* usage;   // after "usage: vorelta NAME "; a '\n' goes on below
    const char* about;   // the help before the options
    const char* notes;   // the help after them; "" when there is none
    OptionTable options;
    // The arguments left once the options are taken, and the options'
    // combinations: GO_ON or the exit status.
    int (*finish)(Parse&, const std::vector<std::string>& arguments);
    int (*run)(const Options&); // nullptr for help: its finish prints, and ends the run
};

int Usage(const Parse& p, const std::string& text) {
    std::string where = p.command ? std::string("vorelta ") + p.command->name : "vorelta";
    sys::PutText(stderr,
                 where + ": " + sys::EscapeControls(text) + "\n(see '" + where + " --help')\n");
    return EXIT_USAGE;
}

bool ParseNumber(const std::string& text, uint64_t max, uint32_t* value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    *value = uint32_t(v);
    return true;
}

// The text with each line after the first moved right by `indent` columns.
std::string Indented(const std::string& text, size_t indent) {
    std::string out;
    for (char c : text) out += c == '\n' ? "\n" + std::string(indent, ' ') : std::string(1, c);
    return out;
}

// "  LEFT  RIGHT" lines with every RIGHT in one column, two spaces after the
// longest LEFT.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows) {
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    std::string out;
    for (const auto& row : rows)
        out += "  " + row.first + std::string(width + 2 - row.first.size(), ' ') +
               Indented(row.second, 2 + width + 2) + "\n";
    return out;
}

std::string Label(const OptionSpec& option) {
    std::string label = option.short_name;
    if (*option.short_name && *option.long_name) label += ", ";
    label += option.long_name;
    if (option.value) label += std::string(" ") + option.value;
    return label;
}

std::string OptionLines(std::initializer_list<OptionTable> tables) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const OptionTable& table : tables)
        for (const OptionSpec& option : table) rows.emplace_back(Label(option), option.help);
    return Columns(rows);
}

// What each exit status means, the same for every command.
std::string ExitStatusLines() {
    return "\nexit status:\n" +
           Columns({{"0", "success; for list and check: no anomaly; for scan: an installer\n"
                          "found, none damaged, every file read"},
                    {"1", "the installer or an input is damaged or is no installer, or a file\n"
                          "could not be read or written (list and check: any anomaly found;\n"
                          "scan: no installer found, one damaged, or a file not read)"},
                    {"2", "usage error: an unknown command or option, a missing or bad argument"},
                    {"128+N", "ended by signal N (no unfinished file is left)"}});
}

OptionTable CommonOptions();

std::string CommandHelp(const Command& command) {
    std::string lead = std::string("usage: vorelta ") + command.name + " ";
    std::string out = lead + Indented(command.usage, lead.size()) + "\n\n";
    out += std::string() + command.about + "\n";
    if (command.options.count) out += "\noptions:\n" + OptionLines({command.options});
    out += "\noptions of every command:\n" + OptionLines({CommonOptions()});
    if (*command.notes) out += std::string("\n") + command.notes + "\n";
    return out + ExitStatusLines();
}

std::string ToolHelp();

int PrintHelp(Parse& p, const std::string&) {
    sys::PutText(stdout, p.command ? CommandHelp(*p.command) : ToolHelp());
    return EXIT_OK;
}

template <std::string Options::*FIELD>
int SetText(Parse& p, const std::string& v) {
    p.options->*FIELD = v;
    return GO_ON;
}

template <bool Options::*FLAG>
int SetFlag(Parse& p, const std::string&) {
    p.options->*FLAG = true;
    return GO_ON;
}

int SetTitle(Parse& p, const std::string& v) {
    p.options->title = v;
    p.options->title_given = true;
    return GO_ON;
}

int SetFirstNumber(Parse& p, const std::string& v) {
    if (!ParseNumber(v, 65535, &p.options->first_number))
        return Usage(p, "--first-number takes a number from 0 to 65535, not '" + v + "'");
    return GO_ON;
}

int SetJobs(Parse& p, const std::string& v) {
    if (!ParseNumber(v, MAX_JOBS, &p.options->jobs) || p.options->jobs == 0)
        return Usage(p, "-j takes a number from 1 to " + std::to_string(MAX_JOBS) + ", not '" +
                            v + "'");
    return GO_ON;
}

int SetDepth(Parse& p, const std::string& v) {
    uint32_t depth = 0;
    if (!ParseNumber(v, 64, &depth)) return Usage(p, "--depth takes a number from 0 to 64, not '" + v + "'");
    p.options->depth = int(depth);
    return GO_ON;
}

// A size in bytes, or with K, M or G after it in units of 1,024 of the one before.
int SetMemberSize(Parse& p, const std::string& v) {
    std::string digits = v;
    int shift = 0;
    const std::string units = "KMG";
    size_t unit = digits.empty() ? std::string::npos : units.find(char(std::toupper(digits.back())));
    if (unit != std::string::npos) {
        shift = 10 * int(unit + 1);
        digits.pop_back();
    }
    uint32_t count = 0;
    if (!ParseNumber(digits, 0xFFFFFFFFu, &count) || count == 0)
        return Usage(p, "--max-member-size takes a size such as 2G, 512M or 100000, not '" + v + "'");
    p.options->max_member_size = uint64_t(count) << shift;
    return GO_ON;
}

template <cli::Method METHOD>
int SetMethod(Parse& p, const std::string&) {
    if (p.method_given) return Usage(p, "give only one of --store, --fast, --best");
    p.method_given = true;
    p.options->method = METHOD;
    return GO_ON;
}

int SetSeconds(Parse& p, const std::string& v) {
    if (!ParseNumber(v, slideshow::MAX_SECONDS, &p.options->seconds) ||
        p.options->seconds < uint32_t(slideshow::MIN_SECONDS))
        return Usage(p, "--seconds takes a number from 1 to 3600, not '" + v + "'");
    return GO_ON;
}

template <slideshow::Fit FIT>
int SetFit(Parse& p, const std::string&) {
    if (p.fit_given) return Usage(p, "give only one of --fit, --fill, --centre");
    p.fit_given = true;
    p.options->fit = FIT;
    return GO_ON;
}

// One of the data file's own words for a choice, so make takes what the
// saver reads.
template <typename Choice, Choice Options::*FIELD, const char* (*NAME)(Choice), int COUNT>
int SetChoice(Parse& p, const std::string& v, const char* option) {
    std::string words;
    for (int i = 0; i < COUNT; ++i) {
        if (v == NAME(Choice(i))) {
            p.options->*FIELD = Choice(i);
            return GO_ON;
        }
        words += (i == 0 ? "" : i + 1 == COUNT ? " or " : ", ") + std::string(NAME(Choice(i)));
    }
    return Usage(p, std::string(option) + " takes " + words + ", not '" + v + "'");
}

int SetMonitors(Parse& p, const std::string& v) {
    return SetChoice<slideshow::Monitors, &Options::monitors, slideshow::MonitorsName, 2>(
        p, v, "--monitors");
}

int SetCaptionsFrom(Parse& p, const std::string& v) {
    if (v != "name" && v != "date")
        return Usage(p, "--captions-from takes name or date, not '" + v + "'");
    p.options->captions_from_name = v == "name";
    p.options->captions_from_date = v == "date";
    return GO_ON;
}

int SetClock(Parse& p, const std::string& v) {
    return SetChoice<slideshow::Clock, &Options::clock, slideshow::ClockName, 3>(p, v, "--clock");
}

int SetMotion(Parse& p, const std::string& v) {
    return SetChoice<slideshow::Motion, &Options::motion, slideshow::MotionName, 2>(p, v,
                                                                                  "--motion");
}

int SetBackground(Parse& p, const std::string& v) {
    // The data file's own rule, so make takes what the saver reads.
    if (!slideshow::ParseColour(v.c_str(), &p.options->background))
        return Usage(p, "--background takes a colour as RRGGBB in hex, not '" + v + "'");
    return GO_ON;
}

// WIDTHxHEIGHT, each side within what a BMP the saver reads can be.
int SetMaxSize(Parse& p, const std::string& v) {
    size_t x = v.find_first_of("xX");
    uint32_t width = 0, height = 0;
    if (x == std::string::npos || !ParseNumber(v.substr(0, x), 4096, &width) ||
        !ParseNumber(v.substr(x + 1), 4096, &height) || width < 16 || height < 16)
        return Usage(p, "--max-size takes WIDTHxHEIGHT, each from 16 to 4096, not '" + v + "'");
    p.options->max_width = width;
    p.options->max_height = height;
    return GO_ON;
}

int SetQuality(Parse& p, const std::string& v) {
    if (!ParseNumber(v, 100, &p.options->quality) || p.options->quality < 1)
        return Usage(p, "--quality takes a number from 1 to 100, not '" + v + "'");
    return GO_ON;
}

// A version detail, which Windows shows in UTF-16: any text but an empty one.
template <std::string authoring::VersionDetails::*FIELD>
int SetVersionText(Parse& p, const std::string& v) {
    if (v.empty()) return Usage(p, "a version detail may not be empty");
    p.options->version_info.*FIELD = v;
    return GO_ON;
}

template <std::string authoring::VersionDetails::*FIELD>
int SetVersionNumber(Parse& p, const std::string& v) {
    if (!authoring::IsVersionNumber(v))
        return Usage(p, "a version is one to four numbers from 0 to 65535 with dots between "
                        "them (1.2.3.4), not '" + v + "'");
    p.options->version_info.*FIELD = v;
    return GO_ON;
}

int SetTimestampTimeout(Parse& p, const std::string& v) {
    if (!ParseNumber(v, MAX_TIMESTAMP_SECONDS, &p.options->timestamp_timeout) ||
        p.options->timestamp_timeout == 0)
        return Usage(p, "--timestamp-timeout takes a number of seconds from 1 to " +
                            std::to_string(MAX_TIMESTAMP_SECONDS) + ", not '" + v + "'");
    p.options->timestamp_timeout_given = true;
    return GO_ON;
}

int SetCodePage(Parse& p, const std::string& v) {
    std::string why;
    if (!sys::ParseCodePage(v, &p.options->code_page, &why)) return Usage(p, why);
    p.options->code_page_as_typed = v;
    return GO_ON;
}

int SetName(Parse& p, const std::string& v) {
    p.options->name = v;
    if (!reading::IsPlainNamePart(v)) return Usage(p, "--name takes a plain file name, not '" + v + "'");
    return GO_ON;
}

int SetDirectory(Parse& p, const std::string& v) {
    p.options->directory = v;
    if (v.empty()) return Usage(p, "-d takes a directory");
    return GO_ON;
}

template <std::vector<std::string> Options::*LIST>
int AddText(Parse& p, const std::string& v) {
    (p.options->*LIST).push_back(v);
    return GO_ON;
}

int SetEach(Parse& p, const std::string& v) {
    p.options->each = v;
    if (v.empty()) return Usage(p, "--each takes a directory");
    return GO_ON;
}

int AddEntry(Parse& p, const std::string& v) {
    uint32_t index;
    if (!ParseNumber(v, 0xFFFFFFFFu, &index))
        return Usage(p, "--entry takes an entry number, not '" + v + "'");
    p.options->entries.push_back(index);
    return GO_ON;
}

template <cli::Verbosity VERBOSITY>
int SetVerbosity(Parse&, const std::string&) {
    cli::SetVerbosity(VERBOSITY);
    return GO_ON;
}

int PrintVersion(Parse&, const std::string&) {
    sys::PutText(stdout, "vorelta " VORELTA_VERSION "\n");
    return EXIT_OK;
}

constexpr OptionSpec NAME_OPTION = {"", "--name", "BASE",
                                "the installer base name (default: from the file name)", SetName};
// pack's, make's and check's: where the installed paths must fit.
constexpr OptionSpec TARGET_WINDIR_OPTION = {
    "", "--windir", "DIR", "the target's Windows directory, which the installed\n"
                           "paths must fit under (default C:\\WINDOWS)",
    SetText<&Options::windows_dir>};
constexpr OptionSpec MESSAGE_CODE_PAGE_OPTION = {
    "", "--codepage", "CP", "the package's code page for messages (default 1252)", SetCodePage};

// pack's and make's: the finished installer signed through osslsigncode.
constexpr OptionSpec SIGN_OPTION = {
    "", "--sign", "PKCS12", "sign the installer (Authenticode) with the key and\n"
                            "certificate in this PKCS#12 file, through osslsigncode",
    SetText<&Options::sign_pkcs12>};
constexpr OptionSpec PASSWORD_FILE_OPTION = {"", "--password-file", "FILE",
                                             "the PKCS#12 file's password: the first line of FILE",
                                             SetText<&Options::password_file>};
constexpr OptionSpec TIMESTAMP_OPTION = {"", "--timestamp", "URL",
                                         "have the signature time-stamped by this RFC 3161 server",
                                         SetText<&Options::timestamp_url>};
constexpr OptionSpec TIMESTAMP_TIMEOUT_OPTION = {
    "", "--timestamp-timeout", "SECONDS",
    "give up signing when the time-stamp server has not\n"
    "answered within SECONDS, 1 to 3600 (default 30)",
    SetTimestampTimeout};
// The installer's own icon and version details, the same for pack and make.
constexpr OptionSpec ICON_OPTION = {"", "--icon", "FILE.ico",
                                    "the installer's icon: every image of FILE.ico\n"
                                    "(default: the built-in icon)",
                                    SetText<&Options::icon>};
constexpr OptionSpec PRODUCT_OPTION = {"", "--product", "NAME",
                                       "the product name of its version details\n"
                                       "(default: the title)",
                                       SetVersionText<&authoring::VersionDetails::product>};
constexpr OptionSpec COMPANY_OPTION = {"", "--company", "NAME",
                                       "the company name of its version details",
                                       SetVersionText<&authoring::VersionDetails::company>};
constexpr OptionSpec DESCRIPTION_OPTION = {"", "--description", "TEXT",
                                           "the file description of its version details\n"
                                           "(default: \"TITLE Screen Saver Installation\")",
                                           SetVersionText<&authoring::VersionDetails::description>};
constexpr OptionSpec COPYRIGHT_OPTION = {"", "--copyright", "TEXT",
                                         "the copyright of its version details",
                                         SetVersionText<&authoring::VersionDetails::copyright>};
constexpr OptionSpec FILE_VERSION_OPTION = {"", "--file-version", "X.Y.Z.W",
                                            "the file version of its version details\n"
                                            "(default: the product version)",
                                            SetVersionNumber<&authoring::VersionDetails::file_version>};
constexpr OptionSpec PRODUCT_VERSION_OPTION = {
    "", "--product-version", "X.Y.Z.W",
    "the product version of its version details\n(default: the file version)",
    SetVersionNumber<&authoring::VersionDetails::product_version>};
constexpr OptionSpec JOBS_OPTION = {
    "-j", "--jobs", "N", "compress N entries at a time, on as many threads\n"
                         "(default: one a processor); the output is the same",
    SetJobs};
constexpr OptionSpec MAKE_JOBS_OPTION = {
    "-j", "--jobs", "N", "prepare N pictures, then compress N entries, at a\n"
                         "time (default: one a processor); the output is the same",
    SetJobs};

const OptionSpec PACK_OPTIONS[] = {
    {"-o", "--output", "FILE", "the installer to write (replaced when it exists);\n"
                               "'-' writes it to standard output",
     SetText<&Options::output>},
    {"", "--title", "TITLE", "the title the installer shows, at most 32 bytes", SetTitle},
    {"", "--first-number", "N", "the number of the first FILE, 0 to 65535 (default 1)",
     SetFirstNumber},
    {"", "--store", nullptr, "no compression: the quickest, the largest",
     SetMethod<cli::Method::Store>},
    {"", "--fast", nullptr, "lazy parse: about 2.5 times as fast as the default,\nabout 2% larger",
     SetMethod<cli::Method::Fast>},
    {"", "--best", nullptr, "the same as the default: no deeper search gains\n"
                            "more than 0.04% in this format", SetMethod<cli::Method::Best>},
    {"", "--stub", "FILE", "the installer stub to use instead of the built-in one",
     SetText<&Options::stub_path>},
    ICON_OPTION, PRODUCT_OPTION, COMPANY_OPTION, DESCRIPTION_OPTION, COPYRIGHT_OPTION,
    FILE_VERSION_OPTION, PRODUCT_VERSION_OPTION,
    SIGN_OPTION,
    PASSWORD_FILE_OPTION,
    TIMESTAMP_OPTION,
    TIMESTAMP_TIMEOUT_OPTION,
    {"", "--codepage", "CP",
     "the code page the title and extensions are written in:\n1252 (default), 874, 1250 to 1258, "
     "437, 850, 866 or latin1",
     SetCodePage},
    TARGET_WINDIR_OPTION,
    JOBS_OPTION,
};

const OptionSpec MAKE_OPTIONS[] = {
    {"-o", "--output", "FILE", "the installer to write (replaced when it exists);\n"
                               "'-' writes it to standard output",
     SetText<&Options::output>},
    {"", "--title", "TITLE", "the title the installer and the slideshow show,\n"
                             "at most 32 bytes",
     SetTitle},
    {"", "--seconds", "N", "seconds each picture is shown, 1 to 3600 (default 6)", SetSeconds},
    {"", "--shuffle", nullptr, "a new order each round, not the order given",
     SetFlag<&Options::shuffle>},
    {"", "--fit", nullptr, "the whole picture, as large as the screen allows\n(the default)",
     SetFit<slideshow::FIT_FIT>},
    {"", "--fill", nullptr, "the whole screen, the picture's overflow cut off",
     SetFit<slideshow::FIT_FILL>},
    {"", "--centre", nullptr, "the picture at its own size, centred", SetFit<slideshow::FIT_CENTRE>},
    {"", "--fade", nullptr, "fade from one picture to the next (default: a cut)",
     SetFlag<&Options::fade>},
    {"", "--monitors", "each|span", "with several monitors, a picture on each (the\n"
                                    "default) or the same picture on them all",
     SetMonitors},
    {"", "--motion", "none|pan-zoom", "pan-zoom: each picture moves slowly, zooming in\n"
                                      "or out towards a point of it (default none)",
     SetMotion},
    {"", "--clock", "none|time|date", "the time, or the date and the time, in a corner\n"
                                      "in the user's format (default none)",
     SetClock},
    {"", "--background", "RRGGBB", "the colour around the pictures and under their\n"
                                   "transparent parts, in hex (default 000000)",
     SetBackground},
    {"", "--captions", "FILE", "captions: lines of a picture's file name, a tab\n"
                               "and its caption",
     SetText<&Options::captions>},
    {"", "--captions-from", "name|date", "each picture the captions file leaves without\n"
                                         "one takes its file name, without folder or\n"
                                         "extension, or the day its JPEG's Exif says it\n"
                                         "was taken, shown in the user's long date format",
     SetCaptionsFrom},
    {"", "--music", "FILE", "a WAV, MIDI or MP3 file the full-screen show plays\n"
                            "over and over (told by its content)",
     SetText<&Options::music>},
    {"", "--show", "FILE.show", "the pictures, captions and settings of a slideshow\n"
                                "file (the maker's), in place of the pictures given",
     SetText<&Options::show>},
    {"", "--max-size", "WxH", "larger pictures are scaled down to fit (default\n"
                              "1920x1200; each side 16 to 4096)",
     SetMaxSize},
    {"", "--quality", "N", "the JPEG quality of the pictures make scales, turns\n"
                           "or re-encodes, 1 to 100 (default 90)",
     SetQuality},
    {"", "--preview", "DIR", "write DIR/contact-sheet.png instead of an installer",
     SetText<&Options::preview>},
    {"", "--skip-bad", nullptr, "leave out, with a warning each, the pictures that\n"
                                "cannot be used, and make it of the rest",
     SetFlag<&Options::skip_bad>},
    ICON_OPTION, PRODUCT_OPTION, COMPANY_OPTION, DESCRIPTION_OPTION, COPYRIGHT_OPTION,
    FILE_VERSION_OPTION, PRODUCT_VERSION_OPTION,
    {"", "--store", nullptr, "no compression: the quickest, the largest",
     SetMethod<cli::Method::Store>},
    {"", "--fast", nullptr, "lazy parse: faster than the default, a little larger",
     SetMethod<cli::Method::Fast>},
    {"", "--best", nullptr, "the same as the default",
     SetMethod<cli::Method::Best>},
    SIGN_OPTION,
    PASSWORD_FILE_OPTION,
    TIMESTAMP_OPTION,
    TIMESTAMP_TIMEOUT_OPTION,
    {"", "--codepage", "CP",
     "the code page of the title and the captions: 1252\n(default), 874, 1250 to 1258, "
     "437, 850, 866 or latin1",
     SetCodePage},
    TARGET_WINDIR_OPTION,
    MAKE_JOBS_OPTION,
};

const OptionSpec LIST_OPTIONS[] = {
    {"", "--json", nullptr, "one JSON document (with \"schema_version\") on standard output",
     SetFlag<&Options::json>},
    {"", "--windir", "DIR", "the Windows directory to show (default C:\\WINDOWS)",
     SetText<&Options::windows_dir>},
    {"", "--codepage", "CP",
     "the package's code page: 1252 (default), 874, 1250 to 1258,\n437, 850, 866 or latin1",
     SetCodePage},
    NAME_OPTION,
};

const OptionSpec EXTRACT_OPTIONS[] = {
    {"-d", "--directory", "DIR", "where to write (default: the current directory)", SetDirectory},
    NAME_OPTION,
    {"", "--entry", "N", "only entry N (counted from 0); may be repeated", AddEntry},
    {"", "--stdout", nullptr, "write the entries' bytes to standard output",
     SetFlag<&Options::to_stdout>},
    {"", "--force", nullptr,
     "overwrite existing files, and write entries that look\n"
     "damaged or hostile the way the installer would",
     SetFlag<&Options::force>},
    {"-t", "--test", nullptr, "decode everything and write nothing", SetFlag<&Options::test>},
    {"", "--each", "DIR", "extract every INSTALLER given, each into DIR/<base>/", SetEach},
    MESSAGE_CODE_PAGE_OPTION,
};

const OptionSpec CHECK_OPTIONS[] = {
    {"", "--json", nullptr, "one JSON document (with \"schema_version\") on standard output",
     SetFlag<&Options::json>},
    NAME_OPTION,
    MESSAGE_CODE_PAGE_OPTION,
    TARGET_WINDIR_OPTION,
};

const OptionSpec SCAN_OPTIONS[] = {
    {"", "--json", nullptr, "a JSON object (with \"schema_version\") on a line\n"
                            "for each installer instead",
     SetFlag<&Options::json>},
    {"", "--all", nullptr, "a line for every file, not only for installers",
     SetFlag<&Options::all>},
    {"", "--verify", nullptr, "verify the integrity record and decode every entry,\n"
                              "as check does",
     SetFlag<&Options::verify>},
    {"", "--follow", nullptr, "follow links inside the folders (default: pass over)",
     SetFlag<&Options::follow>},
    {"", "--include", "GLOB", "only files whose name matches GLOB; may be repeated",
     AddText<&Options::include>},
    {"", "--exclude", "GLOB", "no file or folder whose name matches GLOB; may be\nrepeated",
     AddText<&Options::exclude>},
    {"", "--codepage", "CP", "the code page the titles are read in (default 1252)",
     SetCodePage},
    {"", "--depth", "N", "look into archives nested N deep at most, the outer\n"
                         "one counted (default 4); 0 looks into none",
     SetDepth},
    {"", "--max-member-size", "SIZE", "read no member of an archive past SIZE bytes\n"
                                      "(K, M, G: KiB, MiB, GiB; default 2G)",
     SetMemberSize},
    {"", "--catalog", "FILE.db", "keep what is found in this SQLite catalogue; files\n"
                                 "of the same size and time as in it are not read again",
     SetText<&Options::catalog>},
    {"", "--files-from", "FILE", "scan the paths FILE names, one a line, too;\n"
                                 "'-' reads them from standard input",
     SetText<&Options::files_from>},
    {"-0", "--null", nullptr, "the names of --files-from end with a NUL byte, not\n"
                              "a line feed",
     SetFlag<&Options::files_from_nul>},
};

// Taken before the command and after it alike.
const OptionSpec COMMON_OPTIONS[] = {
    {"-q", "--quiet", nullptr, "only errors on standard error",
     SetVerbosity<cli::Verbosity::Quiet>},
    {"-v", "--verbose", nullptr, "more detail on standard error",
     SetVerbosity<cli::Verbosity::Verbose>},
    {"-h", "--help", nullptr, "this text; 'vorelta help COMMAND' for a command", PrintHelp},
    {"", "--version", nullptr, "the version", PrintVersion},
};

OptionTable CommonOptions() { return TableOf(COMMON_OPTIONS); }

// --password-file and --timestamp are about the signing.
int CheckSigningOptions(Parse& p) {
    const Options& o = *p.options;
    if (o.sign_pkcs12.empty() && !o.password_file.empty())
        return Usage(p, "--password-file is for --sign");
    if (o.sign_pkcs12.empty() && !o.timestamp_url.empty()) return Usage(p, "--timestamp is for --sign");
    if (o.timestamp_url.empty() && o.timestamp_timeout_given)
        return Usage(p, "--timestamp-timeout is for --timestamp");
    return GO_ON;
}

int FinishPack(Parse& p, const std::vector<std::string>& arguments) {
    if (p.options->output.empty()) return Usage(p, "-o OUT.exe is required");
    if (CheckSigningOptions(p) != GO_ON) return EXIT_USAGE;
    // As compressors do: an installer's bytes are no text for a terminal.
    if (p.options->output == sys::STANDARD_STREAM && sys::IsTerminal(stdout))
        return Usage(p, "standard output is a terminal; redirect it, or give -o OUT.exe");
    if (!p.options->title_given) return Usage(p, "--title is required");
    if (arguments.empty()) return Usage(p, "the screen saver file is missing");
    p.options->inputs = arguments;
    return GO_ON;
}

int FinishMake(Parse& p, const std::vector<std::string>& arguments) {
    if (CheckSigningOptions(p) != GO_ON) return EXIT_USAGE;
    if (!p.options->preview.empty() && !p.options->sign_pkcs12.empty())
        return Usage(p, "--preview writes no installer to sign; give --sign or --preview, not both");
    if (!p.options->preview.empty()) {
        if (!p.options->output.empty())
            return Usage(p, "--preview writes no installer; give -o or --preview, not both");
    } else {
        if (p.options->output.empty()) return Usage(p, "-o OUT.exe (or --preview DIR) is required");
        if (p.options->output == sys::STANDARD_STREAM && sys::IsTerminal(stdout))
            return Usage(p, "standard output is a terminal; redirect it, or give -o OUT.exe");
        if (!p.options->title_given && p.options->show.empty())
            return Usage(p, "--title is required");
    }
    if (!p.options->show.empty()) {
        if (!arguments.empty() || p.options->title_given || !p.options->captions.empty())
            return Usage(p, "--show gives the pictures, the title and the captions; give no "
                            "pictures, --title or --captions with it");
        return GO_ON;
    }
    if (arguments.empty()) return Usage(p, "give the pictures, or folders of them");
    p.options->inputs = arguments;
    return GO_ON;
}

// list, check and extract -t take several installers, as gzip -t does;
// extract writing takes one, or several with --each.
int FinishInstaller(Parse& p, const std::vector<std::string>& arguments) {
    const Options& o = *p.options;
    if (arguments.empty()) return Usage(p, "the installer is missing");
    if (o.to_stdout && o.test) return Usage(p, "--stdout and --test exclude each other");
    bool writes = std::string(p.command->name) == "extract" && !o.test;
    if (arguments.size() > 1 && writes)
        return Usage(p, "give one installer to extract, or --each DIR for several");
    if (std::count(arguments.begin(), arguments.end(), sys::STANDARD_STREAM) > 1)
        return Usage(p, "standard input can be read once; give '-' once");
    if (std::count(arguments.begin(), arguments.end(), sys::STANDARD_STREAM) == 1 &&
        sys::IsTerminal(stdin))
        return Usage(p, "standard input is a terminal; redirect it from the installer");
    p.options->installer = arguments[0];
    p.options->inputs = arguments;
    return GO_ON;
}

int FinishExtract(Parse& p, const std::vector<std::string>& arguments) {
    const Options& o = *p.options;
    if (o.each.empty()) return FinishInstaller(p, arguments);
    if (o.directory != "." || !o.name.empty() || !o.entries.empty() || o.to_stdout)
        return Usage(p, "--each names each directory itself: give no -d, --name, --entry or --stdout");
    if (arguments.empty()) return Usage(p, "give the installers");
    for (const std::string& installer : arguments)
        if (installer == sys::STANDARD_STREAM)
            return Usage(p, "--each takes files, not standard input");
    p.options->inputs = arguments;
    return GO_ON;
}

int FinishScan(Parse& p, const std::vector<std::string>& arguments) {
    if (arguments.empty() && p.options->files_from.empty())
        return Usage(p, "give the files and folders to scan");
    if (p.options->files_from_nul && p.options->files_from.empty())
        return Usage(p, "-0 is for --files-from");
    for (const std::string& path : arguments)
        if (path.empty()) return Usage(p, "an empty path names nothing");
    p.options->inputs = arguments;
    return GO_ON;
}

int FinishCatalog(Parse& p, const std::vector<std::string>& arguments) {
    if (arguments.size() < 3 || arguments[0] != "import")
        return Usage(p, "give import, the catalogue and the JSON Lines files");
    p.options->catalog = arguments[1];
    p.options->inputs.assign(arguments.begin() + 2, arguments.end());
    return GO_ON;
}

int FinishHelp(Parse& p, const std::vector<std::string>& arguments);

// Where list, extract and check read standard input; the base name is
// cli::STANDARD_INPUT_BASE.
constexpr char STANDARD_INPUT_NOTE[] =
    "INSTALLER '-' is standard input, read to its end first (into a temporary\n"
    "file, at most 6 GiB: no installer reaches further); the names of what it\n"
    "installs then follow the base name \"stdin\" unless --name gives one. A pipe\n"
    "from <(...) is read the same way; a FIFO, a device or a socket named as\n"
    "INSTALLER is refused at once, never waited on.";

// pack's and make's notes on --sign.
#define SIGNING_NOTE                                                                          \
    "--sign runs osslsigncode (on Windows osslsigncode.exe, found on the PATH) on the\n"       \
    "finished installer, which is written only once it is signed. vorelta checks\n"          \
    "the certificate table it appends but does not verify signatures: use\n"                \
    "'osslsigncode verify' or 'signtool verify'. The PKCS#12 file and the\n"                 \
    "password file are read once, before anything is written, and may be pipes\n"          \
    "(<(...)); osslsigncode signs with copies in a private temporary folder. That\n"       \
    "folder and osslsigncode itself are gone when the run ends, by a signal too;\n"        \
    "with --timestamp, osslsigncode is stopped after --timestamp-timeout seconds\n"        \
    "(30 unless told)."

// What pack and make refuse of an output name, and list and check warn of.
#define OUTPUT_NAME_NOTE                                                                     \
    "OUT must be a name the target Windows can make these names of, or the installer\n"    \
    "cannot open itself or installs nothing; refused, naming the rule: a character\n"     \
    "the code page (--codepage) cannot hold, with a code page that holds the name;\n"     \
    "a device name before the first dot (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any\n"       \
    "case); < > : \" / \\ | ? * or a control character; a trailing dot or space; an\n"   \
    "installed path under --windir over 259 characters."

// list's and check's: the same rules on an installer that exists.
#define INSTALLER_NAME_NOTE                                                                  \
    "A file name (or --name) the target Windows cannot make the installed names of\n"     \
    "is warned of, by pack's rules (see 'vorelta help pack'); the status stays."

const Command COMMANDS[] = {
    {"pack", "make an installer from a screen saver and its data files",
     "-o OUT.exe --title TITLE [--first-number N] [--codepage CP]\n"
     "[--windir DIR] [--store | --fast | --best] [-j N] [--stub FILE]\n"
     "[--icon FILE.ico] [--product NAME] [--company NAME] [--description TEXT]\n"
     "[--copyright TEXT] [--file-version X.Y.Z.W] [--product-version X.Y.Z.W]\n"
     "[--sign PKCS12 [--password-file FILE] [--timestamp URL\n"
     " [--timestamp-timeout SECONDS]]] SAVER [DATA [FILE...]]",
     "Makes the installer OUT.exe. SAVER becomes <Windows>\\<OUT>.SCR (the output's\n"
     "base name upper-cased), DATA becomes <OUT>.DAT and each FILE becomes FILEnnnn\n"
     "with its own extension, both in <Windows>\\" DATA_DIRECTORY_PATH "\\<OUT>.\n"
     "These names follow the name the installer has when it runs: written to\n"
     "standard output (-o -), it takes the name it is saved under.\n" OUTPUT_NAME_NOTE,
     "Levels: by default each entry gets the exact cheapest parse, the balance of\n"
     "time and size; --fast parses lazily, about 2.5 times as fast and about 2%\n"
     "larger; --best is the same as the default (a deeper search gained 0.04% for\n"
     "1.4 times the time, and an ideal coder of the format would gain about 0.3%);\n"
     "--store compresses nothing. An entry is stored whenever compressing does not\n"
     "make it smaller. The same inputs and options always give the same bytes.\n"
     "Inputs may not be empty, nor the output one of them; extensions hold at most\n"
     "4 characters with their dot.\n"
     "--icon and the version details (--product, --company, --description,\n"
     "--copyright, --file-version, --product-version) go into the installer's own\n"
     "resources, which Windows shows in its Explorer and in its elevation prompt:\n"
     "with any of them the stub's resource section is rebuilt, the icon replacing\n"
     "the built-in one, the details making a VERSIONINFO; without them the stub is\n"
     "copied as it is. A file that is no usable icon is refused, saying why.\n" SIGNING_NOTE,
     TableOf(PACK_OPTIONS), FinishPack, authoring::RunPack},
    {"make", "make a slideshow screen saver's installer from pictures",
     "-o OUT.exe --title TITLE [--seconds N] [--shuffle]\n"
     "[--fit | --fill | --centre] [--fade] [--monitors each|span]\n"
     "[--motion none|pan-zoom] [--clock none|time|date] [--background RRGGBB]\n"
     "[--captions FILE] [--captions-from name|date] [--music FILE] [--max-size WxH]\n"
     "[--quality N]\n"
     "[--codepage CP] [--windir DIR] [--skip-bad] [--store | --fast | --best] [-j N]\n"
     "[--icon FILE.ico] [VERSION DETAIL...]\n"
     "[--sign PKCS12 [--password-file FILE] [--timestamp URL\n"
     " [--timestamp-timeout SECONDS]]] PICTURE-OR-FOLDER...\n"
     "--preview DIR [OPTION...] PICTURE-OR-FOLDER...\n"
     "-o OUT.exe --show FILE.show [OPTION...]",
     "Makes the installer OUT.exe of a slideshow: the slideshow saver built into\n"
     "vorelta becomes <Windows>\\<OUT>.SCR, its settings <OUT>.DAT and the pictures\n"
     "FILE0001, FILE0002... in the order given, in <Windows>\\" DATA_DIRECTORY_PATH "\\<OUT>.\n"
     "OUT is judged as pack judges it (see 'vorelta help pack').\n"
     "A folder stands for the pictures in it, sorted by name; its folders are not\n"
     "looked into, and its files that are no picture are left out with a warning.\n"
     "JPEG, GIF and BMP pictures are packed as they are. A JPEG larger than\n"
     "--max-size (scaled down to fit), one a camera marked as turned (turned\n"
     "upright), and a progressive, CMYK or YCCK one, which some Windows cannot\n"
     "show, is made a baseline JPEG of --quality. PNG, PSD, TGA, PNM and PIC\n"
     "pictures, and GIF and BMP ones larger than --max-size, are converted to\n"
     "BMP, scaled down to fit, so that they stay lossless. TIFF, WebP and\n"
     "arithmetic-coded, lossless or 12-bit JPEGs are not taken: save them as\n"
     "PNG or ordinary JPEG first.\n"
     "Every picture is checked before make fails: each that cannot be used\n"
     "(damaged, not taken, too large, unreadable, a link to nothing, no regular\n"
     "file) is named with its reason, then how many there are; --skip-bad leaves\n"
     "them out instead, with a warning each. A file in a folder that is no\n"
     "regular file (a FIFO, a device) is left out with a warning, never opened.",
     "A captions file holds a line for each picture that has one: the picture's\n"
     "file name without its folder (in any case), a tab, and the caption, at most\n"
     "127 bytes in the code page; lines starting with # are comments.\n"
     "--preview writes DIR/contact-sheet.png instead: each picture as the saver\n"
     "places it on a screen of 1024 x 768, all of them together on one sheet.\n"
     "--icon and the version details work as pack's (see 'vorelta help pack').\n"
     "--music packs a WAV, MIDI or MP3 file (told by its content, not its name)\n"
     "after the pictures; the full-screen show plays it over and over, never the\n"
     "preview, and without a sound device it shows in silence.\n"
     "--show builds a slideshow file the maker saved (docs/SLIDESHOW.md) to the\n"
     "maker's bytes: its settings take the place of --seconds, --fit and the rest.\n"
     "The same pictures and options always give the same bytes.\n" SIGNING_NOTE,
     TableOf(MAKE_OPTIONS), FinishMake, authoring::RunMake},
    {"list", "show what an installer would install, and where",
     "[--json] [--windir DIR] [--codepage CP] [--name BASE]\nINSTALLER...",
     "Shows the title, the installer's icon sizes and version details (from its\n"
     "own resources), each entry with the path the installer writes it to, its\n"
     "offset, sizes, method and ratio, the directories made, the system.ini value\n"
     "set and the total the installer's confirmation shows. An anomaly the\n"
     "listing meets is reported, and the status is then 1, as check's would be.\n"
     "A stored entry's unpacked size is the size it installs, its stored size.\n"
     "A file that cannot be listed is told on standard error; with --json it gets\n"
     "check's verdict document instead. Each INSTALLER is listed in turn, the\n"
     "status the worst of them; with --json and several, the documents are the\n"
     "items of one array.\n"
     INSTALLER_NAME_NOTE,
     STANDARD_INPUT_NOTE, TableOf(LIST_OPTIONS), FinishInstaller, cli::RunList},
    {"extract", "write an installer's files without running it",
     "[-d DIR] [--name BASE] [--entry N]... [--stdout] [--force]\n"
     "[--codepage CP] INSTALLER\n"
     "-t [--force] [--entry N]... [--codepage CP] INSTALLER...\n"
     "--each DIR [--force] [-t | --test] [--codepage CP] INSTALLER...",
     "Writes the entries as the installer names them, relative to the Windows\n"
     "directory: DIR/<BASE>.SCR and DIR/" DATA_COMPANY_DIRECTORY "/" DATA_PRODUCT_DIRECTORY
     "/<base>/... Nothing is\n"
     "written outside DIR or through a link inside it; unsafe extensions are made\n"
     "safe and reported. With --each, each INSTALLER goes into a directory of its\n"
     "own, DIR/<base>/, by the same rules; a base name met again in the run (in\n"
     "any case) gets DIR/<base>-2/, -3 and so on. -t reads and decodes each\n"
     "INSTALLER in turn and writes nothing; the status is the worst of them.",
     STANDARD_INPUT_NOTE, TableOf(EXTRACT_OPTIONS), FinishExtract, cli::RunExtract},
    {"check", "verify an installer and report every anomaly",
     "[--json] [--name BASE] [--codepage CP] [--windir DIR]\nINSTALLER...",
     "Follows the walk to the package and the entry table, verifies the integrity\n"
     "record pack writes, decodes every entry and reports each anomaly with its\n"
     "offset: a header cut short, a table without terminator, entries outside the\n"
     "file, cut short, overlapping, not matching the record or not decoding to\n"
     "their size, decompression bombs, a total past 4 GiB and trailing bytes.\n"
     "A signature's certificate table after the package is shown with its signer,\n"
     "and the digest the signature claims is compared with the file's own; whether\n"
     "the signature is genuine vorelta does not verify: use 'osslsigncode verify'.\n"
     "Each INSTALLER gets its verdict line on standard output, in turn; the status\n"
     "is 1 when any has an anomaly or is no Vorelta installer. With --json and\n"
     "several, the documents are the items of one array.\n"
     INSTALLER_NAME_NOTE,
     STANDARD_INPUT_NOTE, TableOf(CHECK_OPTIONS), FinishInstaller, cli::RunCheck},
    {"scan", "find installers among many files and folders, without running them",
     "[--json] [--all] [--verify] [--follow] [--include GLOB]...\n"
     "[--exclude GLOB]... [--codepage CP] [--depth N] [--max-member-size SIZE]\n"
     "[--catalog FILE.db] [--files-from FILE [-0]] [PATH...]",
     "Walks each PATH, folders and all, and prints a line for each Vorelta\n"
     "installer found, told by check's rule: PATH, the title, the entries, the\n"
     "install total and ok, or damaged with the first anomaly. It reads the\n"
     "headers and the entry table of each file, no more, unless --verify. Other\n"
     "files are counted on the closing line (standard error), not listed, unless\n"
     "--all. A folder's names are taken in byte order; paths are printed as PATH\n"
     "with the names below it joined by '/'.\n"
     "\n"
     "Disc images and archives (ISO 9660, ZIP, 7z, CAB, LHA, tar, RAR) are read\n"
     "inside, nested to --depth, nothing unpacked to disk: an installer in one is\n"
     "named by its chain, the file and each member joined by '//'\n"
     "(cd.iso//PACKS/A.ZIP//SETUP.EXE; a '/' at a name's end or beside another\n"
     "shown as \\x2f), which list, check and extract take as a file name. Damaged\n"
     "or encrypted members, sizes that lie, names with '..', members past\n"
     "--max-member-size and archives past --depth are told and counted.",
     "FIFOs, devices and loops of links are passed over, never waited on, and told\n"
     "on standard error, as are files that cannot be read. Links inside the\n"
     "folders are passed over unless --follow (a PATH that is one is followed).\n"
     "GLOBs take '*', '?' and [...], match a file's or folder's own name and\n"
     "ASCII letters in either case; --include takes files only, --exclude files\n"
     "and folders below PATH too. The status is 0 when at least one installer\n"
     "was found and none is damaged and everything could be read, 1 otherwise,\n"
     "nothing found included, as grep's is. Only the Linux build reads archives\n"
     "and keeps a catalogue; the Windows build says it does not look inside.",
     TableOf(SCAN_OPTIONS), FinishScan, cli::RunScan},
    {"catalog", "merge the JSON lines of scan runs into a scan catalogue",
     "import CATALOG.db FILE.jsonl...",
     "Adds the lines 'vorelta scan --json --all' wrote, on this machine or on\n"
     "others, to the SQLite catalogue 'scan --catalog' keeps, to the same rows one\n"
     "run over everything gives: a file's rows are replaced by the first line of\n"
     "it in the files given. '-' reads standard input. Files the runs did not see\n"
     "are not marked gone: only a scan run tells that.",
     "The status is 1 when a line is no line of scan's (each told, the others\n"
     "imported) or a file cannot be read.",
     OptionTable{nullptr, 0}, FinishCatalog, cli::RunCatalog},
    {"help", "this text, or a command's: the same as 'vorelta COMMAND --help'", "[COMMAND]",
     "Prints the help of the tool, or of COMMAND.", "", OptionTable{nullptr, 0}, FinishHelp,
     nullptr},
};

const Command* FindCommand(const std::string& name) {
    for (const Command& c : COMMANDS)
        if (name == c.name) return &c;
    return nullptr;
}

int UnknownCommand(Parse& p, const std::string& name) {
    std::vector<std::string> names;
    for (const Command& c : COMMANDS) names.push_back(c.name);
    std::string nearest = sys::NearestName(name, names);
    // The tool's help lists the commands, whichever command asked.
    p.command = nullptr;
    return Usage(p, "unknown command '" + name + "'" +
                        (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?"));
}

int FinishHelp(Parse& p, const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) return Usage(p, "give one command");
    const Command* command = arguments.empty() ? nullptr : FindCommand(arguments[0]);
    if (!arguments.empty() && !command) return UnknownCommand(p, arguments[0]);
    p.command = command;
    return PrintHelp(p, std::string());
}

std::string ToolHelp() {
    std::vector<std::pair<std::string, std::string>> commands;
    for (const Command& command : COMMANDS) commands.emplace_back(command.name, command.summary);
    return "usage: vorelta [-q | -v] COMMAND [OPTION...] ARGUMENT...\n"
           "\n"
           "Makes, lists, extracts, checks and finds self-installing screen savers for\n"
           "Windows.\n"
           "\n"
           "commands:\n" +
           Columns(commands) + "\noptions, before the command or after it:\n" +
           OptionLines({TableOf(COMMON_OPTIONS)}) +
           "\nShort options may be run together (-qv) and take their value attached\n"
           "(-dDIR) or as the next argument; long ones as --option=VALUE or the next\n"
           "argument. '--' ends the options.\n" +
           ExitStatusLines();
}

const OptionSpec* FindOption(std::initializer_list<OptionTable> tables, const std::string& name) {
    for (const OptionTable& table : tables)
        for (const OptionSpec& option : table)
            if (name == option.short_name || name == option.long_name) return &option;
    return nullptr;
}

// "unknown option '--jsn'; did you mean '--json'?", among the long options.
int UnknownOption(Parse& p, std::initializer_list<OptionTable> tables, const std::string& name) {
    std::vector<std::string> names;
    for (const OptionTable& table : tables)
        for (const OptionSpec& option : table)
            if (*option.long_name) names.push_back(option.long_name);
    std::string nearest = name.compare(0, 2, "--") == 0 ? sys::NearestName(name, names) : "";
    return Usage(p, "unknown option '" + name + "'" +
                        (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?"));
}

// Short options written together, "-qv" or "-tq": each is taken in turn;
// one that takes a value takes the rest of the argument ("-dDIR") or, when
// nothing is left, the next argument (then *i moves past it).
int TakeShortOptions(Parse& p, const std::vector<std::string>& args, size_t* i,
                     std::initializer_list<OptionTable> tables) {
    const std::string arg = args[*i];
    for (size_t at = 1; at < arg.size(); ++at) {
        std::string name = std::string("-") + arg[at];
        const OptionSpec* option = FindOption(tables, name);
        if (!option)
            return Usage(p, "unknown option '" + name + "'" +
                                (arg.size() > 2 ? " in '" + arg + "'" : std::string()));
        if (option->value) {
            if (at + 1 < arg.size()) return option->set(p, arg.substr(at + 1));
            if (*i + 1 == args.size()) return Usage(p, name + " needs a value");
            return option->set(p, args[++*i]);
        }
        int status = option->set(p, std::string());
        if (status != GO_ON) return status;
    }
    return GO_ON;
}

// The option at args[*i], found in `tables`, given its value after '=' or
// as the next argument (then *i moves past it). GO_ON or the exit status.
int TakeOption(Parse& p, const std::vector<std::string>& args, size_t* i,
               std::initializer_list<OptionTable> tables) {
    const std::string& arg = args[*i];
    if (arg.compare(0, 2, "--") != 0) return TakeShortOptions(p, args, i, tables);
    size_t equals = arg.find('=');
    bool inline_value = equals != std::string::npos;
    std::string name = inline_value ? arg.substr(0, equals) : arg;
    const OptionSpec* option = FindOption(tables, name);
    if (!option) return UnknownOption(p, tables, name);
    if (!option->value) {
        if (inline_value) return Usage(p, name + " takes no value");
        return option->set(p, std::string());
    }
    if (inline_value) return option->set(p, arg.substr(equals + 1));
    if (*i + 1 == args.size()) return Usage(p, name + " needs a value");
    return option->set(p, args[++*i]);
}

// An argument that is an option: '-' alone names standard input or
// output, and from "--" on nothing is one.
bool IsOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + (argc > 0 ? argc : 1));
    Options options;
    authoring::EmbeddedStub(&options.embedded_stub, &options.embedded_stub_size);
    authoring::EmbeddedSaver(&options.embedded_saver, &options.embedded_saver_size);
    Parse parse;
    parse.options = &options;

    size_t i = 0;
    for (; i < args.size() && IsOption(args[i]); ++i) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        int status = TakeOption(parse, args, &i, {TableOf(COMMON_OPTIONS)});
        if (status != GO_ON) return status;
    }
    if (i == args.size()) return Usage(parse, "no command given");
    parse.command = FindCommand(args[i]);
    if (!parse.command) return UnknownCommand(parse, args[i]);

    std::vector<std::string> positional;
    bool options_end = false;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || !IsOption(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else {
            int status =
                TakeOption(parse, args, &i, {parse.command->options, TableOf(COMMON_OPTIONS)});
            if (status != GO_ON) return status;
        }
    }
    int status = parse.command->finish(parse, positional);
    return status != GO_ON ? status : parse.command->run(options);
}

// Called while an exception is handled: the message may need memory there
// is none of, so it falls back to fixed text.
void ReportUnexpected(const char* what) noexcept {
    try {
        sys::ReportError(std::string(), sys::NO_OFFSET, std::string("internal error: ") + what);
    } catch (...) {
        std::fputs("vorelta: internal error\n", stderr);
    }
}

}  // namespace

// No exception leaves the tool. Catching them here also unwinds the stack,
// so the commands' destructors remove their temporary files. A request
// larger than any allocation (length_error) is out of memory to the user.
// The arguments are read in UTF-8 first, on every system
// (system/arguments.h); the fixed messages below are ASCII and need no
// memory. What the libraries report, the console prints.
int main(int argc, char** argv) {
    cli::InstallConsole();
    try {
        std::vector<std::string> utf8 = sys::Utf8Arguments(argc, argv);
        std::vector<char*> args;
        for (std::string& arg : utf8) args.push_back(&arg[0]);
        args.push_back(nullptr);
        return Run(int(utf8.size()), args.data());
    } catch (const std::bad_alloc&) {
        std::fputs("vorelta: out of memory\n", stderr);
    } catch (const std::length_error&) {
        std::fputs("vorelta: out of memory\n", stderr);
    } catch (const std::exception& e) {
        ReportUnexpected(e.what());
    } catch (...) {
        ReportUnexpected("an exception of unknown type");
    }
    return cli::EXIT_BAD_INPUT;
}
