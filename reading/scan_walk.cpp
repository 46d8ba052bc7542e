#include "reading/scan_walk.h"

#include "reading/signature.h"
#include "reading/targets.h"
#include "system/destination.h"
#include "system/files.h"
#include "system/messages.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace sys;

namespace reading {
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

// A member's place from its chain: the file's, with each name joined on.
ScanPlace MemberPlace(const ScanPlace& file, const Chain& chain) {
    ScanPlace at = file;
    at.chain = chain;
    for (size_t i = 1; i < chain.size(); ++i)
        at.shown += CHAIN_SEPARATOR + ShownMemberName(chain[i]);
    return at;
}

// The whole installer's SHA-256, for the catalogue to tell copies.
std::string Sha256Of(InputFile& file) {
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

}  // namespace

void ScanWalk::Argument(const std::string& path) {
    ScanPlace at;
    at.path = path;
    at.shown = EscapeControls(path);
    Visit(at, true, false);
}

// An argument is followed when it is a link, as the user named it;
// below it links are followed only with --follow.
// `in_kernel`: the folder it is in is on one of the kernel's file
// systems, which the user named.
void ScanWalk::Visit(const ScanPlace& at, bool argument, bool in_kernel) {
    const std::string& path = at.path;
    bool follow = request_.follow || argument;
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
        visitor_->PassedOver(at, "a link, not followed");
        return;
    case NodeKind::Other:
    case NodeKind::Missing:
        Passed(at, "no regular file (a FIFO, a device or a socket)", &tally_.special, false);
        return;
    }
}

bool ScanWalk::Excluded(const std::string& path) const {
    std::string name = LastComponent(path);
    for (const std::string& pattern : request_.exclude)
        if (GlobMatches(pattern, name)) return true;
    return false;
}

bool ScanWalk::Wanted(const std::string& path) const {
    if (Excluded(path)) return false;
    if (request_.include.empty()) return true;
    std::string name = LastComponent(path);
    for (const std::string& pattern : request_.include)
        if (GlobMatches(pattern, name)) return true;
    return false;
}

// The folders the walk is inside, so that a link or a mount leading to
// one of them is told as the loop it is instead of being walked for ever.
void ScanWalk::Folder(const ScanPlace& at, const FileId& id, bool kernel) {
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
        visitor_->PassedOver(at, "a folder walked already");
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
        Visit({PathBelow(path, {name}), PathBelow(at.shown, {EscapeForLine(name)})}, false,
              kernel);
    inside_.pop_back();
}

void ScanWalk::File(const ScanPlace& at, bool follow) {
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
    ScanPlace read = at;
    if (request_.sources) {
        read.has_source = true;
        read.size = file.size();
        read.mtime = ModifiedTime(file.stream());
        if (visitor_->Unchanged(path, read.size, read.mtime)) {
            ++tally_.unchanged;
            Detail(at.shown + ": unchanged since the catalogue's run");
            return;
        }
    }
    ++tally_.files;
    bytes_ += file.size();
    FileInside(read, file, path);
    inside_archive_.clear();
    if (progress_.Due()) ShowProgress();
}

void ScanWalk::FileInside(const ScanPlace& at, InputFile& file, const std::string& path) {
    if (Judge(at, file, path, true)) return;
    std::string kind;
    file_ = &at;
    ArchiveWalk walk = ArchiveWalk::NotAnArchive;
    if (request_.depth > 0) walk = WalkArchive(file.stream(), {path}, limits_, this, &kind);
    file_ = nullptr;
    if (walk == ArchiveWalk::Walked) return;
    if (walk == ArchiveWalk::NotReadable) {
        ++tally_.not_looked_into;
        ReportWarning(at.shown, NO_OFFSET, kind);
    }
    // Not ours: no digest, whatever the installer before it had.
    sha256_.clear();
    Counted(at, Verdict::NotAnInstaller, pending_);
}

