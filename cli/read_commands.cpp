// The commands that read installers, list, extract, check, scan and
// catalog: their options and their help.
#include "cli/options.h"

#include "system/files.h"
#include "system/terminal.h"
#include "system/text.h"
#include "reading/targets.h"
#include "reading/windows_names.h"
#include "package/names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {
namespace {

// Depth 0 is a valid value, the one that looks into no archive, so the result can't double as a
// sign of failure; the return of ParseNumber alone tells a bad value. Like the other setters here,
// this one writes through a pointer in Parse, here p.scan, which Aim must have set before the
// arguments are read. GO_ON lets the command carry on; a status from Usage goes back in its place.
int SetDepth(Parse& p, const std::string& v) {
    uint32_t depth = 0;
    if (!ParseNumber(v, 64, &depth)) return Usage(p, "--depth takes a number from 0 to 64, not '" + v + "'");
    // The limit of 64 passed above keeps the value well inside an int, so the cast loses nothing.
    p.scan->depth = int(depth);
    return GO_ON;
}

// A size in bytes, or with K, M or G after it in units of 1,024 of the one before.
int SetMemberSize(Parse& p, const std::string& v) {
    // Worked on as a copy, because the suffix is cut off below while the error message still
    // quotes v as it was typed.
    std::string digits = v;
    int shift = 0;
    const std::string units = "KMG";
    // An empty value has no last character, so it is kept away from back() and goes on without a
    // suffix. toupper lets 2g pass as 2G.
    size_t unit = digits.empty() ? std::string::npos : units.find(char(std::toupper(digits.back())));
    if (unit != std::string::npos) {
        // The place in "KMG" gives the power of 1,024: K is 0 and shifts by 10, M is 1 and shifts
        // by 20, G is 2 and shifts by 30. The order of the letters in units is therefore part of
        // the calculation.
        shift = 10 * int(unit + 1);
        digits.pop_back();
    }
    uint32_t count = 0;
    // The limit is on the number before the suffix, not on the size it yields, so a size of 4 GiB
    // or more has to be given with a suffix, as 4G is. Zero is refused, with or without one.
    if (!ParseNumber(digits, 0xFFFFFFFFu, &count) || count == 0)
        return Usage(p, "--max-member-size takes a size such as 2G, 512M or 100000, not '" + v + "'");
    // Widened before the shift, since the result may not fit 32 bits: 4G is 4 << 30, or
    // 4294967296. The largest count shifted by 30 stays below 2^62, so the 64-bit value can't
    // overflow. 512M becomes 512 << 20, or 536870912.
    p.scan->max_member_size = uint64_t(count) << shift;
    return GO_ON;
}

// Writes through p.installers, which the extract command points at the base part of its own
// options, so one setter serves list, check and extract. The value must be a single name part, not
// a path.
int SetName(Parse& p, const std::string& v) {
    p.installers->name = v;
    if (!reading::IsPlainNamePart(v)) return Usage(p, "--name takes a plain file name, not '" + v + "'");
    return GO_ON;
}

// FinishExtract takes "." to mean that no -d was given, so "-d ." counts as the default there.
int SetDirectory(Parse& p, const std::string& v) {
    p.extract->directory = v;
    if (v.empty()) return Usage(p, "-d takes a directory");
    return GO_ON;
}

// An empty string in each is how FinishExtract knows that the option was not given. An empty value
// is refused here, since it would otherwise turn the run into a plain extract without a word.
int SetEach(Parse& p, const std::string& v) {
    p.extract->each = v;
    if (v.empty()) return Usage(p, "--each takes a directory");
    return GO_ON;
}

// Each use adds one number, in the order given and with repeats kept. Only the form of the number
// is checked at this point; no installer has been opened yet, so whether it has such an entry
// can't be known.
int AddEntry(Parse& p, const std::string& v) {
    uint32_t index;
    if (!ParseNumber(v, 0xFFFFFFFFu, &index))
        return Usage(p, "--entry takes an entry number, not '" + v + "'");
    p.extract->entries.push_back(index);
    return GO_ON;
}

// One spec shared by the tables of list, extract and check. It can't go into scan's table as it
// is: SetName writes through p.installers, which Aim does not set for ScanOptions.
constexpr OptionSpec NAME_OPTION = {"", "--name", "BASE",
                                "the installer base name (default: from the file name)", SetName};
// Used by extract and check. The tables of list and scan name the same option and setter but carry
// a help text of their own.
constexpr OptionSpec MESSAGE_CODE_PAGE_OPTION = {
    "", "--codepage", "CP", "the package's code page for messages (default 1252)", SetCodePage};

// The setters are templates on a member pointer, so each row is tied at compile time to the struct
// it fills. A row added here may only use a struct that Aim sets for InstallerOptions: the options
// themselves or their place.
const OptionSpec LIST_OPTIONS[] = {
    {"", "--json", nullptr, "one JSON document (with \"schema_version\") on standard output",
     SetFlag<&InstallerOptions::json>},
    {"", "--windir", "DIR", "the Windows directory to show (default C:\\WINDOWS)",
     SetText<&reading::InstallPlace::windows_dir>},
    {"", "--codepage", "CP",
     "the package's code page: 1252 (default), 874, 1250 to 1258,\n437, 850, 866 or latin1",
     SetCodePage},
    NAME_OPTION,
};

// Rows for ExtractOptions members stand beside NAME_OPTION, which fills the InstallerOptions part
// of the same object. Which of these options go together is not settled here but in FinishExtract,
// once the whole command line is known.
const OptionSpec EXTRACT_OPTIONS[] = {
    {"-d", "--directory", "DIR", "where to write (default: the current directory)", SetDirectory},
    NAME_OPTION,
    {"", "--entry", "N", "only entry N (counted from 0); may be repeated", AddEntry},
    {"", "--stdout", nullptr, "write the entries' bytes to standard output",
     SetFlag<&ExtractOptions::to_stdout>},
    {"", "--force", nullptr,
     "overwrite existing files, and write entries that look\n"
     "damaged or hostile the way the installer would",
     SetFlag<&ExtractOptions::force>},
    {"-t", "--test", nullptr, "decode everything and write nothing", SetFlag<&ExtractOptions::test>},
    {"", "--each", "DIR", "extract every INSTALLER given, each into DIR/<base>/", SetEach},
    MESSAGE_CODE_PAGE_OPTION,
};

// Fills the same struct as list's table, so both commands share FinishInstallers and differ in the
// function run at the end.
const OptionSpec CHECK_OPTIONS[] = {
    {"", "--json", nullptr, "one JSON document (with \"schema_version\") on standard output",
     SetFlag<&InstallerOptions::json>},
    NAME_OPTION,
    MESSAGE_CODE_PAGE_OPTION,
    TARGET_WINDIR_OPTION,
};

// --json sets ScanOptions' own flag, not the one list and check use. The defaults named in these
// texts, such as 4 for --depth and 2G for --max-member-size, are only words here; a change to the
// values themselves has to be made in the text as well.
const OptionSpec SCAN_OPTIONS[] = {
    {"", "--json", nullptr, "a JSON object (with \"schema_version\") on a line\n"
                            "for each installer instead",
     SetFlag<&ScanOptions::json>},
    {"", "--all", nullptr, "a line for every file, not only for installers",
     SetFlag<&ScanOptions::all>},
    {"", "--verify", nullptr, "verify the integrity record and decode every entry,\n"
                              "as check does",
     SetFlag<&ScanOptions::verify>},
    {"", "--follow", nullptr, "follow links inside the folders (default: pass over)",
     SetFlag<&ScanOptions::follow>},
    {"", "--include", "GLOB", "only files whose name matches GLOB; may be repeated",
     AddText<&ScanOptions::include>},
    {"", "--exclude", "GLOB", "no file or folder whose name matches GLOB; may be\nrepeated",
     AddText<&ScanOptions::exclude>},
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
     SetText<&ScanOptions::catalog>},
    {"", "--files-from", "FILE", "scan the paths FILE names, one a line, too;\n"
                                 "'-' reads them from standard input",
     SetText<&ScanOptions::files_from>},
    {"-0", "--null", nullptr, "the names of --files-from end with a NUL byte, not\n"
                              "a line feed",
     SetFlag<&ScanOptions::files_from_nul>},
};

