// vorelta: the command line, read through each command's table of options
// (options.h) into that command's own struct, then that command. The same
// tables print the help.
#include "cli/options.h"

#include "cli/console.h"
#include "system/arguments.h"
#include "system/messages.h"
#include "system/terminal.h"
#include "system/text.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {
namespace {

template <Verbosity VERBOSITY>
int SetVerbosity(Parse&, const std::string&) {
    cli::SetVerbosity(VERBOSITY);
    return GO_ON;
}

int PrintVersion(Parse&, const std::string&) {
    sys::PutText(stdout, "vorelta " VORELTA_VERSION "\n");
    return EXIT_OK;
}

// Taken before the command and after it alike.
const OptionSpec COMMON_OPTIONS[] = {
    {"-q", "--quiet", nullptr, "only errors on standard error",
     SetVerbosity<Verbosity::Quiet>},
    {"-v", "--verbose", nullptr, "more detail on standard error",
     SetVerbosity<Verbosity::Verbose>},
    {"-h", "--help", nullptr, "this text; 'vorelta help COMMAND' for a command", PrintHelp},
    {"", "--version", nullptr, "the version", PrintVersion},
};

int RunHelp(Parse& p, const std::vector<std::string>& args, size_t first);

const Command HELP_COMMAND = {
    "help", "this text, or a command's: the same as 'vorelta COMMAND --help'", "[COMMAND]",
    "Prints the help of the tool, or of COMMAND.", "", OptionTable{nullptr, 0}, RunHelp};

const Command* const COMMANDS[] = {&PACK_COMMAND,  &MAKE_COMMAND,    &LIST_COMMAND,
                                   &EXTRACT_COMMAND, &CHECK_COMMAND, &SCAN_COMMAND,
                                   &CATALOG_COMMAND, &HELP_COMMAND};

const Command* FindCommand(const std::string& name) {
    for (const Command* c : COMMANDS)
        if (name == c->name) return c;
    return nullptr;
}

int UnknownCommand(Parse& p, const std::string& name) {
    std::vector<std::string> names;
    for (const Command* c : COMMANDS) names.push_back(c->name);
    std::string nearest = sys::NearestName(name, names);
    // The tool's help lists the commands, whichever command asked.
    p.command = nullptr;
    return Usage(p, "unknown command '" + name + "'" +
                        (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?"));
}

int RunHelp(Parse& p, const std::vector<std::string>& args, size_t first) {
    std::vector<std::string> arguments;
    int status = TakeArguments(p, args, first, &arguments);
    if (status != GO_ON) return status;
    if (arguments.size() > 1) return Usage(p, "give one command");
    const Command* command = arguments.empty() ? nullptr : FindCommand(arguments[0]);
    if (!arguments.empty() && !command) return UnknownCommand(p, arguments[0]);
    p.command = command;
    return PrintHelp(p, std::string());
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + (argc > 0 ? argc : 1));
    Parse parse;
    size_t i = 0;
    for (; i < args.size() && IsOption(args[i]); ++i) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        int status = TakeOption(parse, args, &i, {CommonOptions()});
        if (status != GO_ON) return status;
    }
    if (i == args.size()) return Usage(parse, "no command given");
    parse.command = FindCommand(args[i]);
    if (!parse.command) return UnknownCommand(parse, args[i]);
    return parse.command->run(parse, args, i + 1);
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

// Defined below the table because TableOf needs the array's size, which is known only here.
OptionTable CommonOptions() { return TableOf(COMMON_OPTIONS); }

std::string ToolHelp() {
    std::vector<std::pair<std::string, std::string>> commands;
    for (const Command* command : COMMANDS) commands.emplace_back(command->name, command->summary);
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

}  // namespace cli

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
        return cli::Run(int(utf8.size()), args.data());
    } catch (const std::bad_alloc&) {
        std::fputs("vorelta: out of memory\n", stderr);
    } catch (const std::length_error&) {
        std::fputs("vorelta: out of memory\n", stderr);
    } catch (const std::exception& e) {
        cli::ReportUnexpected(e.what());
    } catch (...) {
        cli::ReportUnexpected("an exception of unknown type");
    }
    return cli::EXIT_BAD_INPUT;
}
