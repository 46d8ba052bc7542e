// The build without the archive library (the Win32 tool): no archive is
// read, but one is told by its first bytes so that the run can say why it
// was not looked into.
#include "cli/archive.h"

#include <cstring>

namespace cli {
namespace {

constexpr char NOT_READ[] = "this build of vorelta does not look inside archives";

// The format whose signature `head` (the file's first bytes) starts with.
const char* KindByMagic(const unsigned char* head, size_t size) {
    struct Magic {
        size_t offset;
        const char* bytes;
        size_t length;
        const char* kind;
    };
    static const Magic MAGICS[] = {
        {0, "PK\3\4", 4, "ZIP"},          {0, "7z\xBC\xAF\x27\x1C", 6, "7-Zip"},
        {0, "MSCF", 4, "CAB"},            {0, "Rar!\x1A\7", 6, "RAR"},
        {0, "\x1F\x8B", 2, "gzip"},       {0, "BZh", 3, "bzip2"},
        {0, "\xFD" "7zXZ\0", 6, "xz"},    {257, "ustar", 5, "tar"},
        {2, "-lh", 3, "LHA"},             {32769, "CD001", 5, "ISO 9660"},
    };
    for (const Magic& m : MAGICS)
        if (m.offset + m.length <= size && std::memcmp(head + m.offset, m.bytes, m.length) == 0)
            return m.kind;
    return nullptr;
}

}  // namespace

bool ArchivesReadable() { return false; }

ArchiveWalk WalkArchive(std::FILE* file, const Chain&, const ArchiveLimits&, ArchiveVisitor*,
                        std::string* kind) {
    static unsigned char head[32774];
    if (std::fseek(file, 0, SEEK_SET) != 0) return ArchiveWalk::NotAnArchive;
    size_t size = std::fread(head, 1, sizeof head, file);
    const char* found = KindByMagic(head, size);
    if (!found) return ArchiveWalk::NotAnArchive;
    *kind = "an archive (" + std::string(found) + "); " + NOT_READ;
    return ArchiveWalk::NotReadable;
}

bool ReadArchiveMember(std::FILE*, const Chain&, uint64_t, std::FILE**, std::string* error) {
    *error = NOT_READ;
    return false;
}

}  // namespace cli
