// Finding the package behind the installer's resources and the two reads
// the installer makes of it. Every number is taken byte by byte from the
// file, little-endian, whatever the host's byte order and struct layout.
#include "package/package.h"

#include <cstring>

using namespace package;

uint32_t install_size_total = 0;

namespace {

bool ReadExact(HFILE file, unsigned char* buffer, UINT count) {
    return _lread(file, buffer, count) == count;
}

// The seeks take a signed 32-bit offset: a position the header arithmetic
// puts at 2 GiB or beyond names no place in the file.
bool SeekTo(HFILE file, uint64_t position) {
    return position < OFFSET_LIMIT &&
           _llseek(file, LONG(position), FILE_BEGIN) == LONG(position);
}

// The name field holds up to 8 bytes, NUL-terminated only when shorter:
// ".rsrc" and its NUL are the first 6.
bool IsResourceSection(const unsigned char* header) {
    return std::memcmp(header, ".rsrc", 6) == 0;
}

// From a directory entry to the first entry of the directory it points to:
// the offset counts from the section start, and the pointed-to directory's
// own header is stepped over. Bit 31 (subdirectory) is cleared, not tested.
bool FollowFirstEntry(HFILE file, uint32_t section, unsigned char* entry) {
    uint32_t offset = GetU32(entry + 4) & ~RESOURCE_SUBDIRECTORY_FLAG;
    return SeekTo(file, uint64_t(section) + RESOURCE_DIRECTORY_SIZE + offset) &&
           ReadExact(file, entry, RESOURCE_ENTRY_SIZE);
}

}  // namespace

int SeekPackageStart(HFILE file) {
    unsigned char buffer[OPTIONAL_HEADER_SIZE];
    if (!SeekTo(file, DOS_LFANEW_OFFSET) || !ReadExact(file, buffer, 4)) return 0;
    uint32_t lfanew = GetU32(buffer);

    // Signature and optional header are read past unexamined; only the
    // section count matters, and the optional header is taken at its
    // 32-bit size whatever SizeOfOptionalHeader says.
    unsigned char file_header[FILE_HEADER_SIZE];
    if (!SeekTo(file, lfanew) || !ReadExact(file, buffer, PE_SIGNATURE_SIZE) ||
        !ReadExact(file, file_header, FILE_HEADER_SIZE) ||
        !ReadExact(file, buffer, OPTIONAL_HEADER_SIZE))
        return 0;
    uint16_t sections = GetU16(file_header + 2);

    unsigned char section[SECTION_HEADER_SIZE];
    bool found = false;
    for (uint16_t i = 0; i < sections && !found; ++i) {
        if (!ReadExact(file, section, SECTION_HEADER_SIZE)) return 0;
        found = IsResourceSection(section);
    }
    if (!found) return 0;
    uint32_t virtual_address = GetU32(section + 12);
    uint32_t raw = GetU32(section + 20);

    // First entry of the root (type), then of the name level, then of the
    // language level: the build puts the package's resource first at each.
    unsigned char entry[RESOURCE_ENTRY_SIZE];
    if (!SeekTo(file, raw) || !ReadExact(file, buffer, RESOURCE_DIRECTORY_SIZE) ||
        !ReadExact(file, entry, RESOURCE_ENTRY_SIZE) || !FollowFirstEntry(file, raw, entry) ||
        !FollowFirstEntry(file, raw, entry))
        return 0;

    // The language entry points at the data entry; its offset is taken as
    // it stands.
    unsigned char data_entry[RESOURCE_DATA_ENTRY_SIZE];
    if (!SeekTo(file, uint64_t(raw) + GetU32(entry + 4)) ||
        !ReadExact(file, data_entry, RESOURCE_DATA_ENTRY_SIZE))
        return 0;
    // The data entry holds an image address; the section's two bases turn
    // it into a file offset (modulo 2^32, as the 32-bit sum would).
    uint32_t start = GetU32(data_entry) - virtual_address + raw;
    return SeekTo(file, start) ? 1 : 0;
}

HFILE OpenPackage() {
    char path[256];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that filled the whole buffer was cut short: it names another
    // file, or none.
    if (length == 0 || length >= sizeof path) return HFILE_ERROR;
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return HFILE_ERROR;
    if (!SeekPackageStart(file)) {
        _lclose(file);
        return HFILE_ERROR;
    }
    return file;
}

void ReadPackageTitle(char* title) {
    HFILE file = OpenPackage();
    if (file == HFILE_ERROR) return;
    // Straight into the caller's buffer: a short read leaves the rest as
    // it was.
    _lread(file, title, TITLE_SIZE);
    _lclose(file);
}

int ReadPackageEntry(HFILE file, PackageEntry* entry) {
    unsigned char record[ENTRY_SIZE];
    if (!ReadExact(file, record, ENTRY_SIZE)) return 0;
    *entry = DecodeEntry(record);
    return 1;
}

int ScanEntryTable() {
    HFILE file = OpenPackage();
    if (file == HFILE_ERROR) return 0;
    // Past the title; first_file_number is read but the total needs it not.
    unsigned char number[2];
    _llseek(file, TITLE_SIZE, FILE_CURRENT);
    _lread(file, number, sizeof number);
    PackageEntry entry;
    while (ReadPackageEntry(file, &entry)) {
        install_size_total += entry.unpacked_size != 0 ? entry.unpacked_size : entry.stored_size;
        if (entry.stored_size == 0) break;
    }
    _lclose(file);
    return 1;
}
