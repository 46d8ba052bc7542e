// The commands that make installers, pack and make: their options, read
// into the request of each (authoring/), and their help.
#include "cli/options.h"

#include "authoring/embedded.h"
#include "authoring/make.h"
#include "authoring/pack.h"
#include "system/files.h"
#include "system/terminal.h"
#include "authoring/resource_writer.h"
#include "package/names.h"
#include "saver/settings.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {
namespace {

// -j: threads enough for any machine, few enough to start.
constexpr uint32_t MAX_JOBS = 256;
// --timestamp-timeout: an hour is longer than any server takes that answers.
constexpr uint32_t MAX_TIMESTAMP_SECONDS = 3600;

// An empty title is taken here too. That the option was given is kept apart from its text, so
// FinishPack and FinishMake ask for --title by the flag and not by whether the string is empty.
int SetTitle(Parse& p, const std::string& v) {
    p.installer->title = v;
    p.title_given = true;
    return GO_ON;
}

// ParseNumber gets the upper bound and the field to fill; 0 is a valid first number, so no second
// check follows as it does in SetJobs. The bound keeps the number within 16 bits.
int SetFirstNumber(Parse& p, const std::string& v) {
    if (!ParseNumber(v, 65535, &p.installer->first_number))
        return Usage(p, "--first-number takes a number from 0 to 65535, not '" + v + "'");
    return GO_ON;
}

// ParseNumber is given only an upper bound, so 0 has to be refused separately. A refused 0 may
// already be in the request, which does no harm because the usage status keeps the command from
// running.
int SetJobs(Parse& p, const std::string& v) {
    if (!ParseNumber(v, MAX_JOBS, &p.installer->jobs) || p.installer->jobs == 0)
        return Usage(p, "-j takes a number from 1 to " + std::to_string(MAX_JOBS) + ", not '" +
                            v + "'");
    return GO_ON;
}

// One instance for each level, because an option's setter is a plain function with no place for a
// value of its own. The flag refuses any second level, even the same one: --fast --fast is an
// error too.
template <authoring::Method METHOD>
int SetMethod(Parse& p, const std::string&) {
    if (p.method_given) return Usage(p, "give only one of --store, --fast, --best");
    p.method_given = true;
    p.installer->method = METHOD;
    return GO_ON;
}

// Both limits come from the slideshow's own constants, but the message has them as plain text, as
// does the option's help; a change of MIN_SECONDS or MAX_SECONDS has to be carried into both.
int SetSeconds(Parse& p, const std::string& v) {
    if (!ParseNumber(v, slideshow::MAX_SECONDS, &p.make->seconds) ||
        p.make->seconds < uint32_t(slideshow::MIN_SECONDS))
        return Usage(p, "--seconds takes a number from 1 to 3600, not '" + v + "'");
    return GO_ON;
}

// Works as SetMethod does. Naming the default counts as a choice, so --fit --fill is refused and
// does not end as --fill.
template <slideshow::Fit FIT>
int SetFit(Parse& p, const std::string&) {
    if (p.fit_given) return Usage(p, "give only one of --fit, --fill, --centre");
    p.fit_given = true;
    p.make->fit = FIT;
    return GO_ON;
}

// One of the data file's own words for a choice, so make takes what the
// saver reads.
template <typename Choice, Choice authoring::MakeRequest::*FIELD, const char* (*NAME)(Choice), int COUNT>
int SetChoice(Parse& p, const std::string& v, const char* option) {
    std::string words;
    // Relies on the values of Choice running from 0 to COUNT - 1 without gaps, since each index is
    // cast to one. The comparison is of the exact text, so upper case is not taken.
    for (int i = 0; i < COUNT; ++i) {
        if (v == NAME(Choice(i))) {
            p.make->*FIELD = Choice(i);
            return GO_ON;
        }
        // Gathers the words for the message while searching: three names a, b and c become "a, b
        // or c", two become "a or b". The result is used only when no name matched.
        words += (i == 0 ? "" : i + 1 == COUNT ? " or " : ", ") + std::string(NAME(Choice(i)));
    }
    return Usage(p, std::string(option) + " takes " + words + ", not '" + v + "'");
}

int SetMonitors(Parse& p, const std::string& v) {
    // The 2 is the number of values to try. A value added to the enumeration stays refused here
    // until this number is raised; the same holds for --clock and --motion below.
    return SetChoice<slideshow::Monitors, &authoring::MakeRequest::monitors, slideshow::MonitorsName, 2>(
        p, v, "--monitors");
}

int SetCaptionsFrom(Parse& p, const std::string& v) {
    if (v != "name" && v != "date")
        return Usage(p, "--captions-from takes name or date, not '" + v + "'");
    // Both flags are set each time, so they are never true together and the last --captions-from
    // given wins: name followed by date leaves only date.
    p.make->captions_from_name = v == "name";
    p.make->captions_from_date = v == "date";
    return GO_ON;
}

int SetClock(Parse& p, const std::string& v) {
    return SetChoice<slideshow::Clock, &authoring::MakeRequest::clock, slideshow::ClockName, 3>(p, v, "--clock");
}

int SetMotion(Parse& p, const std::string& v) {
    return SetChoice<slideshow::Motion, &authoring::MakeRequest::motion, slideshow::MotionName, 2>(p, v,
                                                                                  "--motion");
}

int SetBackground(Parse& p, const std::string& v) {
    // The data file's own rule, so make takes what the saver reads.
    if (!slideshow::ParseColour(v.c_str(), &p.make->background))
        return Usage(p, "--background takes a colour as RRGGBB in hex, not '" + v + "'");
    return GO_ON;
}

// WIDTHxHEIGHT, each side within what a BMP the saver reads can be.
int SetMaxSize(Parse& p, const std::string& v) {
    // Either case of the letter divides the sides, and the first one found counts: "1920x1200"
    // gives 1920 and 1200.
    size_t x = v.find_first_of("xX");
    // Parsed into locals, so the request gets both sides or neither.
    uint32_t width = 0, height = 0;
    // The test for a missing x must come first. With x at npos, substr(0, x) is the whole text,
    // and x + 1 wraps to 0, which makes the second part the whole text too: "1920" would be read
    // as 1920x1920.
    if (x == std::string::npos || !ParseNumber(v.substr(0, x), 4096, &width) ||
        !ParseNumber(v.substr(x + 1), 4096, &height) || width < 16 || height < 16)
        return Usage(p, "--max-size takes WIDTHxHEIGHT, each from 16 to 4096, not '" + v + "'");
    p.make->max_width = width;
    p.make->max_height = height;
    return GO_ON;
}

int SetQuality(Parse& p, const std::string& v) {
    // The upper bound is ParseNumber's; a quality of 0 gets past it and is refused by the second
    // test.
    if (!ParseNumber(v, 100, &p.make->quality) || p.make->quality < 1)
        return Usage(p, "--quality takes a number from 1 to 100, not '" + v + "'");
    return GO_ON;
}

// A version detail, which Windows shows in UTF-16: any text but an empty one.
template <std::string authoring::VersionDetails::*FIELD>
int SetVersionText(Parse& p, const std::string& v) {
    // Refused because an empty string in these fields cannot be told from an option that was not
    // given. The FIELD parameter lets one body serve each of the text details.
    if (v.empty()) return Usage(p, "a version detail may not be empty");
    p.installer->version.*FIELD = v;
    return GO_ON;
}

template <std::string authoring::VersionDetails::*FIELD>
int SetVersionNumber(Parse& p, const std::string& v) {
    if (!authoring::IsVersionNumber(v))
        return Usage(p, "a version is one to four numbers from 0 to 65535 with dots between "
                        "them (1.2.3.4), not '" + v + "'");
    p.installer->version.*FIELD = v;
    return GO_ON;
}

int SetTimestampTimeout(Parse& p, const std::string& v) {
    // As with -j, ParseNumber checks the top of the range and the second test keeps out 0, which
    // would leave the server no time at all.
    if (!ParseNumber(v, MAX_TIMESTAMP_SECONDS, &p.installer->signing.timestamp_timeout) ||
        p.installer->signing.timestamp_timeout == 0)
        return Usage(p, "--timestamp-timeout takes a number of seconds from 1 to " +
                            std::to_string(MAX_TIMESTAMP_SECONDS) + ", not '" + v + "'");
    // Kept because timestamp_timeout holds a number whether or not the option was given; only this
    // flag lets CheckSigningOptions see a timeout without --timestamp.
    p.timestamp_timeout_given = true;
    return GO_ON;
}

// pack's and make's: the finished installer signed through osslsigncode.
constexpr OptionSpec SIGN_OPTION = {
    "", "--sign", "PKCS12", "sign the installer (Authenticode) with the key and\n"
                            "certificate in this PKCS#12 file, through osslsigncode",
    SetText<&authoring::SigningRequest::pkcs12>};
// Only the path is stored while the options are read. That it makes no sense without --sign is
// checked in CheckSigningOptions, once all options are known, so the two may come in either order.
constexpr OptionSpec PASSWORD_FILE_OPTION = {"", "--password-file", "FILE",
                                             "the PKCS#12 file's password: the first line of FILE",
                                             SetText<&authoring::SigningRequest::password_file>};
// Needs --sign, and is itself needed by --timestamp-timeout; CheckSigningOptions holds the chain
// together.
constexpr OptionSpec TIMESTAMP_OPTION = {"", "--timestamp", "URL",
                                         "have the signature time-stamped by this RFC 3161 server",
                                         SetText<&authoring::SigningRequest::timestamp_url>};
// The bounds in this help repeat MAX_TIMESTAMP_SECONDS, and the 30 is named again in SIGNING_NOTE;
// neither follows a change by itself.
constexpr OptionSpec TIMESTAMP_TIMEOUT_OPTION = {
    "", "--timestamp-timeout", "SECONDS",
    "give up signing when the time-stamp server has not\n"
    "answered within SECONDS, 1 to 3600 (default 30)",
    SetTimestampTimeout};
// The installer's own icon and version details, the same for pack and make.
constexpr OptionSpec ICON_OPTION = {"", "--icon", "FILE.ico",
                                    "the installer's icon: every image of FILE.ico\n"
                                    "(default: the built-in icon)",
                                    SetText<&authoring::InstallerRequest::icon>};
// Goes through SetVersionText, so --product "" is an error and not a way to ask for the default.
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
// Uses SetVersionNumber, unlike the text details above, so the form is checked as the option is
// read.
constexpr OptionSpec FILE_VERSION_OPTION = {"", "--file-version", "X.Y.Z.W",
                                            "the file version of its version details\n"
                                            "(default: the product version)",
                                            SetVersionNumber<&authoring::VersionDetails::file_version>};
constexpr OptionSpec PRODUCT_VERSION_OPTION = {
    "", "--product-version", "X.Y.Z.W",
    "the product version of its version details\n(default: the file version)",
    SetVersionNumber<&authoring::VersionDetails::product_version>};
// pack's and make's -j share the setter and the range and differ only in their help, because make
// also prepares pictures in parallel.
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
     SetText<&authoring::InstallerRequest::output>},
    {"", "--title", "TITLE", "the title the installer shows, at most 32 bytes", SetTitle},
    {"", "--first-number", "N", "the number of the first FILE, 0 to 65535 (default 1)",
     SetFirstNumber},
    {"", "--store", nullptr, "no compression: the quickest, the largest",
     SetMethod<authoring::Method::Store>},
    {"", "--fast", nullptr, "lazy parse: about 2.5 times as fast as the default,\nabout 2% larger",
     SetMethod<authoring::Method::Fast>},
    {"", "--best", nullptr, "the same as the default: no deeper search gains\n"
                            "more than 0.04% in this format", SetMethod<authoring::Method::Best>},
    {"", "--stub", "FILE", "the installer stub to use instead of the built-in one",
     SetText<&authoring::InstallerRequest::stub_path>},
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

