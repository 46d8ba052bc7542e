#include "cli/options.h"

#include "system/codepage.h"
#include "system/terminal.h"
#include "system/text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cli {
namespace {

// The text with each line after the first moved right by `indent` columns.
std::string Indented(const std::string& text, size_t indent) {
    std::string out;
    for (char c : text) out += c == '\n' ? "\n" + std::string(indent, ' ') : std::string(1, c);
    return out;
}

std::string Label(const OptionSpec& option) {
    std::string label = option.short_name;
    if (*option.short_name && *option.long_name) label += ", ";
    label += option.long_name;
    if (option.value) label += std::string(" ") + option.value;
    return label;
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

}  // namespace

bool IsOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

int ExitStatus(authoring::Status status) {
    switch (status) {
    case authoring::OK: return EXIT_OK;
    case authoring::BAD_REQUEST: return EXIT_USAGE;
    default: return EXIT_BAD_INPUT;
    }
}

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

std::string CommandHelp(const Command& command) {
    std::string lead = std::string("usage: vorelta ") + command.name + " ";
    std::string out = lead + Indented(command.usage, lead.size()) + "\n\n";
    out += std::string() + command.about + "\n";
    if (command.options.count) out += "\noptions:\n" + OptionLines({command.options});
    out += "\noptions of every command:\n" + OptionLines({CommonOptions()});
    if (*command.notes) out += std::string("\n") + command.notes + "\n";
    return out + ExitStatusLines();
}

int PrintHelp(Parse& p, const std::string&) {
    sys::PutText(stdout, p.command ? CommandHelp(*p.command) : ToolHelp());
    return EXIT_OK;
}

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

int TakeArguments(Parse& p, const std::vector<std::string>& args, size_t first,
                  std::vector<std::string>* positional) {
    bool options_end = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || !IsOption(arg)) {
            positional->push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else {
            int status = TakeOption(p, args, &i, {p.command->options, CommonOptions()});
            if (status != GO_ON) return status;
        }
    }
    return GO_ON;
}

int SetCodePage(Parse& p, const std::string& v) {
    std::string why;
    if (!sys::ParseCodePage(v, &p.place->page, &why)) return Usage(p, why);
    p.place->page_as_typed = v;
    return GO_ON;
}

}  // namespace cli
