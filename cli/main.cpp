// vorelta: the command line, parsed into Options, then one command.
#include "cli/cli.h"
#include "cli/embedded_stub.h"
#include "cli/report.h"
#include "cli/targets.h"
#include "package/names.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cli::EXIT_OK;
using cli::EXIT_USAGE;
using cli::Options;

const char TOOL_HELP[] =
    "usage: vorelta [-q | -v] COMMAND [OPTION...] ARGUMENT...\n"
    "\n"
    "Makes, lists, extracts and checks self-installing screen savers for Windows.\n"
    "\n"
    "commands:\n"
    "  pack     make an installer from a screen saver and its data files\n"
    "  list     show what an installer would install, and where\n"
    "  extract  write an installer's files without running it\n"
    "  check    verify an installer and report every anomaly\n"
    "\n"
    "options:\n"
    "  -q, --quiet    only errors on standard error\n"
    "  -v, --verbose  more detail on standard error\n"
    "  -h, --help     this text; 'vorelta COMMAND --help' for a command\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 success, 1 bad input or failure, 2 usage error.\n";

const char PACK_HELP[] =
    "usage: vorelta pack -o OUT.exe --title TITLE [--first-number N]\n"
    "                    [--store | --fast | --best] [--stub FILE] SAVER [DATA [FILE...]]\n"
    "\n"
    "Makes the installer OUT.exe. SAVER becomes <Windows>\\<OUT>.SCR (the output's\n"
    "base name upper-cased), DATA becomes <OUT>.DAT and each FILE becomes FILEnnnn\n"
    "with its own extension, both in <Windows>\\" DATA_DIRECTORY_PATH "\\<OUT>.\n"
    "\n"
    "  -o, --output FILE     the installer to write (replaced when it exists)\n"
    "  --title TITLE         the title the installer shows, at most 32 bytes\n"
    "  --first-number N      the number of the first FILE, 0 to 65535 (default 1)\n"
    "  --store               store every entry as it is\n"
    "  --fast                compress with the faster, greedy parse\n"
    "  --best                compress as small as the encoder can\n"
    "  --stub FILE           the installer stub to use instead of the built-in one\n"
    "\n"
    "By default each entry is compressed, and stored when that is not smaller.\n"
    "The same inputs and options always give the same bytes. Inputs may not be\n"
    "empty; extensions hold at most 4 characters with their dot.\n";

const char LIST_HELP[] =
    "usage: vorelta list [--json] [--windir DIR] [--codepage CP] [--name BASE] INSTALLER\n"
    "\n"
    "Shows the title, each entry with the path the installer writes it to, its\n"
    "offset, sizes, method and ratio, the directories made, the system.ini value\n"
    "set and the total the installer's confirmation shows.\n"
    "\n"
    "  --json          one JSON document (with \"schema_version\") on standard output\n"
    "  --windir DIR    the Windows directory to show (default C:\\WINDOWS)\n"
    "  --codepage CP   the package's code page: 1252 (default), 437, 850 or latin1\n"
    "  --name BASE     the installer base name (default: from the file name)\n";

const char EXTRACT_HELP[] =
    "usage: vorelta extract [-d DIR] [--name BASE] [--entry N]... [--stdout] [--force]\n"
    "                       [-t | --test] INSTALLER\n"
    "\n"
    "Writes the entries as the installer names them, relative to the Windows\n"
    "directory: DIR/<BASE>.SCR and DIR/" DATA_COMPANY_DIRECTORY "/" DATA_PRODUCT_DIRECTORY
    "/<base>/... Nothing is\n"
    "written outside DIR: unsafe extensions are made safe and reported.\n"
    "\n"
    "  -d, --directory DIR  where to write (default: the current directory)\n"
    "  --name BASE          the installer base name (default: from the file name)\n"
    "  --entry N            only entry N (counted from 0); may be repeated\n"
    "  --stdout             write the entries' bytes to standard output\n"
    "  --force              overwrite existing files, and write entries that look\n"
    "                       damaged or hostile the way the installer would\n"
    "  -t, --test           decode everything and write nothing\n"
    "  --codepage CP        the package's code page for messages (default 1252)\n";

const char CHECK_HELP[] =
    "usage: vorelta check [--name BASE] [--codepage CP] INSTALLER\n"
    "\n"
    "Follows the walk to the package and the entry table, decodes every entry and\n"
    "reports each anomaly with its offset: a missing .rsrc, a walk outside the\n"
    "file, a table without terminator, entries outside the file, cut short,\n"
    "overlapping or not decoding to their size, decompression bombs, a total past\n"
    "4 GiB and trailing bytes. Exit status 1 when there is any.\n";

struct Command {
    const char* name;
    const char* help;
    int (*run)(const Options&);
};

const Command COMMANDS[] = {
    {"pack", PACK_HELP, cli::RunPack},
    {"list", LIST_HELP, cli::RunList},
    {"extract", EXTRACT_HELP, cli::RunExtract},
    {"check", CHECK_HELP, cli::RunCheck},
};

