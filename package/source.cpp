/*
 * Decodes the package header and table records from a ByteSource, and supplies the source that
 * reads from memory. Both readers fetch the whole record into a local buffer first, so a failed
 * read leaves the caller's struct as it was.
 */
#include "package/source.h"

#include "package/format.h"

#include <cstring>

namespace package {

ByteSource MemorySource(MemoryBytes* bytes) {
    ByteSource source;
    source.context = bytes;
    source.read_at = [](void* context, uint64_t offset, void* out, uint32_t count) {
        const MemoryBytes* m = static_cast<const MemoryBytes*>(context);
        // The subtraction cannot wrap once the first test has passed, while offset + count could.
        // With size 10, offset 8 and count 3, 3 > 2 fails and nothing is copied.
        if (offset > m->size || count > m->size - offset) return 0;
        std::memcpy(out, m->data + offset, count);
        return 1;
    };
    return source;
}

int ReadPackageHeader(const ByteSource& source, uint64_t start, PackageHeader* header) {
    unsigned char bytes[HEADER_SIZE];
    if (!ReadAt(source, start, bytes, HEADER_SIZE)) return 0;
    std::memcpy(header->saver_title, bytes, TITLE_SIZE);
    header->first_file_number = GetU16(bytes + TITLE_SIZE);
    return 1;
}

int ReadEntryRecord(const ByteSource& source, uint64_t offset, PackageEntry* entry) {
    unsigned char record[ENTRY_SIZE];
    if (!ReadAt(source, offset, record, ENTRY_SIZE)) return 0;
    *entry = DecodeEntry(record);
    return 1;
}

}  // namespace package