// list, check and extract -t take several installers, as gzip -t does;
// extract writing takes one, or several with --each.
int TakeInstallers(Parse& p, InstallerOptions& o, const std::vector<std::string>& arguments,
                   bool writes) {
    // The checks run before anything is stored, so o.installers is filled only when the whole list
    // is accepted.
    if (arguments.empty()) return Usage(p, "the installer is missing");
    // writes comes from the caller: list and check pass false and take any number, extract passes
    // true unless -t is given.
    if (arguments.size() > 1 && writes)
        return Usage(p, "give one installer to extract, or --each DIR for several");
    // A second '-' would find the stream already read to its end, so "list - A.EXE -" is refused
    // as a whole.
    if (std::count(arguments.begin(), arguments.end(), sys::STANDARD_STREAM) > 1)
        return Usage(p, "standard input can be read once; give '-' once");
    // Without this a bare '-' typed at a prompt would sit waiting for keyboard input. The terminal
    // is asked about only when '-' is really among the arguments, so naming files from an
    // interactive shell is unaffected.
    if (std::count(arguments.begin(), arguments.end(), sys::STANDARD_STREAM) == 1 &&
        sys::IsTerminal(stdin))
        return Usage(p, "standard input is a terminal; redirect it from the installer");
    o.installers = arguments;
    return GO_ON;
}

