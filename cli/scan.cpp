// vorelta scan: the walk of reading/scan_walk.h over the PATHs and
// --files-from, printed: one line per installer, or one JSON object, each
// also kept in the catalogue with --catalog; the other files are counted,
// and the closing line on standard error says what the walk met.
#include "cli/check.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "reading/catalog.h"
#include "reading/scan_walk.h"
#include "reading/targets.h"
#include "system/terminal.h"
#include "cli/console.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace sys;
using namespace reading;

namespace cli {
namespace {

std::string Plural(uint64_t n, const char* one, const char* many) {
    return WithThousands(n) + " " + (n == 1 ? one : many);
}

// The closing line's words for each ArchiveProblem, one and many.
const char* const PROBLEM_WORDS[][2] = {
    {"damaged archive or member", "damaged archives or members"},
    {"encrypted member not read", "encrypted members not read"},
    {"member not of its declared size", "members not of their declared size"},
    {"member named with \"..\" or from the root", "members named with \"..\" or from the root"},
    {"member past --max-member-size", "members past --max-member-size"},
    {"archive past --depth", "archives past --depth"},
};
// The same for programs, in the JSON lines.
const char* const PROBLEM_NAMES[] = {"damaged",      "encrypted", "size_lies",
                                     "unsafe_name", "too_large", "too_deep"};

std::string ChainJson(const ScanPlace& at) {
    std::string out = ", " + JsonKey("chain") + "[" + JsonString(JsonHostText(at.path));
    for (size_t i = 1; i < at.chain.size(); ++i)
        out += ", " + JsonString(JsonHostText(at.chain[i]));
    return out + "]";
}

// The "source" member of the lines of the file being read: its size and
// time, as the catalogue compares them on the next run.
std::string SourceJson(const ScanPlace& at) {
    if (!at.has_source) return std::string();
    return ", " + JsonKey("source") + "{" + JsonKey("size") + JsonNumber(at.size) + ", " +
           JsonKey("mtime") + std::to_string(at.mtime) + "}";
}

// "file": the path in UTF-8, and where it is none, its bytes too, so that
// two names the repair makes alike stay apart.
std::string FileJson(const std::string& path) {
    std::string text = JsonHostText(path);
    std::string out = JsonKey("file") + JsonString(text) + ", ";
    if (text == path) return out;
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : path) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 15];
    }
    return out + JsonKey("file_bytes") + JsonString(hex) + ", ";
}

// The request of the walk from the command line's options.
ScanRequest RequestOf(const ScanOptions& options, bool catalog) {
    ScanRequest request;
    request.follow = options.follow;
    request.verify = options.verify;
    request.depth = options.depth;
    request.max_member_size = options.max_member_size;
    request.include = options.include;
    request.exclude = options.exclude;
    request.windows_dir = options.place.windows_dir;
    request.code_page = options.place.page;
    request.sources = options.json || catalog;
    return request;
}

class Scan : private ScanVisitor {
public:
    Scan(const ScanOptions& options, Catalog* catalog)
        : options_(options), catalog_(catalog), request_(RequestOf(options, catalog != nullptr)),
          walk_(request_, this) {}

    void Argument(const std::string& path) {
        if (catalog_) catalog_->Root(JsonHostText(path));
        walk_.Argument(path);
    }

    // The closing line on standard error and the exit status: 0 only when
    // an installer was found and nothing was damaged or left unread.
    int Finish() {
        uint64_t gone = catalog_ ? catalog_->MarkGone() : 0;
        ScanTally t = walk_.tally();
        t.unreadable += catalog_faults_;
        std::string line = "scanned " + Plural(t.files, "file", "files");
        if (t.archives)
            line += " and " + Plural(t.members, "member", "members") + " of " +
                    Plural(t.archives, "archive", "archives");
        line += ": " +
                           Plural(t.installers, "installer", "installers");
        if (t.damaged) line += " (" + WithThousands(t.damaged) + " damaged)";
        if (t.unverified) line += " (" + WithThousands(t.unverified) + " not verified)";
        if (t.stubs) line += ", " + Plural(t.stubs, "stub", "stubs") + " without a package";
        line += ", " + Plural(t.others, "other file", "other files");
        if (t.filtered) line += "; " + WithThousands(t.filtered) + " left out by --include/--exclude";
        if (t.unreadable) line += "; " + WithThousands(t.unreadable) + " not read";
        if (t.loops) line += "; " + Plural(t.loops, "loop", "loops") + " of links passed over";
        if (t.special) line += "; " + Plural(t.special, "special file", "special files") + " passed over";
        if (t.links) line += "; " + Plural(t.links, "link", "links") + " not followed";
        if (t.again) line += "; " + Plural(t.again, "folder", "folders") + " reached again, walked once";
        if (t.kernel)
            line += "; " + Plural(t.kernel, "folder", "folders") + " of the kernel's file systems passed over";
        uint64_t problems = 0;
        for (size_t i = 0; i < 6; ++i) {
            if (t.problems[i])
                line += "; " + Plural(t.problems[i], PROBLEM_WORDS[i][0], PROBLEM_WORDS[i][1]);
            problems += t.problems[i];
        }
        if (t.not_looked_into)
            line += "; " + Plural(t.not_looked_into, "archive", "archives") + " not looked into";
        if (t.unchanged) line += "; " + Plural(t.unchanged, "file", "files") + " unchanged in the catalogue";
        if (gone) line += "; " + Plural(gone, "file", "files") + " of the catalogue gone";
        std::string error;
        if (catalog_ && !catalog_->Commit(&error)) {
            ReportError(options_.catalog, NO_OFFSET, error);
            ++t.unreadable;
        }
        Note(line);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            ReportError(std::string(), NO_OFFSET, "cannot write the results: " + LastErrorText());
            return EXIT_BAD_INPUT;
        }
        bool clean = t.damaged == 0 && t.unverified == 0 && t.unreadable == 0 && t.loops == 0 &&
                     problems == 0;
        // A catalogue's files not read again hold what they held.
        return (t.installers > 0 || t.unchanged > 0) && clean ? EXIT_OK : EXIT_BAD_INPUT;
    }

