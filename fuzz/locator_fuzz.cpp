// The locator walk on arbitrary files: the input is the whole executable.
// The walk may land anywhere, but it must not crash, and it must succeed
// exactly when the walk below (the same steps written out plainly) does,
// at the same package start.
#include "package/locator.h"
#include "fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The walk over the bytes: every read must lie in the file, every seek
// below 2 GiB. Returns true with the package start.
bool ExpectedStart(const uint8_t* data, size_t size, uint64_t* start) {
    constexpr uint64_t LIMIT = 0x80000000u;
    auto inside = [&](uint64_t at, uint64_t count) { return at < LIMIT && at + count <= size; };
    if (!inside(60, 4)) return false;
    const uint64_t lfanew = U32(data + 60);
    // Signature, file header and the 224-byte optional header, read in turn.
    if (!inside(lfanew, 248)) return false;
    const unsigned sections = unsigned(data[lfanew + 6]) | unsigned(data[lfanew + 7]) << 8;
    const uint8_t* section = nullptr;
    for (unsigned i = 0; i < sections && !section; ++i) {
        uint64_t at = lfanew + 248 + 40ull * i;
        if (at + 40 > size) return false;
        if (std::memcmp(data + at, ".rsrc\0", 6) == 0) section = data + at;
    }
    if (!section) return false;
    const uint64_t va = U32(section + 12), raw = U32(section + 20);
    if (!inside(raw, 24)) return false;
    uint64_t entry = raw + 16;
    for (int level = 0; level < 2; ++level) {
        uint64_t next = raw + 16 + (U32(data + entry + 4) & 0x7FFFFFFFu);
        if (!inside(next, 8)) return false;
        entry = next;
    }
    const uint64_t data_entry = raw + U32(data + entry + 4);
    if (!inside(data_entry, 16)) return false;
    *start = uint32_t(U32(data + data_entry) - uint32_t(va) + uint32_t(raw));
    return *start < LIMIT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    package::MemoryBytes bytes{data, size};
    uint64_t expected = 0;
    const package::LocatorResult walk = package::LocatePackage(package::MemorySource(&bytes));
    const bool found = walk.step == package::LocatorStep::Found;
    Require(found == ExpectedStart(data, size, &expected), "the walk succeeds or fails where it should not");
    if (found) Require(walk.target == expected, "the walk ends elsewhere");
    return 0;
}