// Reads the installer in `file` (named `path` for its installed
// names), and tells it unless it is none of ours; then, with
// `keep_other`, it is left for the caller to tell (in pending_), as an
// archive may be. True when it was told.
bool ScanWalk::Judge(const ScanPlace& at, InputFile& file, const std::string& path,
                     bool keep_other) {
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
        ExamineRequest examine;
        examine.windows_dir = request_.windows_dir;
        examine.code_page = request_.code_page;
        // "-" names standard input to the other commands, whose base name
        // is "stdin": an installer scan finds under that name is judged so too.
        examine.base = path == STANDARD_STREAM ? "stdin" : InstallerBaseName(path);
        examine.decode = request_.verify;
        if (!ExamineInstaller(file, examine, &model, &findings)) {
            ++tally_.unreadable;
            Unreadable(at, "cannot read it to the end");
            return true;
        }
    }
    Verdict verdict = VerdictOf(model, request_.verify);
    if (verdict == Verdict::NotAnInstaller && keep_other) {
        pending_ = std::move(model);
        return false;
    }
    sha256_.clear();
    if (verdict != Verdict::NotAnInstaller && request_.sources) sha256_ = Sha256Of(file);
    Counted(at, verdict, model);
    return true;
}

void ScanWalk::Counted(const ScanPlace& at, Verdict verdict, const InstallerModel& model) {
    switch (verdict) {
    case Verdict::Ok: ++tally_.installers; break;
    case Verdict::Anomalies: ++tally_.installers, ++tally_.damaged; break;
    case Verdict::NotVerified: ++tally_.installers, ++tally_.unverified; break;
    case Verdict::NoPackage: ++tally_.stubs; break;
    default: ++tally_.others; break;
    }
    visitor_->Judged(at, verdict, model, sha256_);
}

// What the archive walk finds inside file_.
void ScanWalk::Entered(const Chain& chain) {
    ++tally_.archives;
    inside_archive_ = MemberPlace(*file_, chain).shown;
    ShowProgress();
}

bool ScanWalk::Candidate(const Chain& chain, std::FILE* copy) {
    ScanPlace at = MemberPlace(*file_, chain);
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

void ScanWalk::Other(const Chain& chain) {
    ++tally_.members;
    ++tally_.others;
    ScanPlace at = MemberPlace(*file_, chain);
    const char* why = "not a Windows executable with resources";
    visitor_->OtherMember(at, why);
}

void ScanWalk::Problem(const Chain& chain, ArchiveProblem problem, const std::string& text) {
    size_t kind = size_t(problem);
    ++tally_.problems[kind];
    ScanPlace at = MemberPlace(*file_, chain);
    if (problem == ArchiveProblem::UnsafeName)
        ReportWarning(at.shown, NO_OFFSET, text);
    else
        ReportError(at.shown, NO_OFFSET, text);
    visitor_->ArchiveFault(at, problem, text);
}

void ScanWalk::Read(uint64_t bytes) {
    bytes_ += bytes;
    if (progress_.Due()) ShowProgress();
}

// "1,234 files, 5.6 GiB, 7 installers, in PATH//MEMBER"
void ScanWalk::ShowProgress() {
    std::string text = Plural(tally_.files, "file", "files") + ", " + ByteSize(bytes_) + ", " +
                       Plural(tally_.installers, "installer", "installers");
    progress_.Show(inside_archive_.empty() ? text : text + ", in " + inside_archive_);
}

void ScanWalk::Unreadable(const ScanPlace& at, const std::string& why) {
    visitor_->Unreadable(at, why);
}

// What is passed over: told on standard error, and to the visitor.
void ScanWalk::Passed(const ScanPlace& at, const std::string& why, uint64_t* count, bool error) {
    ++*count;
    if (error)
        ReportError(at.shown, NO_OFFSET, why + "; passed over");
    else
        ReportWarning(at.shown, NO_OFFSET, why + "; passed over");
    visitor_->PassedOver(at, why);
}


bool GlobMatches(const std::string& pattern, const std::string& name) {
    return Matches(LowerCaseAscii(pattern), LowerCaseAscii(name));
}

}  // namespace reading
