// vorelta check: the locator walk, the table, the integrity record and
// every entry, each anomaly reported with its offset; exit status 1 when
// there is any.
#include "cli/check.h"

#include "cli/cli.h"
#include "reading/entry_io.h"
#include "reading/installer_file.h"
#include "reading/integrity.h"
#include "cli/json.h"
#include "system/files.h"
#include "system/terminal.h"
#include "system/messages.h"
#include "cli/console.h"
#include "reading/targets.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace sys;
using namespace reading;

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
// million paths, nor a million targets made whole. The data files share
// one directory, so their names alone tell them apart; the saver is alone
// in its own.
void CheckNames(const Options& options, InstallerModel* model) {
    std::string base = InstallerBaseName(options);
    std::string safe_base = IsSafeNamePart(base) ? base : MakeSafeNamePart(base);
    std::vector<std::pair<uint64_t, uint32_t>> names;
    names.reserve(model->entries.size());
    for (const EntryInfo& info : model->entries) {
        if (info.index == 0) continue;
        bool made_safe = false;
        LocalDataName(info.index, info.entry, model->first_file_number, safe_base,
                      options.code_page, &made_safe);
        if (made_safe)
            CheckExtension(options, info,
                           TargetOf(info.index, info.entry, model->first_file_number,
                                    options.windows_dir, base, options.code_page),
                           model);
        names.emplace_back(NameKey(DataName(info.index, info.entry, model->first_file_number, base)),
                           info.index);
    }
    CheckSameTargets(std::move(names), model);
}

// The file the installer makes of an entry, as the progress line names it.
std::string FileNameOf(const Options& options, const InstallerModel& model, const EntryInfo& info) {
    return TargetOf(info.index, info.entry, model.first_file_number, options.windows_dir,
                    InstallerBaseName(options), options.code_page)
        .local_parts.back();
}

// Only entries whose decoding is bounded by their stored bytes are decoded.
bool Decodable(const EntryInfo& info) { return info.compressed() && !info.not_decodable; }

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

}  // namespace

