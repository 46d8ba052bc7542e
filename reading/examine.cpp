#include "reading/examine.h"

#include "reading/entry_io.h"
#include "reading/integrity.h"
#include "reading/targets.h"
#include "system/messages.h"
#include "system/text.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace sys;

namespace reading {
namespace {

// The installer joins the record's extension to the file name as it stands:
// a '\', ':' or control byte in it can send the file elsewhere or break its name.
void CheckExtension(const ExamineRequest& request, const EntryInfo& info, const EntryTarget& target,
                    InstallerModel* model) {
    if (target.extension_made_safe)
        AddAnomaly(model, Problem::UnsafeExtension, int64_t(info.record_offset), info.index,
                   "entry " + std::to_string(info.index) + ": the extension \"" +
                       PackageTextForTerminal(target.extension, request.code_page) +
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
// million paths, nor a million targets made whole. The data files share
// one directory, so their names alone tell them apart; the saver is alone
// in its own.
void CheckNames(const ExamineRequest& request, InstallerModel* model) {
    const std::string& base = request.base;
    std::string safe_base = IsSafeNamePart(base) ? base : MakeSafeNamePart(base);
    std::vector<std::pair<uint64_t, uint32_t>> names;
    names.reserve(model->entries.size());
    for (const EntryInfo& info : model->entries) {
        if (info.index == 0) continue;
        bool made_safe = false;
        LocalDataName(info.index, info.entry, model->first_file_number, safe_base,
                      request.code_page, &made_safe);
        if (made_safe)
            CheckExtension(request, info,
                           TargetOf(info.index, info.entry, model->first_file_number,
                                    request.windows_dir, base, request.code_page),
                           model);
        names.emplace_back(NameKey(DataName(info.index, info.entry, model->first_file_number, base)),
                           info.index);
    }
    CheckSameTargets(std::move(names), model);
}

// The file the installer makes of an entry, as the progress line names it.
std::string FileNameOf(const ExamineRequest& request, const InstallerModel& model,
                       const EntryInfo& info) {
    return TargetOf(info.index, info.entry, model.first_file_number, request.windows_dir,
                    request.base, request.code_page)
        .local_parts.back();
}

// Only entries whose decoding is bounded by their stored bytes are decoded.
bool Decodable(const EntryInfo& info) { return info.compressed() && !info.not_decodable; }

}  // namespace

bool ExamineInstaller(InputFile& file, const ExamineRequest& request, InstallerModel* model,
                      std::vector<EntryFindings>* findings) {
    CheckNames(request, model);
    findings->assign(model->entries.size(), EntryFindings());
    if (!request.decode) {
        for (const EntryInfo& info : model->entries)
            if (info.compressed()) (*findings)[info.index].decoding = Decoding::NotDecoded;
        return true;
    }
    // The record is compared only with entries not refused for where their
    // data lies.
    bool recorded = model->integrity.state == IntegrityState::Present;
    for (const EntryInfo& info : model->entries)
        (*findings)[info.index].crc_checked = recorded && !info.refused;
    if (!VerifyIntegrity(file, model) || !CompareSignatureDigest(file, model)) return false;
    uint64_t total = 0;
    for (const EntryInfo& info : model->entries)
        if (Decodable(info)) total += info.entry.unpacked_size;
    Progress progress("checking", total);
    uint64_t done = 0;
    EntryPass pass(file, *model, /*force=*/false);
    for (const EntryInfo& info : model->entries) {
        EntryFindings& found = (*findings)[info.index];
        if (!Decodable(info)) {
            if (info.compressed()) found.decoding = Decoding::NotDecoded;
            continue;
        }
        progress.Begin(info.index, progress.active() ? FileNameOf(request, *model, info) : "",
                       done);
        EntryOutput result = pass.Test(info, &progress);
        done += info.entry.unpacked_size;
        if (!result.written) {
            ReportError(model->path, int64_t(info.entry.offset),
                        "entry " + std::to_string(info.index) + ": " + result.error);
            return false;
        }
        Problem problem;
        std::string text;
        found.decoding = Decoding::Fits;
        if (StreamFits(info, result, &problem, &text)) continue;
        found.decoding = Decoding::DoesNotFit;
        AddAnomaly(model, problem, int64_t(info.entry.offset), info.index,
                   "entry " + std::to_string(info.index) + ": " + text);
    }
    return true;
}

void NoteEntry(const EntryInfo& info, uint16_t first_file_number, InstallPlace* place) {
    place->entries = std::max(place->entries, info.index + 1);
    if (info.index < 2) return;
    size_t length = 0;
    while (length < package::EXTENSION_SIZE && info.entry.extension[length] != '\0') ++length;
    NoteNumberedName(info.index, first_file_number, std::string(info.entry.extension, length),
                     place);
}

Verdict VerdictOf(const InstallerModel& model, bool verifying) {
    switch (model.kind) {
    case FileKind::NotOurs: return Verdict::NotAnInstaller;
    case FileKind::WithoutPackage: return Verdict::NoPackage;
    case FileKind::Installer: break;
    }
    if (!model.anomalies.empty() || model.anomalies_not_kept != 0) return Verdict::Anomalies;
    if (verifying && model.integrity.state == IntegrityState::Unknown) return Verdict::NotVerified;
    return Verdict::Ok;
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Anomalies: return "damaged";
    case Verdict::NotVerified: return "not_verified";
    case Verdict::NotAnInstaller: return "not_an_installer";
    case Verdict::NoPackage: return "no_package";
    case Verdict::Unreadable: return "unreadable";
    }
    return "unreadable";
}

const char* IntegrityStateName(IntegrityState state) {
    switch (state) {
    case IntegrityState::Absent: return "absent";
    case IntegrityState::Unknown: return "unknown_version";
    case IntegrityState::Damaged: return "damaged";
    case IntegrityState::Present: return "present";
    }
    return "damaged";
}

const char* DecodingName(Decoding decoding) {
    switch (decoding) {
    case Decoding::NotNeeded: return "not_needed";
    case Decoding::Fits: return "ok";
    case Decoding::DoesNotFit: return "damaged";
    case Decoding::NotDecoded: return "not_decoded";
    }
    return "not_decoded";
}

Verdict RefusedFileVerdict(const InstallerModel& model) {
    return model.kind == FileKind::NotOurs          ? Verdict::NotAnInstaller
           : model.kind == FileKind::WithoutPackage ? Verdict::NoPackage
                                                    : Verdict::Unreadable;
}

}  // namespace reading
