// vorelta check: the verdict of each installer (reading/examine.h) as a
// line or a JSON document, each anomaly reported with its offset; exit
// status 1 when there is any.
#include "cli/check.h"
#include "cli/cli.h"

#include "cli/json.h"
#include "system/files.h"
#include "system/terminal.h"
#include "system/messages.h"
#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace sys;
using namespace reading;

namespace cli {

ExamineRequest ExamineRequestOf(const InstallerOptions& options, bool decode) {
    ExamineRequest request;
    request.windows_dir = options.place.windows_dir;
    request.code_page = options.place.page;
    request.base = InstallerBaseName(options);
    request.decode = decode;
    return request;
}

void WarnAboutInstalledNames(const InstallerOptions& options, const std::string& path,
                             const InstallPlace& place) {
    // Standard input without --name takes neither branch below and leaves the verdict as
    // constructed.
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

std::string IntegrityJson(const InstallerModel& model, bool verified) {
    const IntegrityRecord& record = model.integrity;
    // `matches` is meaningful only for a record that is present and was compared; otherwise the
    // document says null rather than a misleading true.
    bool present = verified && record.state == IntegrityState::Present;
    bool matches = true;
    // The comparison's outcome is not stored as such: a mismatch is found by its anomaly, so the
    // anomalies must be complete before this is called.
    for (const Anomaly& a : model.anomalies)
        matches = matches && a.problem != Problem::IntegrityMismatch;
    std::string out = "{" + JsonKey("state") + JsonString(IntegrityStateName(record.state)) + ", ";
    // -1 stands for no offset. Only an absent record gets it, so a record in any other state still
    // shows where it lies.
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
    // The order of the tests matters: without a checked CRC nothing can be said, whatever else was
    // refused. An entry that was checked but refused for another reason still counts as "matches",
    // since its stored bytes were not what failed.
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
    // The result follows the anomaly count alone, so an entry with "integrity" as "matches" can
    // still be "damaged", for example when its stream does not decode.
    out += JsonKey("result") + JsonString(info.anomaly_count ? "damaged" : "ok") + "}";
    return out;
}

}  // namespace

// The document, entry rows printed one at a time: a table may be long.
void PrintVerdictJson(const InstallerOptions& options, const InstallerModel& model, Verdict verdict,
                      const std::vector<EntryFindings>& findings) {
    // Guards the package's start and title below: both are printed as null when the file is no
    // installer, has no package or was not located, so a reader never takes a default value for a
    // real one.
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
    // The title needs the header as well as the package, and is converted from the code page of
    // --codepage because JSON text is UTF-8.
    out += "  " + JsonKey("title") +
           (installer && model.header_read
                ? JsonString(PackageTextToUtf8(model.title, options.place.page))
                : std::string("null")) +
           ",\n";
    out += "  " + JsonKey("entry_count") + JsonNumber(model.entry_count) + ",\n";
    out += "  " + JsonKey("table_terminated") + JsonBool(model.terminated) + ",\n";
    out += "  " + JsonKey("integrity_record") + IntegrityJson(model, true) + ",\n";
    out += JsonSignature(model);
    out += "  " + JsonKey("entries") + "[";
    PutText(stdout, out);
    // Bounded by the findings, not the entries: a file refused before its examination has none and
    // gets an empty array, even where entry_count is not 0. Each finding belongs to the entry of
    // the same index, so there must never be more findings than entries. The comma goes before
    // each row but the first, which lets a row be printed without knowing whether another follows.
    for (size_t i = 0; i < findings.size(); ++i) {
        out = (i ? ",\n    " : "\n    ") + EntryJson(model.entries[i], findings[i]);
        PutText(stdout, out);
    }
    out = findings.empty() ? "],\n" : "\n  ],\n";
    out += "  " + JsonKey("install_size_total") + JsonNumber(model.shown_total()) + ",\n";
    out += JsonAnomalies(model) + "\n}\n";
    PutText(stdout, out);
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
        // Anomalies beyond those kept in the model are only counted, so both numbers are needed:
        // 100 kept and 20 not kept give "damaged: 120 anomalies".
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

// The common end of every path through CheckInstaller, whether the file was refused, unreadable or
// fully examined. --json prints its document even in quiet mode, while the plain lines are dropped
// there. Only Verdict::Ok gives status 0.
int Finish(const InstallerOptions& options, const InstallerModel& model, Verdict verdict,
           const std::vector<EntryFindings>& findings) {
    if (options.json) PrintVerdictJson(options, model, verdict, findings);
    if (!options.json && CurrentVerbosity() != Verbosity::Quiet)
        PrintLine(VerdictLine(model, verdict));
    if (model.signature.state == SignatureState::Present && !options.json &&
        CurrentVerbosity() != Verbosity::Quiet)
        PrintLine(model.path + ": " + SignatureLine(model.signature));
    // Standard output is buffered, so a full disk or closed pipe may show only at this flush;
    // without it a lost verdict could still end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportError(std::string(), NO_OFFSET, "cannot write the verdict: " + LastErrorText());
        return EXIT_BAD_INPUT;
    }
    return verdict == Verdict::Ok ? EXIT_OK : EXIT_BAD_INPUT;
}

// Loads the file, examines its entries, judges the installed names, reports the anomalies and then
// prints the verdict. The model is filled step by step, and an early return hands Finish whatever
// has been gathered so far, with `findings` still empty if loading failed.
int CheckInstaller(const InstallerOptions& options) {
    InputFile file;
    InstallerModel model;
    std::vector<EntryFindings> findings;
    // What the file is goes on standard output, with the verdict.
    if (!LoadInstaller(file, options.installer, &model, /*report_kind=*/false))
        return Finish(options, model, RefusedFileVerdict(model), findings);
    // Without a header there are no entries to examine or names to judge, but the file is not
    // dropped: its anomalies are still reported below and decide the verdict. A failed examination
    // is different and ends at once as unreadable.
    if (model.header_read && !ExamineInstaller(file, ExamineRequestOf(options, true), &model, &findings))
        return Finish(options, model, Verdict::Unreadable, findings);
    if (model.header_read) {
        // A copy, because the options are const and NoteEntry works on the place it is given. The
        // warning comes after the loop so that it is judged with every entry noted.
        InstallPlace place = options.place;
        for (const EntryInfo& info : model.entries)
            NoteEntry(info, model.first_file_number, &place);
        WarnAboutInstalledNames(options, model.path, place);
    }
    ReportAnomalies(model);
    NoteIntegrity(model);
    return Finish(options, model, VerdictOf(model, true), findings);
}

}  // namespace

// CheckInstaller gets its own copy of the options with `installer` filled in, and a damaged file
// only raises the final status: the installers after it are still checked.
int RunCheck(const InstallerOptions& options) { return RunEachInstaller(options, CheckInstaller); }

}  // namespace cli