// The last step before RunList and RunCheck. Neither writes installed files, so several installers
// are allowed.
int FinishInstallers(Parse& p, InstallerOptions& o, const std::vector<std::string>& arguments) {
    return TakeInstallers(p, o, arguments, false);
}

// Splits extract into two modes by whether --each was given. Without it, the rules shared with
// list and check apply through TakeInstallers; with it, this function does its own checks and
// never calls TakeInstallers.
int FinishExtract(Parse& p, ExtractOptions& o, const std::vector<std::string>& arguments) {
    if (o.each.empty()) {
        // The clash is told only when there is an installer. With none, "extract -t --stdout"
        // falls through to TakeInstallers and is told that the installer is missing.
        if (!arguments.empty() && o.to_stdout && o.test)
            return Usage(p, "--stdout and --test exclude each other");
        // Only -t lifts the limit of one installer. --stdout still counts as writing, so "extract
        // --stdout A.EXE B.EXE" is refused while "extract -t A.EXE B.EXE" passes.
        return TakeInstallers(p, o, arguments, !o.test);
    }
    // Each option is recognised by its value having left the default, since no separate record of
    // what was given is kept. --test, --force and --codepage are not in the condition and so
    // combine with --each.
    if (o.directory != "." || !o.name.empty() || !o.entries.empty() || o.to_stdout)
        return Usage(p, "--each names each directory itself: give no -d, --name, --entry or --stdout");
    if (arguments.empty()) return Usage(p, "give the installers");
    // One '-' anywhere in the list refuses the whole run, before any installer is extracted.
    for (const std::string& installer : arguments)
        if (installer == sys::STANDARD_STREAM)
            return Usage(p, "--each takes files, not standard input");
    o.installers = arguments;
    return GO_ON;
}

// Paths may come from the command line, from --files-from or from both; at least one source is
// needed. The list file is not opened here, so its paths are not checked by this function.
int FinishScan(Parse& p, ScanOptions& o, const std::vector<std::string>& arguments) {
    if (arguments.empty() && o.files_from.empty())
        return Usage(p, "give the files and folders to scan");
    // The NUL flag only says how the names in the list file end, so it has no meaning without one.
    if (o.files_from_nul && o.files_from.empty()) return Usage(p, "-0 is for --files-from");
    for (const std::string& path : arguments)
        if (path.empty()) return Usage(p, "an empty path names nothing");
    o.paths = arguments;
    return GO_ON;
}

int FinishCatalog(Parse& p, CatalogOptions& o, const std::vector<std::string>& arguments) {
    // Three is the least that works: import, the catalogue and one file. The size is tested first,
    // so arguments[0] is never read from an empty list.
    if (arguments.size() < 3 || arguments[0] != "import")
        return Usage(p, "give import, the catalogue and the JSON Lines files");
    o.catalog = arguments[1];
    // Skips import and the catalogue and keeps the files in the order given, which matters because
    // the first line for a file is the one that counts.
    o.files.assign(arguments.begin() + 2, arguments.end());
    return GO_ON;
}

// Each command's options made the target of the setters.
void Aim(Parse& p, InstallerOptions* o) {
    // Both pointers lead into the same object: place is a member of the options, so the setters
    // for the Windows directory and those for the other options fill one struct.
    p.installers = o;
    p.place = &o->place;
}
void Aim(Parse& p, ExtractOptions* o) {
    // The cast picks the overload for the base struct. Without it the call would match this very
    // function and recurse without end. Afterwards p.installers and p.extract point at the same
    // object, so a name stored by SetName is the one FinishExtract tests.
    Aim(p, static_cast<InstallerOptions*>(o));
    p.extract = o;
}
void Aim(Parse& p, ScanOptions* o) {
    // p.installers is left alone, as scan has no such options; p.place is set because the code
    // page belongs to the place.
    p.scan = o;
    p.place = &o->place;
}
// catalog has no option table, so no setter needs a place here.
void Aim(Parse& p, CatalogOptions* o) { p.catalog = o; }

