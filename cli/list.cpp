// vorelta list: what running the installer would do to a system, as text
// for people or as one JSON document for programs.
#include "cli/cli.h"
#include "cli/installer_file.h"
#include "cli/os.h"
#include "cli/report.h"
#include "cli/targets.h"

#include <cinttypes>
#include <cstdio>

namespace cli {
namespace {

// Bumped when a field changes meaning or goes away; new fields may appear.
constexpr int SCHEMA_VERSION = 1;

struct Row {
    const EntryInfo* info;
    EntryTarget target;
};

// Text from this machine (paths, names) for the document: UTF-8 where
// arguments are UTF-8, else in the system's code page like the package.
std::string HostText(const std::string& text, const Options& options) {
    return ArgumentsAreUtf8() ? RepairUtf8(text) : PackageTextToUtf8(text, options.code_page);
}

// The share of the installed size the entry takes in the file.
double Ratio(const EntryInfo& info) {
    uint64_t size = info.installed_size();
    return size ? double(info.entry.stored_size) / double(size) : 1.0;
}

// A target path shows host text (Windows directory, base name) as it
// stands and the extension, package text, through the code page.
std::string PathText(const EntryTarget& target, const Options& options, bool json) {
    std::string prefix = target.windows_path.substr(
        0, target.windows_path.size() - target.extension.size());
    if (json)
        return HostText(prefix, options) + PackageTextToUtf8(target.extension, options.code_page);
    return EscapeControls(prefix) + PackageTextForTerminal(target.extension, options.code_page);
}

std::string Key(const char* name) { return JsonString(name) + ": "; }
std::string Number(uint64_t v) { return std::to_string(v); }

void PrintJson(const InstallerModel& model, const std::vector<Row>& rows, const Options& options,
               const std::string& base) {
    std::string out = "{\n  " + Key("schema_version") + Number(SCHEMA_VERSION) + ",\n";
    out += "  " + Key("file") + JsonString(HostText(model.path, options)) + ",\n";
    out += "  " + Key("file_size") + Number(model.file_size) + ",\n";
    out += "  " + Key("code_page") + JsonString(CodePageName(options.code_page)) + ",\n";
    out += "  " + Key("package_start") +
           (model.located ? Number(model.package_start) : std::string("null")) + ",\n";
    if (model.header_read) {
        out += "  " + Key("title") + JsonString(PackageTextToUtf8(model.title, options.code_page)) +
               ",\n";
        out += "  " + Key("shown_title") +
               JsonString(PackageTextToUtf8(TrimmedTitle(model.title), options.code_page)) + ",\n";
        out += "  " + Key("first_file_number") + Number(model.first_file_number) + ",\n";
    }
    out += "  " + Key("windows_directory") + JsonString(HostText(options.windows_dir, options)) + ",\n";
    out += "  " + Key("base_name") + JsonString(HostText(base, options)) + ",\n";
    out += "  " + Key("table_terminated") + (model.terminated ? "true" : "false") + ",\n";
    out += "  " + Key("entries") + "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const EntryInfo& info = *rows[i].info;
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.4f", Ratio(info));
        out += i ? ",\n    {" : "\n    {";
        out += Key("index") + Number(info.index) + ", ";
        out += Key("path") + JsonString(PathText(rows[i].target, options, true)) + ", ";
        out += Key("offset") + Number(info.entry.offset) + ", ";
        out += Key("stored_size") + Number(info.entry.stored_size) + ", ";
        out += Key("unpacked_size") + Number(info.entry.unpacked_size) + ", ";
        out += Key("installed_size") + Number(info.installed_size()) + ", ";
        out += Key("method") + JsonString(info.compressed() ? "compressed" : "stored") + ", ";
        out += Key("ratio") + ratio + "}";
    }
    out += rows.empty() ? "],\n" : "\n  ],\n";
    out += "  " + Key("directories") + "[";
    if (rows.size() > 1) {
        std::vector<std::string> dirs = DataDirectories(options.windows_dir, base);
        for (size_t i = 0; i < dirs.size(); ++i)
            out += (i ? ", " : "") + JsonString(HostText(dirs[i], options));
    }
    out += "],\n";
    std::string long_path = HostText(ProfileLongPath(options.windows_dir, base), options);
    out += "  " + Key("system_ini") + "{" + Key("file") + JsonString("system.ini") + ", " +
           Key("section") + JsonString("boot") + ", " + Key("key") + JsonString("SCRNSAVE.EXE") +
           ", " + Key("value_short_form_of") + JsonString(long_path) + "},\n";
    out += "  " + Key("install_size_total") + Number(model.shown_total()) + ",\n";
    out += "  " + Key("install_size_total_text") + JsonString(WithThousands(model.shown_total())) +
           ",\n";
    out += "  " + Key("anomalies") + "[";
    for (size_t i = 0; i < model.anomalies.size(); ++i) {
        const Anomaly& a = model.anomalies[i];
        out += i ? ",\n    {" : "\n    {";
        out += Key("offset") + (a.offset >= 0 ? Number(uint64_t(a.offset)) : std::string("null")) +
               ", ";
        out += Key("entry") + (a.entry >= 0 ? Number(uint64_t(a.entry)) : std::string("null")) + ", ";
        out += Key("message") + JsonString(RepairUtf8(a.text)) + "}";
    }
    out += model.anomalies.empty() ? "],\n" : "\n  ],\n";
    out += "  " + Key("anomalies_not_listed") + Number(model.anomalies_not_kept) + "\n}\n";
    std::fputs(out.c_str(), stdout);
}

void PrintText(const InstallerModel& model, const std::vector<Row>& rows, const Options& options,
               const std::string& base) {
    std::printf("installer: %s (package at offset %" PRIu64 ")\n",
                EscapeControls(model.path).c_str(), model.package_start);
    std::printf("title: \"%s\"\n", PackageTextForTerminal(model.title, options.code_page).c_str());
    std::printf("first file number: %u\n", unsigned(model.first_file_number));
    std::printf("%5s %10s %10s %10s %-10s %6s  %s\n", "index", "offset", "stored", "unpacked",
                "method", "ratio", "installed as");
    for (const Row& row : rows) {
        const EntryInfo& info = *row.info;
        std::printf("%5u %10" PRIu32 " %10" PRIu32 " %10" PRIu32 " %-10s %5.1f%%  %s\n",
                    unsigned(info.index), info.entry.offset, info.entry.stored_size,
                    info.entry.unpacked_size, info.compressed() ? "compressed" : "stored",
                    Ratio(info) * 100.0, PathText(row.target, options, false).c_str());
    }
    if (rows.size() > 1) {
        std::printf("directories made:\n");
        for (const std::string& dir : DataDirectories(options.windows_dir, base))
            std::printf("  %s\n", EscapeControls(dir).c_str());
    }
    std::printf("system.ini: [boot] SCRNSAVE.EXE = the short form of %s\n",
                EscapeControls(ProfileLongPath(options.windows_dir, base)).c_str());
    std::printf("install total: %s bytes\n", WithThousands(model.shown_total()).c_str());
}

}  // namespace

std::string InstallerBaseName(const Options& options) {
    return options.name.empty() ? InstallerBaseName(options.installer) : options.name;
}

int RunList(const Options& options) {
    InputFile file;
    InstallerModel model;
    if (!LoadInstaller(file, options.installer, &model)) return EXIT_BAD_INPUT;
    std::string base = InstallerBaseName(options);
    std::vector<Row> rows;
    for (const EntryInfo& info : model.entries)
        rows.push_back(Row{&info, TargetOf(info.index, info.entry, model.first_file_number,
                                           options.windows_dir, base)});
    bool readable = model.located && model.header_read;
    if (options.json)
        PrintJson(model, rows, options, base);
    else if (readable)
        PrintText(model, rows, options, base);
    ReportAnomalies(model, !readable);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportError(std::string(), NO_OFFSET, "cannot write the listing: " + LastErrorText());
        return EXIT_BAD_INPUT;
    }
    return readable && model.terminated ? EXIT_OK : EXIT_BAD_INPUT;
}

}  // namespace cli