private:
    void Judged(const ScanPlace& at, Verdict verdict, const InstallerModel& model,
                const std::string& sha256) override {
        bool shown = verdict != Verdict::NotAnInstaller || options_.all;
        if (options_.json || catalog_) Emit(ModelJson(at, model, verdict, sha256), shown);
        if (!options_.json && shown) PrintLine(ModelLine(at, model, verdict));
    }

    void OtherMember(const ScanPlace& at, const char* why) override {
        if (options_.json || catalog_) Emit(ShortJson(at, "not_an_installer", why), options_.all);
        if (!options_.json && options_.all)
            PrintLine(at.shown + ": not a Vorelta installer (" + why + ")");
    }

    void ArchiveFault(const ScanPlace& at, ArchiveProblem problem,
                      const std::string& text) override {
        if (!options_.json && !catalog_) return;
        std::string line = ShortJson(at, "archive_problem", text);
        line.insert(line.size() - 2,
                    ", " + JsonKey("problem") + JsonString(PROBLEM_NAMES[size_t(problem)]));
        Emit(line, true);
    }

    // A line for what could not be read, in JSON only: people read it on
    // standard error, programs that join the lines of many runs need it.
    void Unreadable(const ScanPlace& at, const std::string& why) override {
        if (options_.json || catalog_) Emit(ShortJson(at, "unreadable", why), true);
    }

    // What is passed over is told on standard error; with --all, a JSON line too.
    void PassedOver(const ScanPlace& at, const std::string& why) override {
        if (options_.all && (options_.json || catalog_))
            Emit(ShortJson(at, "passed_over", why), options_.json);
    }

    bool Unchanged(const std::string& path, uint64_t size, int64_t mtime) override {
        return catalog_ && catalog_->Unchanged(JsonHostText(path), size, mtime);
    }

    // A JSON line to standard output with --json (`shown`: the line is
    // one the options ask for) and to the catalogue, whatever the options.
    void Emit(const std::string& line, bool shown) {
        if (options_.json && shown) PutText(stdout, line);
        std::string error;
        if (catalog_ && !catalog_->Add(line, &error)) {
            ++catalog_faults_;
            ReportError(options_.catalog, NO_OFFSET, error);
        }
    }

    // "PATH: "TITLE", 2 entries, install total 22,350 bytes, ok"
    std::string ModelLine(const ScanPlace& at, const InstallerModel& model, Verdict verdict) const {
        std::string line = at.shown + ": ";
        if (verdict == Verdict::NotAnInstaller)
            return line + "not a Vorelta installer (" + model.not_ours_reason + ")";
        if (verdict == Verdict::NoPackage) return line + "installer without a package";
        if (model.header_read)
            line += "\"" + PackageTextForLine(TrimmedTitle(model.title), options_.place.page) +
                    "\", " + Plural(model.entry_count, "entry", "entries") + ", install total " +
                    WithThousands(model.shown_total()) + " bytes, ";
        if (verdict == Verdict::Ok) return line + (options_.verify ? "ok, verified" : "ok");
        if (verdict == Verdict::NotVerified)
            return line + "not verified: " + UnknownRecordText(model.integrity);
        uint64_t count = model.anomalies.size() + model.anomalies_not_kept;
        line += "damaged";
        if (count > 1) line += " (" + WithThousands(count) + " anomalies)";
        return line + ": " + model.anomalies.front().text;
    }

    // One line of JSON: check --json's fields where they are the same.
    std::string ModelJson(const ScanPlace& at, const InstallerModel& model, Verdict verdict,
                          const std::string& sha256) const {
        bool installer = model.kind == FileKind::Installer && model.located;
        std::string out = "{" + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ", ";
        out += FileJson(at.path);
        out += JsonKey("verdict") + JsonString(VerdictName(verdict)) + ", ";
        out += JsonKey("reason") +
               (verdict == Verdict::NotAnInstaller ? JsonString(RepairUtf8(model.not_ours_reason))
                                                   : std::string("null")) +
               ", ";
        out += JsonKey("file_size") + JsonNumber(model.file_size) + ", ";
        out += JsonKey("package_start") +
               JsonNumberOrNull(installer ? int64_t(model.package_start) : -1) + ", ";
        out += JsonKey("title") +
               (installer && model.header_read
                    ? JsonString(PackageTextToUtf8(model.title, options_.place.page))
                    : std::string("null")) +
               ", ";
        out += JsonKey("entry_count") + JsonNumber(model.entry_count) + ", ";
        out += JsonKey("table_terminated") + JsonBool(model.terminated) + ", ";
        out += JsonKey("install_size_total") + JsonNumber(model.shown_total()) + ", ";
        out += JsonKey("integrity_record") + IntegrityJson(model, options_.verify) + ", ";
        out += JsonKey("verified") + JsonBool(installer && options_.verify) + ", ";
        out += JsonKey("anomalies") + "[";
        for (size_t i = 0; i < model.anomalies.size(); ++i)
            out += (i ? ", " : "") + JsonAnomaly(model.anomalies[i]);
        out += "], " + JsonKey("anomalies_not_listed") + JsonNumber(model.anomalies_not_kept);
        out += ", " + JsonKey("sha256") + (sha256.empty() ? std::string("null") : JsonString(sha256));
        out += ", " + JsonKey("entries") + "[";
        std::string base = reading::InstallerBaseName(at.chain.empty() ? at.path : at.chain.back());
        for (size_t i = 0; installer && i < model.entries.size(); ++i)
            out += (i ? ", " : "") + EntryJson(model, model.entries[i], base);
        return out + "]" + ChainJson(at) + SourceJson(at) + "}\n";
    }

    // An entry for the catalogue: its index, the path the installer
    // writes it to, its sizes and the CRC-32 the integrity record holds.
    std::string EntryJson(const InstallerModel& model, const EntryInfo& info,
                          const std::string& base) const {
        EntryTarget target = TargetOf(info.index, info.entry, model.first_file_number,
                                      options_.place.windows_dir, base, options_.place.page);
        std::string prefix =
            target.windows_path.substr(0, target.windows_path.size() - target.extension.size());
        const IntegrityRecord& record = model.integrity;
        bool crc = record.state == IntegrityState::Present && info.index < record.entry_crcs.size();
        return "{" + JsonKey("index") + JsonNumber(info.index) + ", " + JsonKey("installed_as") +
               JsonString(JsonHostText(prefix) +
                          PackageTextToUtf8(target.extension, options_.place.page)) +
               ", " + JsonKey("stored_size") + JsonNumber(info.entry.stored_size) + ", " +
               JsonKey("unpacked_size") + JsonNumber(info.entry.unpacked_size) + ", " +
               JsonKey("installed_size") + JsonNumber(info.installed_size()) + ", " +
               JsonKey("crc32") +
               (crc ? JsonNumber(record.entry_crcs[info.index]) : std::string("null")) + "}";
    }

    void PassedJson(const ScanPlace& at, const std::string& why) {
        if (options_.json || catalog_) Emit(ShortJson(at, "passed_over", why), options_.json);
    }

    std::string ShortJson(const ScanPlace& at, const char* verdict, const std::string& why) const {
        return "{" + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ", " +
               FileJson(at.path) + JsonKey("verdict") + JsonString(verdict) + ", " +
               JsonKey("reason") + JsonString(RepairUtf8(why)) + ChainJson(at) + SourceJson(at) + "}\n";
    }

    const ScanOptions& options_;
    Catalog* catalog_;
    ScanRequest request_;
    ScanWalk walk_;
    uint64_t catalog_faults_ = 0;  // lines the catalogue would not take
};

}  // namespace