// The setters that write through p.make belong in this table only, since RunMake is what points it
// at a request. There is no --first-number and no --stub here: make keeps the request's own first
// number and takes the built-in stub. The ranges and defaults in the help are plain text and have
// to be kept in step with the setters and with the request's defaults.
const OptionSpec MAKE_OPTIONS[] = {
    {"-o", "--output", "FILE", "the installer to write (replaced when it exists);\n"
                               "'-' writes it to standard output",
     SetText<&authoring::InstallerRequest::output>},
    {"", "--title", "TITLE", "the title the installer and the slideshow show,\n"
                             "at most 32 bytes",
     SetTitle},
    {"", "--seconds", "N", "seconds each picture is shown, 1 to 3600 (default 6)", SetSeconds},
    {"", "--shuffle", nullptr, "a new order each round, not the order given",
     SetFlag<&authoring::MakeRequest::shuffle>},
    {"", "--fit", nullptr, "the whole picture, as large as the screen allows\n(the default)",
     SetFit<slideshow::FIT_FIT>},
    {"", "--fill", nullptr, "the whole screen, the picture's overflow cut off",
     SetFit<slideshow::FIT_FILL>},
    {"", "--centre", nullptr, "the picture at its own size, centred", SetFit<slideshow::FIT_CENTRE>},
    {"", "--fade", nullptr, "fade from one picture to the next (default: a cut)",
     SetFlag<&authoring::MakeRequest::fade>},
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
     SetText<&authoring::MakeRequest::captions_file>},
    {"", "--captions-from", "name|date", "each picture the captions file leaves without\n"
                                         "one takes its file name, without folder or\n"
                                         "extension, or the day its JPEG's Exif says it\n"
                                         "was taken, shown in the user's long date format",
     SetCaptionsFrom},
    {"", "--music", "FILE", "a WAV, MIDI or MP3 file the full-screen show plays\n"
                            "over and over (told by its content)",
     SetText<&authoring::MakeRequest::music>},
    {"", "--show", "FILE.show", "the pictures, captions and settings of a slideshow\n"
                                "file (the maker's), in place of the pictures given",
     SetText<&authoring::MakeRequest::show>},
    {"", "--max-size", "WxH", "larger pictures are scaled down to fit (default\n"
                              "1920x1200; each side 16 to 4096)",
     SetMaxSize},
    {"", "--quality", "N", "the JPEG quality of the pictures make scales, turns\n"
                           "or re-encodes, 1 to 100 (default 90)",
     SetQuality},
    {"", "--preview", "DIR", "write DIR/contact-sheet.png instead of an installer",
     SetText<&authoring::MakeRequest::preview>},
    {"", "--skip-bad", nullptr, "leave out, with a warning each, the pictures that\n"
                                "cannot be used, and make it of the rest",
     SetFlag<&authoring::MakeRequest::skip_bad>},
    ICON_OPTION, PRODUCT_OPTION, COMPANY_OPTION, DESCRIPTION_OPTION, COPYRIGHT_OPTION,
    FILE_VERSION_OPTION, PRODUCT_VERSION_OPTION,
    {"", "--store", nullptr, "no compression: the quickest, the largest",
     SetMethod<authoring::Method::Store>},
    {"", "--fast", nullptr, "lazy parse: faster than the default, a little larger",
     SetMethod<authoring::Method::Fast>},
    {"", "--best", nullptr, "the same as the default",
     SetMethod<authoring::Method::Best>},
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