// A reading command: its options read into its own struct, checked, run.
template <typename T, int (*FINISH)(Parse&, T&, const std::vector<std::string>&),
          int (*RUN)(const T&)>
int RunReading(Parse& p, const std::vector<std::string>& args, size_t first) {
    // Lives only for this call, while p belongs to the caller. The pointers Aim puts into p must
    // not be used after this function returns.
    T options;
    // Must come before TakeArguments, whose setters write through these pointers.
    Aim(p, &options);
    std::vector<std::string> arguments;
    int status = TakeArguments(p, args, first, &arguments);
    // Runs after all arguments are read, so the checks of options against each other do not depend
    // on their order on the command line.
    if (status == GO_ON) status = FINISH(p, options, arguments);
    // RUN sees only options that passed every step, and as const. Any other status is handed back
    // as it is and nothing is run.
    return status != GO_ON ? status : RUN(options);
}

// Where list, extract and check read standard input; the base name is
// cli::STANDARD_INPUT_BASE.
constexpr char STANDARD_INPUT_NOTE[] =
    "INSTALLER '-' is standard input, read to its end first (into a temporary\n"
    "file, at most 6 GiB: no installer reaches further); the names of what it\n"
    "installs then follow the base name \"stdin\" unless --name gives one. A pipe\n"
    "from <(...) is read the same way; a FIFO, a device or a socket named as\n"
    "INSTALLER is refused at once, never waited on.";

// list's and check's: the same rules on an installer that exists.
#define INSTALLER_NAME_NOTE                                                                  \
    "A file name (or --name) the target Windows cannot make the installed names of\n"     \
    "is warned of, by pack's rules (see 'vorelta help pack'); the status stays."

}  // namespace

// INSTALLER_NAME_NOTE is a macro because it is joined to the literal before it at compile time,
// which a char array such as STANDARD_INPUT_NOTE can't be. RunReading with its three arguments
// fixed is a plain function, so commands with different option structs fit the same Command type.
const Command LIST_COMMAND = {"list", "show what an installer would install, and where",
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
     STANDARD_INPUT_NOTE, TableOf(LIST_OPTIONS), RunReading<InstallerOptions, FinishInstallers, RunList>};
// The lines of the usage text follow the branches of FinishExtract: one installer written, several
// with -t, and --each. A change to what may be combined there has to be made here too.
const Command EXTRACT_COMMAND = {"extract", "write an installer's files without running it",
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
     STANDARD_INPUT_NOTE, TableOf(EXTRACT_OPTIONS), RunReading<ExtractOptions, FinishExtract, RunExtract>};
// The usage text names --windir, which comes from TARGET_WINDIR_OPTION in the table, not from a
// row of its own as in list's.
const Command CHECK_COMMAND = {"check", "verify an installer and report every anomaly",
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
     STANDARD_INPUT_NOTE, TableOf(CHECK_OPTIONS), RunReading<InstallerOptions, FinishInstallers, RunCheck>};
// PATH is shown as optional because --files-from can stand in for it; FinishScan refuses a run
// that has neither.
const Command SCAN_COMMAND = {"scan", "find installers among many files and folders, without running them",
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
     TableOf(SCAN_OPTIONS), RunReading<ScanOptions, FinishScan, RunScan>};
// The empty table is written out, since C++ has no array of length zero to pass to TableOf.
const Command CATALOG_COMMAND = {"catalog", "merge the JSON lines of scan runs into a scan catalogue",
     "import CATALOG.db FILE.jsonl...",
     "Adds the lines 'vorelta scan --json --all' wrote, on this machine or on\n"
     "others, to the SQLite catalogue 'scan --catalog' keeps, to the same rows one\n"
     "run over everything gives: a file's rows are replaced by the first line of\n"
     "it in the files given. '-' reads standard input. Files the runs did not see\n"
     "are not marked gone: only a scan run tells that.",
     "The status is 1 when a line is no line of scan's (each told, the others\n"
     "imported) or a file cannot be read.",
     OptionTable{nullptr, 0}, RunReading<CatalogOptions, FinishCatalog, RunCatalog>};
}  // namespace cli
