// The build without the archive library (the Win32 tool): no archive is
// read, but one is told by its first bytes so that the run can say why it
// was not looked into.
#include "reading/archive.h"


namespace reading {
namespace {

constexpr char NOT_READ[] = "this build of vorelta does not look inside archives";

}  // namespace

bool ArchivesReadable() { return false; }

ArchiveWalk WalkArchive(std::FILE* file, const Chain&, const ArchiveLimits&, ArchiveVisitor*,
                        std::string* kind) {
    static unsigned char head[SIGNATURE_SIZE];
    if (std::fseek(file, 0, SEEK_SET) != 0) return ArchiveWalk::NotAnArchive;
    size_t size = std::fread(head, 1, sizeof head, file);
    const char* found = ArchiveSignature(head, size);
    if (!found) return ArchiveWalk::NotAnArchive;
    *kind = "an archive (" + std::string(found) + "); " + NOT_READ;
    return ArchiveWalk::NotReadable;
}

bool ReadArchiveMember(std::FILE*, const Chain&, uint64_t, std::FILE**, std::string* error) {
    *error = NOT_READ;
    return false;
}

}  // namespace reading