// --password-file and --timestamp are about the signing.
int CheckSigningOptions(Parse& p, const authoring::SigningRequest& signing) {
    // Each option is refused without the one it depends on, so that it is not silently ignored:
    // the timeout needs --timestamp, which in turn needs --sign. The first two are judged by their
    // text, the timeout by its flag because its number is never empty.
    if (signing.pkcs12.empty() && !signing.password_file.empty())
        return Usage(p, "--password-file is for --sign");
    if (signing.pkcs12.empty() && !signing.timestamp_url.empty())
        return Usage(p, "--timestamp is for --sign");
    if (signing.timestamp_url.empty() && p.timestamp_timeout_given)
        return Usage(p, "--timestamp-timeout is for --timestamp");
    return GO_ON;
}

// Runs after the whole command line is read, since these rules join options that may come in any
// order. The first rule broken is the one reported. The request's inputs are filled only when all
// of them hold.
int FinishPack(Parse& p, authoring::PackRequest& request,
               const std::vector<std::string>& arguments) {
    if (request.output.empty()) return Usage(p, "-o OUT.exe is required");
    // The message has already been given by Usage inside the check, so only the status is passed
    // on here.
    if (CheckSigningOptions(p, request.signing) != GO_ON) return EXIT_USAGE;
    // As compressors do: an installer's bytes are no text for a terminal.
    if (request.output == sys::STANDARD_STREAM && sys::IsTerminal(stdout))
        return Usage(p, "standard output is a terminal; redirect it, or give -o OUT.exe");
    if (!p.title_given) return Usage(p, "--title is required");
    // Only the saver is required. The data file and the numbered files behind it are optional, and
    // what each argument is follows from its position alone.
    if (arguments.empty()) return Usage(p, "the screen saver file is missing");
    // Kept in the order given, as the first is the saver, the second the data file and the rest
    // are numbered in turn.
    request.inputs = arguments;
    return GO_ON;
}

