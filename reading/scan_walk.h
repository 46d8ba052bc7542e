// The walk of scan: over the paths it is given, into folders, through links
// (arguments always, the rest with `follow`) and into archives, telling
// each file or member by check's rules (examine.h) and reading of each
// only what those rules need. A link or a mount leading back into a folder
// the walk is in is a loop, passed over; a folder reached again by another
// path is walked once. The walk holds one sorted list of names for each
// folder it is in and the identity of each folder walked, so its memory
// follows the depth of the tree, the size of a folder and the number of
// folders, not the number of files. Faults go to standard error through
// report.h, with a "scanning" progress line; what is found goes to the
// caller's ScanVisitor, which prints it.
#pragma once

#include "reading/archive.h"
#include "reading/examine.h"
#include "reading/installer_file.h"
#include "system/files.h"
#include "system/messages.h"
#include "system/text.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace reading {

struct ScanRequest {
    bool follow = false;    // links below the arguments followed too
    bool verify = false;    // each installer's record verified and its entries decoded
    int depth = 4;          // archives nested at most; 0: none looked into
    uint64_t max_member_size = uint64_t(2) << 30; // members larger are not read
    // Shell patterns (GlobMatches) of the last component: files taken only
    // when one of `include` matches (none: all), files and folders below
    // the arguments left out when one of `exclude` does.
    std::vector<std::string> include, exclude;
    std::string windows_dir = "C:\\WINDOWS";   // where the installed names are judged
    sys::CodePage code_page = sys::CodePage::Windows1252;
    // Each file's size and time and each installer's SHA-256 read for the
    // visitor (ScanPlace, ScanVisitor::Judged), and ScanVisitor::Unchanged
    // asked.
    bool sources = false;
};

// What a walk has met.
struct ScanTally {
    uint64_t files = 0;        // regular files looked into
    uint64_t installers = 0;   // with a package
    uint64_t damaged = 0;      // of them, with an anomaly
    uint64_t unverified = 0;   // of them, with verify, a record that cannot be read
    uint64_t stubs = 0;        // installers without a package
    uint64_t others = 0;       // files that are no installer of ours
    uint64_t filtered = 0;     // left out by include or exclude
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
    uint64_t unchanged = 0;    // files ScanVisitor::Unchanged kept from being read
};

// A path the walk reached: as the system takes it, and as the lines show
// it, the argument as typed and each name below it escaped for the line;
// for a member of an archive, the path of the file and the chain from it.
struct ScanPlace {
    std::string path;
    std::string shown;
    Chain chain;            // the file, then the members; empty: the file alone
    // With ScanRequest::sources, the file being read (a member's too): its
    // size and modification time (-1: unknown).
    bool has_source = false;
    uint64_t size = 0;
    int64_t mtime = -1;
};

// What the walk finds, in the order it finds it.
class ScanVisitor {
public:
    virtual ~ScanVisitor() = default;
    // A file or member told by check's rules; `sha256`, with
    // ScanRequest::sources, the digest of the last installer of ours read
    // ("" when it could not be read).
    virtual void Judged(const ScanPlace& at, Verdict verdict, const InstallerModel& model,
                        const std::string& sha256) = 0;
    // A member the archive walk did not copy out: no executable, `why`.
    virtual void OtherMember(const ScanPlace& at, const char* why) = 0;
    // An archive or member not read whole (reported already).
    virtual void ArchiveFault(const ScanPlace& at, ArchiveProblem problem,
                              const std::string& text) = 0;
    // A file or folder that could not be read (reported already).
    virtual void Unreadable(const ScanPlace& at, const std::string& why) = 0;
    // A place passed over, `why`: a loop, a special file, the kernel's
    // file systems, a link not followed, a folder walked already.
    virtual void PassedOver(const ScanPlace& at, const std::string& why) = 0;
    // With ScanRequest::sources: true when the file at `path` is as an
    // earlier run found it and need not be read again.
    virtual bool Unchanged(const std::string& path, uint64_t size, int64_t mtime) = 0;
};

class ScanWalk : private ArchiveVisitor {
public:
    ScanWalk(const ScanRequest& request, ScanVisitor* visitor)
        : request_(request), visitor_(visitor), limits_{request.depth, request.max_member_size} {}

    // Walks `path`, followed when it is a link, as the user named it.
    void Argument(const std::string& path);
    const ScanTally& tally() const { return tally_; }

private:
    void Visit(const ScanPlace& at, bool argument, bool in_kernel);
    bool Excluded(const std::string& path) const;
    bool Wanted(const std::string& path) const;
    void Folder(const ScanPlace& at, const sys::FileId& id, bool kernel);
    void File(const ScanPlace& at, bool follow);
    void FileInside(const ScanPlace& at, InputFile& file, const std::string& path);
    bool Judge(const ScanPlace& at, InputFile& file, const std::string& path, bool keep_other);
    void Counted(const ScanPlace& at, Verdict verdict, const InstallerModel& model);
    void Unreadable(const ScanPlace& at, const std::string& why);
    void Passed(const ScanPlace& at, const std::string& why, uint64_t* count, bool error);
    void ShowProgress();

    void Entered(const Chain& chain) override;
    bool Candidate(const Chain& chain, std::FILE* copy) override;
    void Other(const Chain& chain) override;
    void Problem(const Chain& chain, ArchiveProblem problem, const std::string& text) override;
    void Read(uint64_t bytes) override;

    const ScanRequest& request_;
    ScanVisitor* visitor_;
    std::string sha256_;   // the last installer's digest, "" when not read
    // The progress line: files and bytes read, installers found, the archive read.
    sys::Progress progress_{"scanning", sys::UNKNOWN_TOTAL};
    uint64_t bytes_ = 0;
    std::string inside_archive_;
    ArchiveLimits limits_;
    const ScanPlace* file_ = nullptr;  // the file whose archive is walked
    InstallerModel pending_;           // the file's model while its archive is looked for
    ScanTally tally_;
    std::vector<sys::FileId> inside_;
    std::set<std::pair<uint64_t, uint64_t>> walked_; // every folder walked, by FileId
};

// Whether `name` (one component, no directory) matches the shell pattern
// `pattern`: '*' any run of characters, '?' one character, "[abc]",
// "[a-z]" and "[!abc]" (or "[^abc]") one of a set or not of it, '\' the
// next character itself. ASCII letters match either case, as file names
// do on Windows and in the archives of DOS; a character is a UTF-8
// sequence, so '?' takes a whole one. A '[' without its ']' is itself.
bool GlobMatches(const std::string& pattern, const std::string& name);

}  // namespace reading
