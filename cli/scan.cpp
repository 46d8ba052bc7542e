// vorelta scan: walks files and folders and tells the installers of ours
// among them by check's rule, reading of each file only what that rule
// needs: the executable's headers, the package header and the entry table
// (and, with --verify, the entries). One line per installer, or one JSON
// object; the other files are counted. The walk holds one sorted list of
// names for each folder it is in, so its memory follows the depth of the
// tree and the size of a folder, not the number of files.
#include "cli/scan.h"

#include "cli/check.h"
#include "cli/cli.h"
#include "cli/destination.h"
#include "cli/installer_file.h"
#include "cli/integrity.h"
#include "cli/json.h"
#include "cli/os.h"
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {
namespace {

// One character of UTF-8 text: its bytes and code point; a byte that is
// no UTF-8 stands for itself.
size_t CharLength(const std::string& s, size_t i) {
    size_t n = Utf8SequenceLength(s, i);
    return n ? n : 1;
}
uint32_t CodePointAt(const std::string& s, size_t i) {
    size_t n = Utf8SequenceLength(s, i);
    return n ? DecodeUtf8(s, i, n) : uint8_t(s[i]);
}

// Whether the set "[...]" at p[at] takes the character c; `used` is the
// set's length. False with used 0 when there is no closing ']'.
bool SetTakes(const std::string& p, size_t at, uint32_t c, size_t* used) {
    size_t i = at + 1;
    bool negated = i < p.size() && (p[i] == '!' || p[i] == '^');
    if (negated) ++i;
    bool taken = false;
    for (bool first = true; i < p.size() && (first || p[i] != ']'); first = false) {
        if (p[i] == '\\' && i + 1 < p.size()) ++i;
        uint32_t low = CodePointAt(p, i), high = low;
        i += CharLength(p, i);
        if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
            ++i;
            if (p[i] == '\\' && i + 1 < p.size()) ++i;
            high = CodePointAt(p, i);
            i += CharLength(p, i);
        }
        taken = taken || (c >= low && c <= high);
    }
    if (i >= p.size()) {
        *used = 0;
        return false;
    }
    *used = i + 1 - at;
    return taken != negated;
}

// Whether the pattern's item at p[pi] (no '*') takes the character at
// n[ni]; `used` is the item's length.
bool ItemTakes(const std::string& p, size_t pi, const std::string& n, size_t ni, size_t* used) {
    uint32_t c = CodePointAt(n, ni);
    if (p[pi] == '?') {
        *used = 1;
        return true;
    }
    if (p[pi] == '[') {
        bool taken = SetTakes(p, pi, c, used);
        if (*used) return taken;
    }
    size_t at = p[pi] == '\\' && pi + 1 < p.size() ? pi + 1 : pi;
    *used = at - pi + CharLength(p, at);
    return CodePointAt(p, at) == c;
}

// Each '*' takes as little as it can; on a mismatch the last one takes one
// character more. That is enough: a later '*' can take whatever an earlier
// one would have, so the work stays within pattern x name steps.
bool Matches(const std::string& p, const std::string& n) {
    const size_t NONE = std::string::npos;
    size_t pi = 0, ni = 0, star = NONE, star_ni = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            star_ni = ni;
            continue;
        }
        size_t used = 0;
        if (pi < p.size() && ItemTakes(p, pi, n, ni, &used)) {
            pi += used;
            ni += CharLength(n, ni);
            continue;
        }
        if (star == NONE) return false;
        pi = star;
        star_ni += CharLength(n, star_ni);
        ni = star_ni;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// The last component of a path, as the patterns see it.
std::string LastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    size_t cut = trimmed.find_last_of("/\\");
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

std::string Plural(uint64_t n, const char* one, const char* many) {
    return WithThousands(n) + " " + (n == 1 ? one : many);
}

// What a run has met, for the closing line and the exit status.
struct Tally {
    uint64_t files = 0;        // regular files looked into
    uint64_t installers = 0;   // with a package
    uint64_t damaged = 0;      // of them, with an anomaly
    uint64_t unverified = 0;   // of them, with --verify, a record that cannot be read
    uint64_t stubs = 0;        // installers without a package
    uint64_t others = 0;       // files that are no installer of ours
    uint64_t filtered = 0;     // left out by --include or --exclude
    uint64_t unreadable = 0;   // files and folders that could not be read
    uint64_t loops = 0;        // links or folders leading back into the walk
    uint64_t special = 0;      // FIFOs, devices, sockets
    uint64_t links = 0;        // links not followed
};

class Scan {
public:
    explicit Scan(const Options& options) : options_(options) {}

    void Argument(const std::string& path) { Visit(path, true); }

    // The closing line on standard error and the exit status: 0 only when
    // an installer was found and nothing was damaged or left unread.
    int Finish() {
        const Tally& t = tally_;
        std::string line = "scanned " + Plural(t.files, "file", "files") + ": " +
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
        Note(line);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            ReportError(std::string(), NO_OFFSET, "cannot write the results: " + LastErrorText());
            return EXIT_BAD_INPUT;
        }
        bool clean = t.damaged == 0 && t.unverified == 0 && t.unreadable == 0 && t.loops == 0;
        return t.installers > 0 && clean ? EXIT_OK : EXIT_BAD_INPUT;
    }

private:
    // An argument is followed when it is a link, as the user named it;
    // below it links are followed only with --follow.
    void Visit(const std::string& path, bool argument) {
        bool follow = options_.follow || argument;
        PathLook look;
        std::string error;
        if (!LookAtPath(path, follow, &look, &error)) {
            if (look.loop) {
                Passed(path, "a loop of links", &tally_.loops, true);
            } else {
                ++tally_.unreadable;
                ReportError(path, NO_OFFSET, "cannot read: " + error);
                Unreadable(path, "cannot read: " + error);
            }
            return;
        }
        switch (look.kind) {
        case NodeKind::Directory:
            if (!argument && Excluded(path)) {
                Detail(EscapeControls(path) + ": left out by --exclude");
                return;
            }
            Folder(path, look.id);
            return;
        case NodeKind::File:
            if (!Wanted(path)) {
                ++tally_.filtered;
                return;
            }
            File(path, follow);
            return;
        case NodeKind::Link:
            ++tally_.links;
            Detail(EscapeControls(path) + ": a link, not followed (--follow follows links)");
            if (options_.all) PassedJson(path, "a link, not followed");
            return;
        case NodeKind::Other:
        case NodeKind::Missing:
            Passed(path, "no regular file (a FIFO, a device or a socket)", &tally_.special, false);
            return;
        }
    }

    bool Excluded(const std::string& path) const {
        std::string name = LastComponent(path);
        for (const std::string& pattern : options_.exclude)
            if (GlobMatches(pattern, name)) return true;
        return false;
    }

    bool Wanted(const std::string& path) const {
        if (Excluded(path)) return false;
        if (options_.include.empty()) return true;
        std::string name = LastComponent(path);
        for (const std::string& pattern : options_.include)
            if (GlobMatches(pattern, name)) return true;
        return false;
    }

    // The folders the walk is inside, so that a link or a mount leading to
    // one of them is told as the loop it is instead of being walked for ever.
    void Folder(const std::string& path, const FileId& id) {
        for (const FileId& open : inside_)
            if (open == id) {
                Passed(path, "leads back to a folder the walk is in", &tally_.loops, true);
                return;
            }
        std::vector<std::string> names;
        std::string error;
        if (!ListDirectory(path, &names, &error)) {
            ++tally_.unreadable;
            ReportError(path, NO_OFFSET, "cannot read the folder: " + error);
            Unreadable(path, "cannot read the folder: " + error);
            return;
        }
        // Byte order, the same on every system and in every locale.
        std::sort(names.begin(), names.end());
        inside_.push_back(id);
        for (const std::string& name : names) Visit(PathBelow(path, {name}), false);
        inside_.pop_back();
    }

    void File(const std::string& path, bool follow) {
        bool special = false;
        std::string error;
        std::FILE* opened = OpenRegularFile(path, follow, &special, &error);
        if (!opened) {
            if (special) {
                Passed(path, "no regular file (a FIFO, a device or a socket)", &tally_.special,
                       false);
                return;
            }
            ++tally_.unreadable;
            ReportError(path, NO_OFFSET, "cannot open: " + error);
            Unreadable(path, "cannot open: " + error);
            return;
        }
        ++tally_.files;
        InputFile file;
        InstallerModel model;
        if (!file.Adopt(opened) || !ReadOpenInstaller(file, path, &model, &error)) {
            ++tally_.unreadable;
            std::string why = error.empty() ? file.error() : error;
            ReportError(path, NO_OFFSET, why);
            Unreadable(path, why);
            return;
        }
        std::vector<EntryFindings> findings;
        if (model.kind == FileKind::Installer && model.header_read) {
            Options own = options_;
            own.installer = path;
            if (!ExamineInstaller(file, own, options_.verify, &model, &findings)) {
                ++tally_.unreadable;
                Unreadable(path, "cannot read it to the end");
                return;
            }
        }
        Verdict verdict = VerdictOf(model, options_.verify);
        switch (verdict) {
        case Verdict::Ok: ++tally_.installers; break;
        case Verdict::Anomalies: ++tally_.installers, ++tally_.damaged; break;
        case Verdict::NotVerified: ++tally_.installers, ++tally_.unverified; break;
        case Verdict::NoPackage: ++tally_.stubs; break;
        default: ++tally_.others; break;
        }
        if (verdict == Verdict::NotAnInstaller && !options_.all) return;
        if (options_.json)
            PutText(stdout, ModelJson(model, verdict));
        else
            PrintLine(ModelLine(model, verdict));
    }

    // "PATH: "TITLE", 2 entries, install total 22,350 bytes, ok"
    std::string ModelLine(const InstallerModel& model, Verdict verdict) const {
        std::string line = model.path + ": ";
        if (verdict == Verdict::NotAnInstaller)
            return line + "not a Vorelta installer (" + model.not_ours_reason + ")";
        if (verdict == Verdict::NoPackage) return line + "installer without a package";
        if (model.header_read)
            line += "\"" + PackageTextForTerminal(TrimmedTitle(model.title), options_.code_page) +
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
    std::string ModelJson(const InstallerModel& model, Verdict verdict) const {
        bool installer = model.kind == FileKind::Installer && model.located;
        std::string out = "{" + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ", ";
        out += JsonKey("file") + JsonString(JsonHostText(model.path)) + ", ";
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
                    ? JsonString(PackageTextToUtf8(model.title, options_.code_page))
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
        return out + "}\n";
    }

    // A line for what could not be read, in JSON only: people read it on
    // standard error, programs that join the lines of many runs need it.
    void Unreadable(const std::string& path, const std::string& why) {
        if (options_.json) PutText(stdout, ShortJson(path, "unreadable", why));
    }

    // What is passed over: told on standard error, with --all a JSON line.
    void Passed(const std::string& path, const std::string& why, uint64_t* count, bool error) {
        ++*count;
        if (error)
            ReportError(path, NO_OFFSET, why + "; passed over");
        else
            ReportWarning(path, NO_OFFSET, why + "; passed over");
        if (options_.all) PassedJson(path, why);
    }

    void PassedJson(const std::string& path, const std::string& why) {
        if (options_.json) PutText(stdout, ShortJson(path, "passed_over", why));
    }

    static std::string ShortJson(const std::string& path, const char* verdict,
                                 const std::string& why) {
        return "{" + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ", " +
               JsonKey("file") + JsonString(JsonHostText(path)) + ", " + JsonKey("verdict") +
               JsonString(verdict) + ", " + JsonKey("reason") + JsonString(RepairUtf8(why)) +
               "}\n";
    }

    const Options& options_;
    Tally tally_;
    std::vector<FileId> inside_;
};

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& name) {
    return Matches(LowerCaseAscii(pattern), LowerCaseAscii(name));
}

int RunScan(const Options& options) {
    Scan scan(options);
    for (const std::string& path : options.inputs) scan.Argument(path);
    return scan.Finish();
}

}  // namespace cli
