// What every build shares: the archives' signatures, and the chains' text
// form, what splits it and how a member's name is shown in it.
#include "reading/archive.h"

#include "system/files.h"
#include "system/text.h"

#include <cstring>

using namespace sys;

namespace reading {

const char* ArchiveSignature(const unsigned char* head, size_t size) {
    struct Magic {
        size_t offset;
        const char* bytes;
        size_t length;
        const char* kind;
    };
    // tar's magic at 257 (POSIX "ustar\0", GNU "ustar  "); LHA's method
    // at 2 ("-lh5-", "-lz4-"); ISO 9660's first volume descriptor in
    // sector 16.
    static const Magic MAGICS[] = {
        {0, "PK\3\4", 4, "ZIP"},        {0, "PK\5\6", 4, "ZIP"},
        {0, "7z\xBC\xAF\x27\x1C", 6, "7-Zip"}, {0, "MSCF", 4, "CAB"},
        {0, "Rar!\x1A\7", 6, "RAR"},     {0, "\x1F\x8B", 2, "gzip"},
        {0, "BZh", 3, "bzip2"},           {0, "\xFD" "7zXZ\0", 6, "xz"},
        {0, "\x28\xB5\x2F\xFD", 4, "zstd"}, {0, "\x1F\x9D", 2, "compress"},
        {0, "0707", 4, "cpio"},
        {0, "\xC7\x71", 2, "cpio"},       {257, "ustar", 5, "tar"},
        {2, "-lh", 3, "LHA"},             {2, "-lz", 3, "LHA"},
        {32769, "CD001", 5, "ISO 9660"},
    };
    for (const Magic& m : MAGICS)
        if (m.offset + m.length <= size && std::memcmp(head + m.offset, m.bytes, m.length) == 0)
            return m.kind;
    return nullptr;
}

std::string ShownMemberName(const std::string& name) {
    std::string shown = EscapeForLine(name);
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        bool alone = shown[i] != '/' ||
                     (i > 0 && i + 1 < shown.size() && shown[i - 1] != '/' && shown[i + 1] != '/');
        out += alone ? std::string(1, shown[i]) : std::string("\\x2f");
    }
    return out;
}

bool OpenChainMember(const std::string& text, uint64_t max_size, std::FILE** out,
                     std::string* error) {
    error->clear();
    const std::string separator = CHAIN_SEPARATOR;
    // A path that is a regular file has no longer path below it, so at most
    // one place to split at names one.
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, at + 1)) {
        std::string path = text.substr(0, at);
        PathLook look;
        std::string why;
        if (path.empty() || !LookAtPath(path, true, &look, &why) || look.kind != NodeKind::File)
            continue;
        Chain members;
        for (size_t from = at + separator.size();;) {
            size_t next = text.find(separator, from);
            members.push_back(text.substr(from, next == std::string::npos ? next : next - from));
            if (next == std::string::npos) break;
            from = next + separator.size();
        }
        bool special = false;
        std::FILE* file = OpenRegularFile(path, true, &special, &why);
        if (!file) {
            *error = "cannot open " + path + ": " + why;
            return false;
        }
        bool read = ReadArchiveMember(file, members, max_size, out, error);
        std::fclose(file);
        return read;
    }
    return false;
}

}  // namespace reading