// As FinishPack, but with three ways to go: an installer from pictures, a preview, or a slideshow
// file given by --show. The preview and the installer exclude each other's options, and --show
// brings its own pictures and title.
int FinishMake(Parse& p, authoring::MakeRequest& request,
               const std::vector<std::string>& arguments) {
    if (CheckSigningOptions(p, request.signing) != GO_ON) return EXIT_USAGE;
    // Looked at before the clash with -o, so --preview with both --sign and -o is told about
    // --sign first.
    if (!request.preview.empty() && !request.signing.pkcs12.empty())
        return Usage(p, "--preview writes no installer to sign; give --sign or --preview, not both");
    if (!request.preview.empty()) {
        if (!request.output.empty())
            return Usage(p, "--preview writes no installer; give -o or --preview, not both");
    } else {
        // Output, terminal and title matter only when an installer is written, so the preview
        // skips all three.
        if (request.output.empty()) return Usage(p, "-o OUT.exe (or --preview DIR) is required");
        if (request.output == sys::STANDARD_STREAM && sys::IsTerminal(stdout))
            return Usage(p, "standard output is a terminal; redirect it, or give -o OUT.exe");
        // With --show the title comes from that file, and giving one as well is refused below.
        if (!p.title_given && request.show.empty()) return Usage(p, "--title is required");
    }
    // Returns before the check for pictures, as there must be none on the command line here;
    // request.pictures stays empty and the operation has only the path in request.show to go by.
    if (!request.show.empty()) {
        if (!arguments.empty() || p.title_given || !request.captions_file.empty())
            return Usage(p, "--show gives the pictures, the title and the captions; give no "
                            "pictures, --title or --captions with it");
        return GO_ON;
    }
    if (arguments.empty()) return Usage(p, "give the pictures, or folders of them");
    request.pictures = arguments;
    return GO_ON;
}

