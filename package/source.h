// Random access to the bytes of an installer file, the one way the locator
// and the table reader see a file. The installer puts one over its HFILE,
// the tool over its own file I/O, tests and fuzz targets over memory.
#pragma once

#include "package/format.h"

#include <cstddef>
#include <cstdint>

namespace package {

// Reads exactly `count` bytes at file offset `offset` into `out`. Returns 1,
// or 0 when the file ends first or the read fails; `out` may then hold some
// of the bytes. A plain function and a context, so the installer needs no
// virtual calls or run-time support for them.
struct ByteSource {
    int (*read_at)(void* context, uint64_t offset, void* out, uint32_t count);
    void* context;
};

inline int ReadAt(const ByteSource& source, uint64_t offset, void* out, uint32_t count) {
    return source.read_at(source.context, offset, out, count);
}

// Bytes in memory, for tests, fuzz targets and checking a stub before it is
// written. The bytes must outlive the source.
struct MemoryBytes {
    const uint8_t* data;
    size_t size;
};
ByteSource MemorySource(MemoryBytes* bytes);

// The package header at the package start, and the table record at
// `offset`. Each returns 1, or 0 when the file ends before the record does.
int ReadPackageHeader(const ByteSource& source, uint64_t start, PackageHeader* header);
int ReadEntryRecord(const ByteSource& source, uint64_t offset, PackageEntry* entry);

}  // namespace package