int RunScan(const ScanOptions& options) {
    Catalog catalog;
    std::string error;
    if (!options.catalog.empty() && !catalog.Open(options.catalog, &error)) {
        ReportError(std::string(), NO_OFFSET, error);
        return EXIT_BAD_INPUT;
    }
    Scan scan(options, options.catalog.empty() ? nullptr : &catalog);
    for (const std::string& path : options.paths) scan.Argument(path);
    if (!options.files_from.empty()) {
        // One name at a time, so a list of any length takes no more memory.
        bool from_stdin = options.files_from == STANDARD_STREAM;
        std::FILE* list = from_stdin ? stdin : OpenFile(options.files_from, "rb");
        if (!list) {
            ReportError(options.files_from, NO_OFFSET, "cannot open: " + LastErrorText());
            return EXIT_BAD_INPUT;
        }
        int end = options.files_from_nul ? '\0' : '\n';
        std::string name;
        for (int c; (c = std::getc(list)) != EOF || !name.empty();) {
            if (c != EOF && c != end) {
                name += char(c);
                continue;
            }
            if (!options.files_from_nul && !name.empty() && name.back() == '\r') name.pop_back();
            if (!name.empty()) scan.Argument(name);
            name.clear();
            if (c == EOF) break;
        }
        if (!from_stdin) std::fclose(list);
    }
    return scan.Finish();
}

}  // namespace cli