int Usage(const std::string& command, const std::string& text) {
    std::string where = command.empty() ? "vorelta" : "vorelta " + command;
    std::fprintf(stderr, "%s: %s\n(see '%s --help')\n", where.c_str(),
                 cli::EscapeControls(text).c_str(), where.c_str());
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

// The options of one command. Every option that takes a value accepts it
// as the next argument or after '='.
class Parser {
public:
    Parser(const std::string& command, Options* options) : command_(command), o_(*options) {}

    // 0 to go on, or the exit status.
    int Option(const std::string& name, const std::string* value, bool* used_value) {
        *used_value = false;
        auto need = [&](std::string* out) {
            if (!value) return false;
            *out = *value;
            *used_value = true;
            return true;
        };
        std::string v;
        bool pack = command_ == "pack", list = command_ == "list", extract = command_ == "extract";
        bool takes_name = list || extract || command_ == "check";
        if (pack && (name == "-o" || name == "--output")) {
            if (!need(&o_.output)) return Missing(name);
        } else if (pack && name == "--title") {
            if (!need(&o_.title)) return Missing(name);
            o_.title_given = true;
        } else if (pack && name == "--first-number") {
            if (!need(&v)) return Missing(name);
            if (!ParseNumber(v, 65535, &o_.first_number))
                return Usage(command_, "--first-number takes a number from 0 to 65535, not '" + v +
                                           "'");
        } else if (pack && (name == "--store" || name == "--fast" || name == "--best")) {
            if (method_given_) return Usage(command_, "give only one of --store, --fast, --best");
            method_given_ = true;
            o_.method = name == "--store" ? cli::Method::Store
                        : name == "--fast" ? cli::Method::Fast
                                           : cli::Method::Best;
        } else if (pack && name == "--stub") {
            if (!need(&o_.stub_path)) return Missing(name);
        } else if (list && name == "--json") {
            o_.json = true;
        } else if (list && name == "--windir") {
            if (!need(&o_.windows_dir)) return Missing(name);
        } else if (takes_name && name == "--codepage") {
            if (!need(&v)) return Missing(name);
            if (!cli::ParseCodePage(v, &o_.code_page))
                return Usage(command_, "unknown code page '" + v + "' (1252, 437, 850, latin1)");
        } else if (takes_name && name == "--name") {
            if (!need(&o_.name)) return Missing(name);
            if (!cli::IsSafeNamePart(o_.name))
                return Usage(command_, "--name takes a plain file name, not '" + o_.name + "'");
        } else if (extract && (name == "-d" || name == "--directory")) {
            if (!need(&o_.directory)) return Missing(name);
            if (o_.directory.empty()) return Usage(command_, "-d takes a directory");
        } else if (extract && name == "--entry") {
            uint32_t index;
            if (!need(&v)) return Missing(name);
            if (!ParseNumber(v, 0xFFFFFFFFu, &index))
                return Usage(command_, "--entry takes an entry number, not '" + v + "'");
            o_.entries.push_back(index);
        } else if (extract && name == "--stdout") {
            o_.to_stdout = true;
        } else if (extract && name == "--force") {
            o_.force = true;
        } else if (extract && (name == "-t" || name == "--test")) {
            o_.test = true;
        } else {
            return Usage(command_, "unknown option '" + name + "'");
        }
        return 0;
    }

    // The positional arguments and the options' combinations.
    int Finish(const std::vector<std::string>& arguments) {
        if (command_ == "pack") {
            if (o_.output.empty()) return Usage(command_, "-o OUT.exe is required");
            if (!o_.title_given) return Usage(command_, "--title is required");
            if (arguments.empty()) return Usage(command_, "the screen saver file is missing");
            o_.inputs = arguments;
            return 0;
        }
        if (arguments.size() != 1)
            return Usage(command_, arguments.empty() ? "the installer is missing"
                                                     : "give one installer");
        o_.installer = arguments[0];
        if (o_.to_stdout && o_.test) return Usage(command_, "--stdout and --test exclude each other");
        return 0;
    }

private:
    int Missing(const std::string& name) { return Usage(command_, name + " needs a value"); }

    std::string command_;
    Options& o_;
    bool method_given_ = false;
};

bool IsVerbosity(const std::string& arg) {
    return arg == "-q" || arg == "--quiet" || arg == "-v" || arg == "--verbose";
}

void ApplyVerbosity(const std::string& arg) {
    cli::SetVerbosity(arg == "-q" || arg == "--quiet" ? cli::Verbosity::Quiet
                                                      : cli::Verbosity::Verbose);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + (argc > 0 ? argc : 1));
    Options options;
    cli::EmbeddedStub(&options.embedded_stub, &options.embedded_stub_size);

    size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            std::fputs(TOOL_HELP, stdout);
            return EXIT_OK;
        }
        if (args[i] == "--version") {
            std::printf("vorelta %s\n", VORELTA_VERSION);
            return EXIT_OK;
        }
        if (!IsVerbosity(args[i])) return Usage(std::string(), "unknown option '" + args[i] + "'");
        ApplyVerbosity(args[i]);
    }
    if (i == args.size()) return Usage(std::string(), "no command given");
    const Command* command = nullptr;
    for (const Command& c : COMMANDS)
        if (args[i] == c.name) command = &c;
    if (!command) return Usage(std::string(), "unknown command '" + args[i] + "'");

    Parser parser(command->name, &options);
    std::vector<std::string> positional;
    bool options_end = false;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(command->help, stdout);
            return EXIT_OK;
        } else if (IsVerbosity(arg)) {
            ApplyVerbosity(arg);
        } else {
            size_t equals = arg.find('=');
            bool inline_value = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
            std::string name = inline_value ? arg.substr(0, equals) : arg;
            std::string value = inline_value ? arg.substr(equals + 1)
                                : i + 1 < args.size() ? args[i + 1] : std::string();
            bool has_value = inline_value || i + 1 < args.size();
            bool used = false;
            if (int status = parser.Option(name, has_value ? &value : nullptr, &used)) return status;
            if (inline_value && !used) return Usage(command->name, name + " takes no value");
            if (used && !inline_value) ++i;
        }
    }
    if (int status = parser.Finish(positional)) return status;
    return command->run(options);
}