bool ExamineInstaller(InputFile& file, const Options& options, bool decode, InstallerModel* model,
                      std::vector<EntryFindings>* findings) {
    CheckNames(options, model);
    findings->assign(model->entries.size(), EntryFindings());
    if (!decode) {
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
        progress.Begin(info.index, progress.active() ? FileNameOf(options, *model, info) : "",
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

void WarnAboutInstalledNames(const Options& options, const std::string& path,
                             const InstallPlace& place) {
    NameVerdict verdict;
    if (!options.name.empty())
        verdict = CheckBaseName(options.name, place);
    else if (options.installer != STANDARD_STREAM)
        verdict = CheckInstallerName(options.installer, place);
    if (verdict.rule == NameRule::None) return;
    ReportWarning(path, NO_OFFSET,
                  verdict.why + (options.name.empty()
                                     ? "; rename the file"
                                     : std::string(" (--name)")));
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

std::string IntegrityJson(const InstallerModel& model, bool verified) {
    const IntegrityRecord& record = model.integrity;
    bool present = verified && record.state == IntegrityState::Present;
    bool matches = true;
    for (const Anomaly& a : model.anomalies)
        matches = matches && a.problem != Problem::IntegrityMismatch;
    std::string out = "{" + JsonKey("state") + JsonString(IntegrityStateName(record.state)) + ", ";
    out += JsonKey("offset") +
           JsonNumberOrNull(record.state == IntegrityState::Absent ? -1 : int64_t(record.offset)) +
           ", ";
    out += JsonKey("matches") + (present ? JsonBool(matches) : std::string("null")) + "}";
    return out;
}

namespace {

// Each entry's row: what it is, whether its stored bytes matched the
// record and its stream decoded within them, and its verdict.
std::string EntryJson(const EntryInfo& info, const EntryFindings& found) {
    const char* integrity = !found.crc_checked ? "not_checked"
                            : info.refused && info.refusal == Problem::IntegrityMismatch
                                ? "differs"
                                : "matches";
    std::string out = "{" + JsonKey("index") + JsonNumber(info.index) + ", ";
    out += JsonKey("offset") + JsonNumber(info.entry.offset) + ", ";
    out += JsonKey("stored_size") + JsonNumber(info.entry.stored_size) + ", ";
    out += JsonKey("unpacked_size") + JsonNumber(info.entry.unpacked_size) + ", ";
    out += JsonKey("method") + JsonString(info.compressed() ? "compressed" : "stored") + ", ";
    out += JsonKey("integrity") + JsonString(integrity) + ", ";
    out += JsonKey("decoding") + JsonString(DecodingName(found.decoding)) + ", ";
    out += JsonKey("anomaly_count") + JsonNumber(info.anomaly_count) + ", ";
    out += JsonKey("result") + JsonString(info.anomaly_count ? "damaged" : "ok") + "}";
    return out;
}

}  // namespace

// The document, entry rows printed one at a time: a table may be long.
void PrintVerdictJson(const Options& options, const InstallerModel& model, Verdict verdict,
                      const std::vector<EntryFindings>& findings) {
    bool installer = verdict != Verdict::NotAnInstaller && verdict != Verdict::NoPackage &&
                     model.located;
    std::string out = JsonDocumentStart();
    out += "  " + JsonKey("file") + JsonString(JsonHostText(model.path)) + ",\n";
    out += "  " + JsonKey("verdict") + JsonString(VerdictName(verdict)) + ",\n";
    out += "  " + JsonKey("reason") +
           (verdict == Verdict::NotAnInstaller ? JsonString(RepairUtf8(model.not_ours_reason))
                                               : std::string("null")) +
           ",\n";
    out += "  " + JsonKey("file_size") + JsonNumber(model.file_size) + ",\n";
    out += "  " + JsonKey("package_start") +
           JsonNumberOrNull(installer ? int64_t(model.package_start) : -1) + ",\n";
    out += "  " + JsonKey("title") +
           (installer && model.header_read
                ? JsonString(PackageTextToUtf8(model.title, options.code_page))
                : std::string("null")) +
           ",\n";
    out += "  " + JsonKey("entry_count") + JsonNumber(model.entry_count) + ",\n";
    out += "  " + JsonKey("table_terminated") + JsonBool(model.terminated) + ",\n";
    out += "  " + JsonKey("integrity_record") + IntegrityJson(model, true) + ",\n";
    out += JsonSignature(model);
    out += "  " + JsonKey("entries") + "[";
    PutText(stdout, out);
    for (size_t i = 0; i < findings.size(); ++i) {
        out = (i ? ",\n    " : "\n    ") + EntryJson(model.entries[i], findings[i]);
        PutText(stdout, out);
    }
    out = findings.empty() ? "],\n" : "\n  ],\n";
    out += "  " + JsonKey("install_size_total") + JsonNumber(model.shown_total()) + ",\n";
    out += JsonAnomalies(model) + "\n}\n";
    PutText(stdout, out);
}

Verdict RefusedFileVerdict(const InstallerModel& model) {
    return model.kind == FileKind::NotOurs          ? Verdict::NotAnInstaller
           : model.kind == FileKind::WithoutPackage ? Verdict::NoPackage
                                                    : Verdict::Unreadable;
}

namespace {

// The verdict's line on standard output, one for every file, whatever it
// is: the details are on standard error.
std::string VerdictLine(const InstallerModel& model, Verdict verdict) {
    std::string line = model.path + ": ";
    switch (verdict) {
    case Verdict::Ok:
        return line + "ok: " + std::to_string(model.entries.size()) +
               (model.entries.size() == 1 ? " entry" : " entries") + ", install total " +
               WithThousands(model.shown_total()) + " bytes";
    case Verdict::Anomalies: {
        uint64_t count = model.anomalies.size() + model.anomalies_not_kept;
        return line + "damaged: " + WithThousands(count) + (count == 1 ? " anomaly" : " anomalies");
    }
    case Verdict::NotVerified: return line + "not verified: " + UnknownRecordText(model.integrity);
    case Verdict::NotAnInstaller:
        return line + "not a Vorelta installer (" + model.not_ours_reason + ")";
    case Verdict::NoPackage: return line + "installer without a package";
    case Verdict::Unreadable: break;
    }
    return line + "unreadable";
}

int Finish(const Options& options, const InstallerModel& model, Verdict verdict,
           const std::vector<EntryFindings>& findings) {
    if (options.json) PrintVerdictJson(options, model, verdict, findings);
    if (!options.json && CurrentVerbosity() != Verbosity::Quiet)
        PrintLine(VerdictLine(model, verdict));
    if (model.signature.state == SignatureState::Present && !options.json &&
        CurrentVerbosity() != Verbosity::Quiet)
        PrintLine(model.path + ": " + SignatureLine(model.signature));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportError(std::string(), NO_OFFSET, "cannot write the verdict: " + LastErrorText());
        return EXIT_BAD_INPUT;
    }
    return verdict == Verdict::Ok ? EXIT_OK : EXIT_BAD_INPUT;
}

int CheckInstaller(const Options& options) {
    InputFile file;
    InstallerModel model;
    std::vector<EntryFindings> findings;
    // What the file is goes on standard output, with the verdict.
    if (!LoadInstaller(file, options.installer, &model, /*report_kind=*/false))
        return Finish(options, model, RefusedFileVerdict(model), findings);
    if (model.header_read && !ExamineInstaller(file, options, true, &model, &findings))
        return Finish(options, model, Verdict::Unreadable, findings);
    if (model.header_read) {
        InstallPlace place = InstallPlaceOf(options);
        for (const EntryInfo& info : model.entries)
            NoteEntry(info, model.first_file_number, &place);
        WarnAboutInstalledNames(options, model.path, place);
    }
    ReportAnomalies(model);
    NoteIntegrity(model);
    return Finish(options, model, VerdictOf(model, true), findings);
}

}  // namespace

int RunCheck(const Options& options) { return RunEachInstaller(options, CheckInstaller); }

}  // namespace cli
