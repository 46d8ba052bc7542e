#include "package/locator.h"

#include "package/format.h"

#include <cstring>

namespace package {
namespace {

// A position the installer seeks to: its seeks take a signed 32-bit
// offset, so a position the header arithmetic puts at 2 GiB or beyond
// names no place in the file.
int SeekRead(const ByteSource& source, uint64_t offset, void* out, uint32_t count) {
    return offset < OFFSET_LIMIT && ReadAt(source, offset, out, count);
}

// The name field holds up to 8 bytes, NUL-terminated only when shorter:
// ".rsrc" and its NUL are the first 6.
bool IsResourceSection(const unsigned char* header) {
    return std::memcmp(header, ".rsrc", 6) == 0;
}

// Where the walk stopped. Out of line and through a pointer: the installer
// carries this walk, and one copy of the result per exit would triple it.
__attribute__((noinline)) void Stop(LocatorResult* walk, LocatorStep step, uint64_t record,
                                    uint64_t target) {
    walk->step = step;
    walk->record = record;
    walk->target = target;
}

void Walk(const ByteSource& source, LocatorResult& walk) {
    unsigned char buffer[PE_HEADERS_SIZE];
    if (!SeekRead(source, DOS_LFANEW_OFFSET, buffer, 4))
        return Stop(&walk, LocatorStep::Lfanew, DOS_LFANEW_OFFSET, DOS_LFANEW_OFFSET);
    uint64_t lfanew = GetU32(buffer);

    // Signature and optional header are read past unexamined; only the
    // section count matters, and the optional header is taken at its
    // 32-bit size whatever SizeOfOptionalHeader says.
    if (!SeekRead(source, lfanew, buffer, PE_HEADERS_SIZE))
        return Stop(&walk, LocatorStep::PeHeaders, DOS_LFANEW_OFFSET, lfanew);
    uint16_t sections = GetU16(buffer + PE_SIGNATURE_SIZE + 2);
    walk.sections = sections;

    // The section headers follow on from the optional header.
    uint64_t table = lfanew + PE_HEADERS_SIZE;
    unsigned char section[SECTION_HEADER_SIZE];
    uint64_t at = table;
    bool found = false;
    for (uint16_t i = 0; i < sections && !found; ++i) {
        at = table + uint64_t(i) * SECTION_HEADER_SIZE;
        if (!ReadAt(source, at, section, SECTION_HEADER_SIZE)) {
            walk.section_index = i;
            return Stop(&walk, LocatorStep::SectionHeader, table, at);
        }
        found = IsResourceSection(section);
    }
    if (!found) return Stop(&walk, LocatorStep::NoResourceSection, table, table);
    uint32_t virtual_address = GetU32(section + 12);
    uint32_t raw = GetU32(section + 20);
    walk.root = raw;

    // The root's header is read past, then its first entry (the type).
    unsigned char entry[RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE];
    if (!SeekRead(source, raw, entry, sizeof entry))
        return Stop(&walk, LocatorStep::ResourceRoot, at, raw);
    uint64_t entry_at = uint64_t(raw) + RESOURCE_DIRECTORY_SIZE;
    std::memmove(entry, entry + RESOURCE_DIRECTORY_SIZE, RESOURCE_ENTRY_SIZE);
    walk.type_name = GetU32(entry);

    // From a directory entry to the first entry of the directory it points
    // to: the offset counts from the section start, and the pointed-to
    // directory's own header is stepped over. Bit 31 (subdirectory) is
    // cleared, not tested.
    const LocatorStep levels[] = {LocatorStep::NameEntry, LocatorStep::LanguageEntry};
    for (LocatorStep level : levels) {
        uint64_t next = uint64_t(raw) + RESOURCE_DIRECTORY_SIZE +
                        (GetU32(entry + 4) & ~RESOURCE_SUBDIRECTORY_FLAG);
        if (!SeekRead(source, next, entry, RESOURCE_ENTRY_SIZE))
            return Stop(&walk, level, entry_at, next);
        if (level == LocatorStep::NameEntry) walk.resource_name = GetU32(entry);
        entry_at = next;
    }

    // The language entry points at the data entry; its offset is taken as
    // it stands.
    unsigned char data_entry[RESOURCE_DATA_ENTRY_SIZE];
    uint64_t data_at = uint64_t(raw) + GetU32(entry + 4);
    if (!SeekRead(source, data_at, data_entry, RESOURCE_DATA_ENTRY_SIZE))
        return Stop(&walk, LocatorStep::DataEntry, entry_at, data_at);
    // The data entry holds an image address; the section's two bases turn
    // it into a file offset (modulo 2^32, as the 32-bit sum would).
    uint32_t start = GetU32(data_entry) - virtual_address + raw;
    if (start >= OFFSET_LIMIT) return Stop(&walk, LocatorStep::PackageStart, data_at, start);
    return Stop(&walk, LocatorStep::Found, data_at, start);
}

}  // namespace

LocatorResult LocatePackage(const ByteSource& source) {
    LocatorResult walk = {};
    Walk(source, walk);
    return walk;
}

}  // namespace package
