// The package as it lies in an installer file: constants and the on-disk
// records, shared by the installer's readers and the packer. Numbers are
// little-endian; records are read and written field by field.
#pragma once

#include <cstdint>

namespace package {

// Where the package starts: the data of the string-named resource type
// "LASTRES", id 1000, language 1033, which the build places first in the
// resource directory and last in the resource section.
constexpr char RESOURCE_TYPE[] = "LASTRES";
constexpr uint16_t RESOURCE_ID = 1000;
constexpr uint16_t RESOURCE_LANGUAGE = 1033;
constexpr uint32_t RESOURCE_PLACEHOLDER_SIZE = 4;

// PE records the locator reads.
constexpr uint32_t DOS_LFANEW_OFFSET = 60;
constexpr uint32_t PE_SIGNATURE_SIZE = 4;
constexpr uint32_t FILE_HEADER_SIZE = 20;
constexpr uint32_t OPTIONAL_HEADER_SIZE = 224; // fixed: SizeOfOptionalHeader is not consulted
// Signature, file header and optional header, read one after another.
constexpr uint32_t PE_HEADERS_SIZE = PE_SIGNATURE_SIZE + FILE_HEADER_SIZE + OPTIONAL_HEADER_SIZE;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t RESOURCE_DIRECTORY_SIZE = 16;
constexpr uint32_t RESOURCE_ENTRY_SIZE = 8;
constexpr uint32_t RESOURCE_DATA_ENTRY_SIZE = 16;
constexpr uint32_t RESOURCE_SUBDIRECTORY_FLAG = 0x80000000u;
// Readers of the whole image (the tool's) also check these.
constexpr uint16_t PE32_MAGIC = 0x10B;                  // the optional header's first field
constexpr uint32_t RESOURCE_NAME_IS_STRING_FLAG = 0x80000000u; // an entry named by text

// Package header.
constexpr uint32_t TITLE_SIZE = 32;
constexpr uint32_t HEADER_SIZE = 34; // title, first_file_number

// Entry table: records follow the header; the first whose stored_size is 0
// ends the table and is written as 16 zero bytes.
constexpr uint32_t ENTRY_SIZE = 16;
constexpr uint32_t EXTENSION_SIZE = 4;

// Entry offsets feed seeks that take a signed 32-bit offset.
constexpr uint64_t OFFSET_LIMIT = 0x80000000ull;

// Integrity record, version 1. The packer writes it right after the last
// entry's data, where the installer never reads; a reader finds it from the
// table (the first byte after the table and every entry's data), so bytes
// appended to the file later do not hide it. Every CRC is CRC-32 as zlib
// computes it. It detects damage, not tampering: whoever changes a package
// can write a new record.
//
//   0       8  magic "VORINTEG"
//   8       4  version (1)
//   12      4  record_size: 32 + 4 x entry_count, this whole record
//   16      4  entry_count: the table's records before its terminator
//   20      4  table_crc: the header and the table with its terminator
//   24      4  package_crc: every byte from the package start to the record
//   28  4 x n  the CRC of each entry's stored bytes, in table order
//   28+4n   4  record_crc: the record's bytes before this field
//
// A later version keeps the first 16 bytes and ends with its own CRC, so a
// reader that does not know it can still step over the record and tell a
// later record from a damaged one.
constexpr unsigned char INTEGRITY_MAGIC[8] = {'V', 'O', 'R', 'I', 'N', 'T', 'E', 'G'};
constexpr uint32_t INTEGRITY_VERSION = 1;
constexpr uint32_t INTEGRITY_PREFIX_SIZE = 16; // magic, version, record_size
constexpr uint32_t INTEGRITY_HEADER_SIZE = 28; // up to the entries' CRCs
constexpr uint32_t INTEGRITY_CRC_SIZE = 4;

// The size of a version-1 record over `entry_count` entries.
inline uint64_t IntegrityRecordSize(uint64_t entry_count) {
    return INTEGRITY_HEADER_SIZE + INTEGRITY_CRC_SIZE * (entry_count + 1);
}

struct PackageHeader {
    char saver_title[TITLE_SIZE]; // NUL-padded, no terminator at 32 characters
    uint16_t first_file_number;   // FILE number of the entry at index 2
};

struct PackageEntry {
    uint32_t offset;        // absolute file offset of the data
    uint32_t stored_size;   // 0 marks the terminator
    uint32_t unpacked_size; // 0: stored; otherwise a compressed stream of this size
    char extension[EXTENSION_SIZE]; // ".TMP"; NUL-padded, no terminator at 4
};

struct IntegrityHeader {
    uint32_t version;
    uint32_t record_size;
    uint32_t entry_count;
    uint32_t table_crc;
    uint32_t package_crc;
};

inline uint16_t GetU16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}
inline void PutU16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The table ends at the first record whose stored_size is 0.
inline bool IsTerminator(const PackageEntry& e) { return e.stored_size == 0; }
// The bytes the installer writes for an entry, as its total counts them.
inline uint32_t EntryInstallSize(const PackageEntry& e) {
    return e.unpacked_size != 0 ? e.unpacked_size : e.stored_size;
}

// Records from and to their 16 on-disk bytes.
inline PackageEntry DecodeEntry(const unsigned char* p) {
    PackageEntry e;
    e.offset = GetU32(p);
    e.stored_size = GetU32(p + 4);
    e.unpacked_size = GetU32(p + 8);
    for (uint32_t i = 0; i < EXTENSION_SIZE; ++i) e.extension[i] = char(p[12 + i]);
    return e;
}
inline void EncodeEntry(const PackageEntry& e, unsigned char* p) {
    PutU32(p, e.offset);
    PutU32(p + 4, e.stored_size);
    PutU32(p + 8, e.unpacked_size);
    for (uint32_t i = 0; i < EXTENSION_SIZE; ++i) p[12 + i] = uint8_t(e.extension[i]);
}

// The integrity record's first INTEGRITY_HEADER_SIZE bytes, without its
// magic, which the reader compares first; the writer puts it in front.
inline IntegrityHeader DecodeIntegrityHeader(const unsigned char* p) {
    IntegrityHeader h;
    h.version = GetU32(p + 8);
    h.record_size = GetU32(p + 12);
    h.entry_count = GetU32(p + 16);
    h.table_crc = GetU32(p + 20);
    h.package_crc = GetU32(p + 24);
    return h;
}
inline void EncodeIntegrityHeader(const IntegrityHeader& h, unsigned char* p) {
    for (uint32_t i = 0; i < sizeof INTEGRITY_MAGIC; ++i) p[i] = INTEGRITY_MAGIC[i];
    PutU32(p + 8, h.version);
    PutU32(p + 12, h.record_size);
    PutU32(p + 16, h.entry_count);
    PutU32(p + 20, h.table_crc);
    PutU32(p + 24, h.package_crc);
}

}  // namespace package
