// vorelta check: the locator walk, the table, the integrity record and
// every entry, each anomaly reported with its offset; exit status 1 when
// there is any.
#include "cli/cli.h"
#include "cli/entry_io.h"
#include "cli/installer_file.h"
#include "cli/integrity.h"
#include "cli/report.h"
#include "cli/targets.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace cli {
namespace {

// The installer joins the record's extension to the file name as it stands:
// a '\', ':' or control byte in it can send the file elsewhere or break its name.
void CheckExtension(const Options& options, const EntryInfo& info, const EntryTarget& target,
                    InstallerModel* model) {
    if (target.extension_made_safe)
        AddAnomaly(model, Problem::UnsafeExtension, int64_t(info.record_offset), info.index,
                   "entry " + std::to_string(info.index) + ": the extension \"" +
                       PackageTextForTerminal(target.extension, options.code_page) +
                       "\" is not a plain part of a file name");
}

// The installer writes the entries in table order, so of two written to one
// file only the later is left, and nothing says so. `names`: (path key, index).
void CheckSameTargets(std::vector<std::pair<uint64_t, uint32_t>> names, InstallerModel* model) {
    std::sort(names.begin(), names.end());
    std::vector<std::pair<uint32_t, uint32_t>> same; // later entry, earlier entry
    for (size_t i = 1; i < names.size(); ++i)
        if (names[i].first == names[i - 1].first) {
            size_t first = i - 1;
            while (first > 0 && names[first - 1].first == names[i].first) --first;
            same.emplace_back(names[i].second, names[first].second);
        }
    std::sort(same.begin(), same.end());
    for (const auto& s : same) {
        const EntryInfo& info = model->entries[s.first];
        AddAnomaly(model, Problem::SameTarget, int64_t(info.record_offset), info.index,
                   "entry " + std::to_string(info.index) +
                       ": the installer writes it to the same file as entry " +
                       std::to_string(s.second) + ", which it replaces");
    }
}

// Paths are kept only as keys: a table of a million entries needs no
// million paths.
void CheckNames(const Options& options, InstallerModel* model) {
    std::string base = InstallerBaseName(options);
    std::vector<std::pair<uint64_t, uint32_t>> names;
    for (const EntryInfo& info : model->entries) {
        EntryTarget target = TargetOf(info.index, info.entry, model->first_file_number,
                                      options.windows_dir, base, options.code_page);
        CheckExtension(options, info, target, model);
        names.emplace_back(NameKey(target.windows_path), info.index);
    }
    CheckSameTargets(std::move(names), model);
}

// The file the installer makes of an entry, as the progress line names it.
std::string FileNameOf(const Options& options, const InstallerModel& model, const EntryInfo& info) {
    return TargetOf(info.index, info.entry, model.first_file_number, options.windows_dir,
                    InstallerBaseName(options), options.code_page)
        .local_parts.back();
}

}  // namespace

int RunCheck(const Options& options) {
    InputFile file;
    InstallerModel model;
    if (!LoadInstaller(file, options.installer, &model)) return EXIT_BAD_INPUT;
    if (model.header_read) {
        CheckNames(options, &model);
        if (!VerifyIntegrity(file, &model)) return EXIT_BAD_INPUT;
        // Only entries whose decoding is bounded by their stored bytes.
        auto decodable = [](const EntryInfo& info) {
            return info.compressed() && !info.not_decodable;
        };
        uint64_t total = 0;
        for (const EntryInfo& info : model.entries)
            if (decodable(info)) total += info.entry.unpacked_size;
        Progress progress("checking", total);
        uint64_t done = 0;
        EntryPass pass(file, model, /*force=*/false);
        for (const EntryInfo& info : model.entries) {
            if (!decodable(info)) continue;
            progress.Begin(info.index, progress.active() ? FileNameOf(options, model, info) : "",
                           done);
            EntryOutput result = pass.Test(info, &progress);
            done += info.entry.unpacked_size;
            if (!result.written) {
                ReportError(model.path, int64_t(info.entry.offset),
                            "entry " + std::to_string(info.index) + ": " + result.error);
                return EXIT_BAD_INPUT;
            }
            Problem problem;
            std::string text;
            if (!StreamFits(info, result, &problem, &text))
                AddAnomaly(&model, problem, int64_t(info.entry.offset), info.index,
                           "entry " + std::to_string(info.index) + ": " + text);
        }
    }
    ReportAnomalies(model, true);
    NoteIntegrity(model);
    if (!model.anomalies.empty()) return EXIT_BAD_INPUT;
    if (CurrentVerbosity() != Verbosity::Quiet)
        PrintLine(model.path + ": ok: " + std::to_string(model.entries.size()) +
                  (model.entries.size() == 1 ? " entry" : " entries") + ", install total " +
                  WithThousands(model.shown_total()) + " bytes");
    return EXIT_OK;
}

}  // namespace cli