// pack and make: the request the command line gives, with the built-in
// stub (and saver) unless told otherwise, then the operation.
int RunPack(Parse& p, const std::vector<std::string>& args, size_t first) {
    authoring::PackRequest request;
    // Filled in before the options are read. --stub does not replace these bytes: it sets
    // stub_path, a field of its own, so both can be present in the request.
    authoring::EmbeddedStub(&request.stub, &request.stub_size);
    // The setters write through these pointers, so they have to be set before TakeArguments runs.
    // They point at a local and are good only until this function returns.
    p.installer = &request;
    p.place = &request.place;
    std::vector<std::string> arguments;
    int status = TakeArguments(p, args, first, &arguments);
    // The rules across options are checked only when each option was good by itself. Any status
    // but GO_ON ends the command without the operation being started.
    if (status == GO_ON) status = FinishPack(p, request, arguments);
    return status != GO_ON ? status : ExitStatus(authoring::Pack(request));
}

int RunMake(Parse& p, const std::vector<std::string>& args, size_t first) {
    authoring::MakeRequest request;
    authoring::EmbeddedStub(&request.stub, &request.stub_size);
    // Make brings its own saver, where pack takes one as its first argument.
    authoring::EmbeddedSaver(&request.saver, &request.saver_size);
    // installer and make point at the same request, seen once as what pack and make have in common
    // and once as make's own. That lets SetTitle or SetJobs serve both commands, while SetSeconds
    // and its like reach the rest.
    p.installer = &request;
    p.make = &request;
    p.place = &request.place;
    std::vector<std::string> arguments;
    int status = TakeArguments(p, args, first, &arguments);
    // As in RunPack, this is reached only with good options, and authoring::Make only when
    // FinishMake agrees as well.
    if (status == GO_ON) status = FinishMake(p, request, arguments);
    return status != GO_ON ? status : ExitStatus(authoring::Make(request));
}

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

}  // namespace

// In order: the name, the one-line summary, the usage, what the command does, its notes, the
// option table and the function to run. The help is one literal joined from its pieces, so
// DATA_DIRECTORY_PATH and the two note macros must be string literals themselves. The usage is
// written by hand: an option added to PACK_OPTIONS does not appear in it.
const Command PACK_COMMAND = {"pack", "make an installer from a screen saver and its data files",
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
     TableOf(PACK_OPTIONS), RunPack};
// Laid out as PACK_COMMAND. Usage and notes are again plain text beside MAKE_OPTIONS, and the
// limits they quote, such as 127 bytes for a caption and 1024 x 768 for the preview's screen, are
// copies of constants kept elsewhere, to be changed along with them. SIGNING_NOTE is shared, so
// both commands say the same of --sign, while the rules for OUT are left to pack's help.
const Command MAKE_COMMAND = {"make", "make a slideshow screen saver's installer from pictures",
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
     TableOf(MAKE_OPTIONS), RunMake};

}  // namespace cli
