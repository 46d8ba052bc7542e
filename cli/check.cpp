// vorelta check: the locator walk, the table and every entry, each anomaly
// reported with its offset; exit status 1 when there is any.
#include "cli/cli.h"
#include "cli/entry_io.h"
#include "cli/installer_file.h"
#include "cli/report.h"
#include "cli/targets.h"

#include <cstdio>
#include <map>

namespace cli {
namespace {

// An entry worth decoding: inside the file and with a size its stored bits
// can make, so the work stays bounded by the file's size.
bool Decodable(const InstallerModel& model, const EntryInfo& info) {
    if (!info.compressed()) return false;
    for (const Anomaly& a : model.anomalies) {
        if (a.entry != int64_t(info.index)) continue;
        if (a.problem == Problem::SizeBomb || a.problem == Problem::NegativeSize ||
            a.problem == Problem::OffsetTooLarge || a.problem == Problem::EntryOutside)
            return false;
    }
    return true;
}

void CheckNames(const Options& options, InstallerModel* model) {
    std::string base = InstallerBase(options);
    std::map<std::string, uint32_t> seen;
    for (const EntryInfo& info : model->entries) {
        EntryTarget target = TargetOf(info.index, info.entry, model->first_file_number,
                                      options.windows_dir, base);
        std::string name = "entry " + std::to_string(info.index) + ": ";
        if (target.extension_made_safe)
            AddAnomaly(model, Problem::UnsafeExtension, int64_t(info.record_offset), info.index,
                       name + "the extension \"" +
                           PackageTextForTerminal(target.extension, options.code_page) +
                           "\" is not a plain part of a file name");
        std::string key;
        for (char c : target.windows_path) key += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        auto earlier = seen.emplace(key, info.index);
        if (!earlier.second)
            AddAnomaly(model, Problem::SameTarget, int64_t(info.record_offset), info.index,
                       name + "the installer writes it to the same file as entry " +
                           std::to_string(earlier.first->second) + ", which it replaces");
    }
}

}  // namespace

int RunCheck(const Options& options) {
    InputFile file;
    InstallerModel model;
    if (!LoadInstaller(file, options.installer, &model)) return EXIT_BAD_INPUT;
    if (model.header_read) {
        CheckNames(options, &model);
        uint64_t total = 0;
        for (const EntryInfo& info : model.entries)
            if (Decodable(model, info)) total += info.entry.unpacked_size;
        Progress progress("checking", total);
        uint64_t done = 0;
        for (const EntryInfo& info : model.entries) {
            if (!Decodable(model, info)) continue;
            progress.SetBase(done);
            EntryOutput result = TestEntry(file, info, &progress);
            done += info.entry.unpacked_size;
            if (!result.written) {
                ReportError(model.path, int64_t(info.entry.offset),
                            "entry " + std::to_string(info.index) + ": " + result.error);
                return EXIT_BAD_INPUT;
            }
            if (result.overrun_bits)
                AddAnomaly(&model, Problem::StreamOverrun, int64_t(info.entry.offset), info.index,
                           "entry " + std::to_string(info.index) + ": " +
                               OverrunText(info, result.overrun_bits));
        }
    }
    ReportAnomalies(model, true);
    if (!model.anomalies.empty()) return EXIT_BAD_INPUT;
    if (CurrentVerbosity() != Verbosity::Quiet)
        std::printf("%s: ok: %s %s, install total %s bytes\n",
                    EscapeControls(model.path).c_str(), std::to_string(model.entries.size()).c_str(),
                    model.entries.size() == 1 ? "entry" : "entries",
                    WithThousands(model.shown_total()).c_str());
    return EXIT_OK;
}

}  // namespace cli
