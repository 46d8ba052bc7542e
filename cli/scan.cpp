// vorelta scan: walks files and folders and tells the installers of ours
// among them by check's rule, reading of each file only what that rule
// needs: the executable's headers, the package header and the entry table
// (and, with --verify, the entries). One line per installer, or one JSON
// object; the other files are counted. The walk holds one sorted list of
// names for each folder it is in and the identity of each folder walked,
// so its memory follows the depth of the tree, the size of a folder and
// the number of folders, not the number of files.
#include "cli/scan.h"

#include "reading/archive.h"
#include "reading/catalog.h"
#include "cli/check.h"
#include "cli/cli.h"
#include "system/destination.h"
#include "reading/installer_file.h"
#include "reading/integrity.h"
#include "cli/json.h"
#include "system/files.h"
#include "system/terminal.h"
#include "system/messages.h"
#include "cli/console.h"
#include "reading/signature.h"
#include "reading/targets.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace sys;
using namespace reading;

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
    uint64_t again = 0;        // folders reached again, by another path
    uint64_t kernel = 0;       // folders of the kernel's file systems
    uint64_t archives = 0;     // archives looked into, nested ones too
    uint64_t members = 0;      // regular members looked at
    uint64_t not_looked_into = 0; // archives this build cannot read
    uint64_t problems[6] = {}; // by ArchiveProblem
    uint64_t unchanged = 0;    // files the catalogue holds as they are
    uint64_t gone = 0;         // files of the catalogue not found again
};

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

// A path the walk reached: as the system takes it, and as the lines show
// it, the argument as typed and each name below it escaped for the line;
// for a member of an archive, the path of the file and the chain from it.
struct Place {
    std::string path;
    std::string shown;
    Chain chain;  // the file, then the members; empty: the file alone
};

std::string ChainJson(const Place& at) {
    std::string out = ", " + JsonKey("chain") + "[" + JsonString(JsonHostText(at.path));
    for (size_t i = 1; i < at.chain.size(); ++i)
        out += ", " + JsonString(JsonHostText(at.chain[i]));
    return out + "]";
}

