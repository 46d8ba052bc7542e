// The command line's machinery: each command's table of options, read
// into the command's own struct (a request of authoring/, or the options
// of a reading command, cli.h) by setters the rows name, and the help the
// same rows print. The commands' tables are in make_commands.cpp (pack,
// make) and read_commands.cpp (list, extract, check, scan, catalog);
// main.cpp holds the options of every command and the list of commands.
#pragma once

#include "cli/cli.h"
#include "authoring/make.h"
#include "authoring/pack.h"
#include "authoring/resource_writer.h"
#include "reading/windows_names.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct Command;

// How far the command line has been read, and the struct of the command
// read, by its parts: each setter fills the part its field belongs to.
struct Parse {
    const Command* command = nullptr; // none until the command name is read
    authoring::InstallerRequest* installer = nullptr; // pack's and make's
    authoring::MakeRequest* make = nullptr;
    reading::InstallPlace* place = nullptr;  // the commands' with --windir or --codepage
    InstallerOptions* installers = nullptr;  // list's, check's and extract's
    ExtractOptions* extract = nullptr;
    ScanOptions* scan = nullptr;
    CatalogOptions* catalog = nullptr;
    // Options whose combinations the command checks once all are read.
    bool title_given = false;
    bool method_given = false;
    bool fit_given = false;
    bool timestamp_timeout_given = false;
};

// The part of `p` a field of class T belongs to; never null once the
// command that has such a field is read.
template <typename T> T& Target(Parse& p);
template <> inline authoring::InstallerRequest& Target(Parse& p) { return *p.installer; }
template <> inline authoring::MakeRequest& Target(Parse& p) { return *p.make; }
template <> inline reading::InstallPlace& Target(Parse& p) { return *p.place; }
template <> inline authoring::VersionDetails& Target(Parse& p) { return p.installer->version; }
template <> inline authoring::SigningRequest& Target(Parse& p) { return p.installer->signing; }
template <> inline InstallerOptions& Target(Parse& p) { return *p.installers; }
template <> inline ExtractOptions& Target(Parse& p) { return *p.extract; }
template <> inline ScanOptions& Target(Parse& p) { return *p.scan; }
template <> inline CatalogOptions& Target(Parse& p) { return *p.catalog; }

// The class a pointer to member belongs to.
template <typename M> struct MemberOf;
template <typename C, typename T> struct MemberOf<T C::*> {
    using Class = C;
};
template <auto FIELD> auto& FieldOf(Parse& p) {
    return Target<typename MemberOf<decltype(FIELD)>::Class>(p).*FIELD;
}

// What a setter returns to have the next argument read; else the exit status.
constexpr int GO_ON = -1;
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
    // Reads the arguments from args[first] on into the command's own
    // struct (TakeArguments), checks what they combine to and runs the
    // command: the exit status.
    int (*run)(Parse& p, const std::vector<std::string>& args, size_t first);
};

// The exit status of an operation's status: 0, 1, or 2 for a request
// that cannot be met, as for a usage error.
int ExitStatus(authoring::Status status);

// "vorelta COMMAND: TEXT" and where the help is, on standard error: EXIT_USAGE.
int Usage(const Parse& p, const std::string& text);

// A decimal number of at most 10 digits, no more than `max`.
bool ParseNumber(const std::string& text, uint64_t max, uint32_t* value);

// An argument that is an option: '-' alone names standard input or
// output, and from "--" on nothing is one.
bool IsOption(const std::string& arg);

// The options and arguments from args[first] on: each option taken by
// the command's table or the common options, the rest in `positional`;
// "--" ends the options. GO_ON, or the exit status of an option that ends
// the run (a usage error, --help).
int TakeArguments(Parse& p, const std::vector<std::string>& args, size_t first,
                  std::vector<std::string>* positional);

// The option at args[*i], found in `tables`, given its value after '=' or
// as the next argument (then *i moves past it). GO_ON or the exit status.
int TakeOption(Parse& p, const std::vector<std::string>& args, size_t* i,
               std::initializer_list<OptionTable> tables);

// The help texts: "  LEFT  RIGHT" lines with every RIGHT in one column,
// the options of `tables` so, what each exit status means, and a
// command's whole help.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows);
std::string OptionLines(std::initializer_list<OptionTable> tables);
std::string ExitStatusLines();
std::string CommandHelp(const Command& command);

// main.cpp's: the options of every command, and the tool's help.
OptionTable CommonOptions();
std::string ToolHelp();

// --help: the command's help, or the tool's before a command; ends the run.
int PrintHelp(Parse& p, const std::string&);

// Setters of a field, named by its pointer to member.
template <auto FIELD>
int SetText(Parse& p, const std::string& v) {
    FieldOf<FIELD>(p) = v;
    return GO_ON;
}

template <auto FLAG>
int SetFlag(Parse& p, const std::string&) {
    FieldOf<FLAG>(p) = true;
    return GO_ON;
}

template <auto LIST>
int AddText(Parse& p, const std::string& v) {
    FieldOf<LIST>(p).push_back(v);
    return GO_ON;
}

// --codepage: the code page and how it was typed, for messages.
int SetCodePage(Parse& p, const std::string& v);

// pack's, make's and check's: where the installed paths must fit.
constexpr OptionSpec TARGET_WINDIR_OPTION = {
    "", "--windir", "DIR", "the target's Windows directory, which the installed\n"
                           "paths must fit under (default C:\\WINDOWS)",
    SetText<&reading::InstallPlace::windows_dir>};

// The commands, each in the file of its kind.
extern const Command PACK_COMMAND, MAKE_COMMAND;
extern const Command LIST_COMMAND, EXTRACT_COMMAND, CHECK_COMMAND, SCAN_COMMAND, CATALOG_COMMAND;

}  // namespace cli
