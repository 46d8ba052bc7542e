// Reading inside archives and disc images (ISO 9660, ZIP, 7z, CAB, LHA,
// tar plain or compressed, RAR) for scan, and the member named by a chain
// for list, check and extract. Nothing is unpacked to disk but a member
// that may be an installer: each member is read as a stream, its first
// HEAD_SIZE bytes looked at, and it is given up unless they begin a
// Windows executable with a resource section (then it is copied to an
// unnamed temporary file, as the installer reader seeks) or an archive's
// signature (then it is read through, nested, without a copy). Memory
// stays within a few buffers for each archive open, whatever the number
// of members.
//
// A build without the archive library (the Win32 tool) reads no archive:
// it tells one by its first bytes and says so.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace reading {

// The first bytes of a member that decide what it is; e_lfanew of an
// executable lies well inside them.
constexpr size_t HEAD_SIZE = 64 * 1024;
// --depth and --max-member-size unless told.
constexpr int DEFAULT_ARCHIVE_DEPTH = 4;
constexpr uint64_t DEFAULT_MAX_MEMBER_SIZE = uint64_t(2) << 30;

// Whether this build reads inside archives.
bool ArchivesReadable();

// What is wrong with an archive or a member of it; each is reported and
// the walk goes on.
enum class ArchiveProblem {
    Damaged,     // the archive cannot be read on from here (cut short, a bad CRC...)
    Encrypted,   // a member whose data is encrypted: not read
    SizeLies,    // a member whose data is not the size its header declares
    UnsafeName,  // a member named with ".." or from the root: the name is only shown
    TooLarge,    // a member past --max-member-size: not read further
    TooDeep,     // an archive nested past --depth: not entered
};

// A member by its names from the outer file down: chain[0] is the file's
// path, each later one a member's name in the archive before it, as the
// archive has it (UTF-8 where the archive says).
using Chain = std::vector<std::string>;

// What the walk finds, told as it goes; the walk keeps nothing of them.
class ArchiveVisitor {
public:
    virtual ~ArchiveVisitor() = default;
    // An archive entered (chain names it), for progress.
    virtual void Entered(const Chain& chain) = 0;
    // A member whose head is that of a Windows executable with resources:
    // `file` holds all of it, positioned at its start, closed by the
    // walk afterwards. Returns whether it was an installer of ours; one
    // that is not is told next as Other.
    virtual bool Candidate(const Chain& chain, std::FILE* file) = 0;
    // A member that is neither: given up after its head.
    virtual void Other(const Chain& chain) = 0;
    virtual void Problem(const Chain& chain, ArchiveProblem problem, const std::string& text) = 0;
    // `bytes` more of members read.
    virtual void Read(uint64_t bytes) = 0;
};

struct ArchiveLimits {
    int depth = DEFAULT_ARCHIVE_DEPTH;  // archives open at once, the outer one counted
    uint64_t max_member_size = DEFAULT_MAX_MEMBER_SIZE;
};

enum class ArchiveWalk {
    NotAnArchive,  // no format this build reads: nothing told
    Walked,        // its members told, problems included
    NotReadable,   // an archive this build cannot look into; `kind` says which
};

// Looks into the regular file `file` (read from its first byte, left
// open) named `chain[0]`. `kind` gets the format's name ("ZIP 2.0
// (deflation)") when it is walked, and when it is NotReadable the sentence
// that says so ("an archive (ZIP); this build ... does not look inside").
ArchiveWalk WalkArchive(std::FILE* file, const Chain& chain, const ArchiveLimits& limits,
                        ArchiveVisitor* visitor, std::string* kind);

// The first bytes that tell a format, ISO 9660's furthest in.
constexpr size_t SIGNATURE_SIZE = 32774;
// The archive format whose signature `head` (a file's or a member's first
// bytes, up to SIGNATURE_SIZE of them) holds ("ZIP", "ISO 9660"), or
// nullptr. Only a file or member with one is given to the archive reader:
// the signatures are quick to test, where the reader's own bidding looks
// through an executable for an archive appended to it, so self-extracting
// archives are not looked into.
const char* ArchiveSignature(const unsigned char* head, size_t size);

// A chain in one line: the file's path as shown, then each member's name
// shown by ShownMemberName, joined by CHAIN_SEPARATOR.
constexpr char CHAIN_SEPARATOR[] = "//";
// A member's name for a line: EscapeForLine's, with a '/' at either end or
// beside another '/' shown as \x2f, so that no name holds "//" and a chain
// splits back at each "//" alone.
std::string ShownMemberName(const std::string& name);

// The member `text` names, when it is a chain: the path before a "//"
// that is a regular file (at most one can be), then a member of that
// archive shown as the part up to the next "//", and so on. On success the member's bytes are
// in a temporary file (`*out`, at its start) and the result is true. False
// with `error` empty when `text` is no chain (no "//", or no regular file
// before one); false with `error` set when it is one whose member cannot
// be read (not found, encrypted, damaged, past `max_size`, or this build
// reads no archives).
bool OpenChainMember(const std::string& text, uint64_t max_size, std::FILE** out,
                     std::string* error);

// The member of the archive open in `file` (read from its first byte)
// that `members` name, each as ShownMemberName shows it, the later ones
// inside the earlier: as OpenChainMember, from the file on.
bool ReadArchiveMember(std::FILE* file, const Chain& members, uint64_t max_size, std::FILE** out,
                       std::string* error);

}  // namespace reading