// A member's place from its chain: the file's, with each name joined on.
Place MemberPlace(const Place& file, const Chain& chain) {
    Place at{file.path, file.shown, chain};
    for (size_t i = 1; i < chain.size(); ++i)
        at.shown += CHAIN_SEPARATOR + ShownMemberName(chain[i]);
    return at;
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

class Scan : private ArchiveVisitor {
public:
    Scan(const Options& options, Catalog* catalog) : options_(options), catalog_(catalog) {}

    void Argument(const std::string& path) {
        if (catalog_) catalog_->Root(JsonHostText(path));
        Visit({path, EscapeControls(path), {}}, true);
    }

    // The closing line on standard error and the exit status: 0 only when
    // an installer was found and nothing was damaged or left unread.
    int Finish() {
        if (catalog_) tally_.gone = catalog_->MarkGone();
        const Tally& t = tally_;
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
        if (t.gone) line += "; " + Plural(t.gone, "file", "files") + " of the catalogue gone";
        std::string error;
        if (catalog_ && !catalog_->Commit(&error)) {
            ReportError(options_.catalog, NO_OFFSET, error);
            ++tally_.unreadable;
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
    // An argument is followed when it is a link, as the user named it;
    // below it links are followed only with --follow.
    // `in_kernel`: the folder it is in is on one of the kernel's file
    // systems, which the user named.
    void Visit(const Place& at, bool argument, bool in_kernel = false) {
        const std::string& path = at.path;
        bool follow = options_.follow || argument;
        PathLook look;
        std::string error;
        if (!LookAtPath(path, follow, &look, &error)) {
            if (look.loop) {
                Passed(at, "a loop of links", &tally_.loops, true);
            } else {
                ++tally_.unreadable;
                ReportError(at.shown, NO_OFFSET, "cannot read: " + error);
                Unreadable(at, "cannot read: " + error);
            }
            return;
        }
        switch (look.kind) {
        case NodeKind::Directory:
            if (!argument && Excluded(path)) {
                Detail(at.shown + ": left out by --exclude");
                return;
            }
        {
            // /proc and /sys hold no files worth finding, and more of them
            // than any walk could finish: the walk does not enter them, but
            // one named is walked all the same.
            bool kernel = IsKernelFileSystem(path);
            if (kernel && !argument && !in_kernel) {
                Passed(at, "the kernel's file system, no stored files (name it to scan it)",
                       &tally_.kernel, false);
                return;
            }
            Folder(at, look.id, kernel);
            return;
        }
        case NodeKind::File:
            if (!Wanted(path)) {
                ++tally_.filtered;
                return;
            }
            File(at, follow);
            return;
        case NodeKind::Link:
            ++tally_.links;
            Detail(at.shown + ": a link, not followed (--follow follows links)");
            if (options_.all) PassedJson(at, "a link, not followed");
            return;
        case NodeKind::Other:
        case NodeKind::Missing:
            Passed(at, "no regular file (a FIFO, a device or a socket)", &tally_.special, false);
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
    void Folder(const Place& at, const FileId& id, bool kernel) {
        const std::string& path = at.path;
        for (const FileId& open : inside_)
            if (open == id) {
                Passed(at, "leads back to a folder the walk is in", &tally_.loops, true);
                return;
            }
        // Links may reach one folder by many ways, twice as many at every
        // level of a tree built for it: each is walked once.
        if (!walked_.insert({id.volume, id.file}).second) {
            ++tally_.again;
            Detail(at.shown + ": a folder walked already, by another path");
            if (options_.all) PassedJson(at, "a folder walked already");
            return;
        }
        std::vector<std::string> names;
        std::string error;
        if (!ListDirectory(path, &names, &error)) {
            ++tally_.unreadable;
            ReportError(at.shown, NO_OFFSET, "cannot read the folder: " + error);
            Unreadable(at, "cannot read the folder: " + error);
            return;
        }
        // Byte order, the same on every system and in every locale.
        std::sort(names.begin(), names.end());
        inside_.push_back(id);
        for (const std::string& name : names)
            Visit({PathBelow(path, {name}), PathBelow(at.shown, {EscapeForLine(name)}), {}}, false,
                  kernel);
        inside_.pop_back();
    }

    void File(const Place& at, bool follow) {
        const std::string& path = at.path;
        bool special = false;
        std::string error;
        std::FILE* opened = OpenRegularFile(path, follow, &special, &error);
        if (!opened) {
            if (special) {
                Passed(at, "no regular file (a FIFO, a device or a socket)", &tally_.special,
                       false);
                return;
            }
            ++tally_.unreadable;
            ReportError(at.shown, NO_OFFSET, "cannot open: " + error);
            Unreadable(at, "cannot open: " + error);
            return;
        }
        InputFile file;
        if (!file.Adopt(opened)) {
            ++tally_.files;
            ++tally_.unreadable;
            ReportError(at.shown, NO_OFFSET, file.error());
            Unreadable(at, file.error());
            return;
        }
        int64_t mtime = options_.json || catalog_ ? ModifiedTime(file.stream()) : -1;
        if (options_.json || catalog_)
            source_ = ", " + JsonKey("source") + "{" + JsonKey("size") + JsonNumber(file.size()) +
                      ", " + JsonKey("mtime") + std::to_string(mtime) + "}";
        if (catalog_ && catalog_->Unchanged(JsonHostText(path), file.size(), mtime)) {
            ++tally_.unchanged;
            Detail(at.shown + ": unchanged since the catalogue's run");
            source_.clear();
            return;
        }
        ++tally_.files;
        bytes_ += file.size();
        FileInside(at, file, path);
        source_.clear();
        inside_archive_.clear();
        if (progress_.Due()) ShowProgress();
    }

    void FileInside(const Place& at, InputFile& file, const std::string& path) {
        if (Judge(at, file, path, true)) return;
        std::string kind;
        file_ = &at;
        ArchiveWalk walk = ArchiveWalk::NotAnArchive;
        if (options_.depth > 0) walk = WalkArchive(file.stream(), {path}, limits_, this, &kind);
        file_ = nullptr;
        if (walk == ArchiveWalk::Walked) return;
        if (walk == ArchiveWalk::NotReadable) {
            ++tally_.not_looked_into;
            ReportWarning(at.shown, NO_OFFSET, kind);
        }
        Counted(at, Verdict::NotAnInstaller, pending_);
    }

    // Reads the installer in `file` (named `path` for its installed
    // names), and tells it unless it is none of ours; then, with
    // `keep_other`, it is left for the caller to tell (in pending_), as an
    // archive may be. True when it was told.
    bool Judge(const Place& at, InputFile& file, const std::string& path, bool keep_other) {
        std::string error;
        InstallerModel model;
        if (!ReadOpenInstaller(file, path, &model, &error)) {
            ++tally_.unreadable;
            std::string why = error.empty() ? file.error() : error;
            ReportError(at.shown, NO_OFFSET, why);
            Unreadable(at, why);
            return true;
        }
        // What is told of it names it as its line does.
        model.path = at.shown;
        std::vector<EntryFindings> findings;
        if (model.kind == FileKind::Installer && model.header_read) {
            Options own = options_;
            own.installer = path;
            if (!ExamineInstaller(file, own, options_.verify, &model, &findings)) {
                ++tally_.unreadable;
                Unreadable(at, "cannot read it to the end");
                return true;
            }
        }
        Verdict verdict = VerdictOf(model, options_.verify);
        if (verdict == Verdict::NotAnInstaller && keep_other) {
            pending_ = std::move(model);
            return false;
        }
        sha256_.clear();
        if (verdict != Verdict::NotAnInstaller && (options_.json || catalog_)) sha256_ = Sha256Of(file);
        Counted(at, verdict, model);
        return true;
    }

    void Counted(const Place& at, Verdict verdict, const InstallerModel& model) {
        switch (verdict) {
        case Verdict::Ok: ++tally_.installers; break;
        case Verdict::Anomalies: ++tally_.installers, ++tally_.damaged; break;
        case Verdict::NotVerified: ++tally_.installers, ++tally_.unverified; break;
        case Verdict::NoPackage: ++tally_.stubs; break;
        default: ++tally_.others; break;
        }
        bool shown = verdict != Verdict::NotAnInstaller || options_.all;
        if (options_.json || catalog_) Emit(ModelJson(at, model, verdict), shown);
        if (!options_.json && shown) PrintLine(ModelLine(at, model, verdict));
    }

    // A JSON line to standard output with --json (`shown`: the line is
    // one the options ask for) and to the catalogue, whatever the options.
    void Emit(const std::string& line, bool shown) {
        if (options_.json && shown) PutText(stdout, line);
        std::string error;
        if (catalog_ && !catalog_->Add(line, &error)) {
            ++tally_.unreadable;
            ReportError(options_.catalog, NO_OFFSET, error);
        }
    }

    // The whole installer's SHA-256, for the catalogue to tell copies.
    static std::string Sha256Of(InputFile& file) {
        Sha256 hash;
        std::vector<unsigned char> block(64 * 1024);
        for (uint64_t at = 0; at < file.size();) {
            size_t n = size_t(std::min<uint64_t>(block.size(), file.size() - at));
            if (!file.ReadAt(at, block.data(), n)) return std::string();
            hash.Add(block.data(), n);
            at += n;
        }
        static const char DIGITS[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t byte : hash.Finish()) hex += {DIGITS[byte >> 4], DIGITS[byte & 15]};
        return hex;
    }

    // What the archive walk finds inside file_.
    void Entered(const Chain& chain) override {
        ++tally_.archives;
        inside_archive_ = MemberPlace(*file_, chain).shown;
        ShowProgress();
    }

    bool Candidate(const Chain& chain, std::FILE* copy) override {
        Place at = MemberPlace(*file_, chain);
        InputFile file;
        if (!file.Adopt(copy)) {
            file.Release();
            ++tally_.unreadable;
            ReportError(at.shown, NO_OFFSET, file.error());
            Unreadable(at, file.error());
            return true;
        }
        // One that is none of ours is counted as what it is next.
        bool told = Judge(at, file, chain.back(), true);
        file.Release();
        if (told) ++tally_.members;
        return told;
    }

    void Other(const Chain& chain) override {
        ++tally_.members;
        ++tally_.others;
        Place at = MemberPlace(*file_, chain);
        const char* why = "not a Windows executable with resources";
        if (options_.json || catalog_) Emit(ShortJson(at, "not_an_installer", why), options_.all);
        if (!options_.json && options_.all) PrintLine(at.shown + ": not a Vorelta installer (" + why + ")");
    }

    void Problem(const Chain& chain, ArchiveProblem problem, const std::string& text) override {
        size_t kind = size_t(problem);
        ++tally_.problems[kind];
        Place at = MemberPlace(*file_, chain);
        if (problem == ArchiveProblem::UnsafeName)
            ReportWarning(at.shown, NO_OFFSET, text);
        else
            ReportError(at.shown, NO_OFFSET, text);
        if (options_.json || catalog_) {
            std::string line = ShortJson(at, "archive_problem", text);
            line.insert(line.size() - 2, ", " + JsonKey("problem") + JsonString(PROBLEM_NAMES[kind]));
            Emit(line, true);
        }
    }

    void Read(uint64_t bytes) override {
        bytes_ += bytes;
        if (progress_.Due()) ShowProgress();
    }

    // "1,234 files, 5.6 GiB, 7 installers, in PATH//MEMBER"
    void ShowProgress() {
        std::string text = Plural(tally_.files, "file", "files") + ", " + ByteSize(bytes_) + ", " +
                           Plural(tally_.installers, "installer", "installers");
        progress_.Show(inside_archive_.empty() ? text : text + ", in " + inside_archive_);
    }

    // "PATH: "TITLE", 2 entries, install total 22,350 bytes, ok"
    std::string ModelLine(const Place& at, const InstallerModel& model, Verdict verdict) const {
        std::string line = at.shown + ": ";
        if (verdict == Verdict::NotAnInstaller)
            return line + "not a Vorelta installer (" + model.not_ours_reason + ")";
        if (verdict == Verdict::NoPackage) return line + "installer without a package";
        if (model.header_read)
            line += "\"" + PackageTextForLine(TrimmedTitle(model.title), options_.code_page) +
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
    std::string ModelJson(const Place& at, const InstallerModel& model, Verdict verdict) const {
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
        out += ", " + JsonKey("sha256") + (sha256_.empty() ? std::string("null") : JsonString(sha256_));
        out += ", " + JsonKey("entries") + "[";
        std::string base = reading::InstallerBaseName(at.chain.empty() ? at.path : at.chain.back());
        for (size_t i = 0; installer && i < model.entries.size(); ++i)
            out += (i ? ", " : "") + EntryJson(model, model.entries[i], base);
        return out + "]" + ChainJson(at) + source_ + "}\n";
    }

    // An entry for the catalogue: its index, the path the installer
    // writes it to, its sizes and the CRC-32 the integrity record holds.
    std::string EntryJson(const InstallerModel& model, const EntryInfo& info,
                          const std::string& base) const {
        EntryTarget target = TargetOf(info.index, info.entry, model.first_file_number,
                                      options_.windows_dir, base, options_.code_page);
        std::string prefix =
            target.windows_path.substr(0, target.windows_path.size() - target.extension.size());
        const IntegrityRecord& record = model.integrity;
        bool crc = record.state == IntegrityState::Present && info.index < record.entry_crcs.size();
        return "{" + JsonKey("index") + JsonNumber(info.index) + ", " + JsonKey("installed_as") +
               JsonString(JsonHostText(prefix) +
                          PackageTextToUtf8(target.extension, options_.code_page)) +
               ", " + JsonKey("stored_size") + JsonNumber(info.entry.stored_size) + ", " +
               JsonKey("unpacked_size") + JsonNumber(info.entry.unpacked_size) + ", " +
               JsonKey("installed_size") + JsonNumber(info.installed_size()) + ", " +
               JsonKey("crc32") +
               (crc ? JsonNumber(record.entry_crcs[info.index]) : std::string("null")) + "}";
    }

    // A line for what could not be read, in JSON only: people read it on
    // standard error, programs that join the lines of many runs need it.
    void Unreadable(const Place& at, const std::string& why) {
        if (options_.json || catalog_) Emit(ShortJson(at, "unreadable", why), true);
    }

    // What is passed over: told on standard error, with --all a JSON line.
    void Passed(const Place& at, const std::string& why, uint64_t* count, bool error) {
        ++*count;
        if (error)
            ReportError(at.shown, NO_OFFSET, why + "; passed over");
        else
            ReportWarning(at.shown, NO_OFFSET, why + "; passed over");
        if (options_.all) PassedJson(at, why);
    }

    void PassedJson(const Place& at, const std::string& why) {
        if (options_.json || catalog_) Emit(ShortJson(at, "passed_over", why), options_.json);
    }

    std::string ShortJson(const Place& at, const char* verdict, const std::string& why) const {
        return "{" + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ", " +
               FileJson(at.path) + JsonKey("verdict") + JsonString(verdict) + ", " +
               JsonKey("reason") + JsonString(RepairUtf8(why)) + ChainJson(at) + source_ + "}\n";
    }

    const Options& options_;
    Catalog* catalog_;
    std::string source_;   // the "source" member of the JSON lines of the file being read
    std::string sha256_;   // the installer's digest for its JSON line, "" when not read
    // The progress line: files and bytes read, installers found, the archive read.
    Progress progress_{"scanning", UNKNOWN_TOTAL};
    uint64_t bytes_ = 0;
    std::string inside_archive_;
    ArchiveLimits limits_{options_.depth, options_.max_member_size};
    const Place* file_ = nullptr;  // the file whose archive is walked
    InstallerModel pending_;       // the file's model while its archive is looked for
    Tally tally_;
    std::vector<FileId> inside_;
    std::set<std::pair<uint64_t, uint64_t>> walked_; // every folder walked, by FileId
};

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& name) {
    return Matches(LowerCaseAscii(pattern), LowerCaseAscii(name));
}

int RunScan(const Options& options) {
    Catalog catalog;
    std::string error;
    if (!options.catalog.empty() && !catalog.Open(options.catalog, &error)) {
        ReportError(std::string(), NO_OFFSET, error);
        return EXIT_BAD_INPUT;
    }
    Scan scan(options, options.catalog.empty() ? nullptr : &catalog);
    for (const std::string& path : options.inputs) scan.Argument(path);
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
