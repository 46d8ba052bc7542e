// The integrity record (package/format.h): CRC-32, the record pack writes
// after the last entry's data, and its reading and verification for check
// and extract. The installer never reads it, so none of this is in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reading {

class InputFile;
struct InstallerModel;

// CRC-32 as zlib's crc32() computes it: start with 0, then pass each
// result back in to go on over the next bytes.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
// The CRC-32 of A followed by B, from the CRC of each and B's length.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t size_b);

// The whole version-1 record for a package whose CRCs are known.
std::vector<uint8_t> IntegrityRecordBytes(uint32_t table_crc, uint32_t package_crc,
                                          const std::vector<uint32_t>& entry_crcs);

enum class IntegrityState {
    Absent,   // no record where the table puts it: an older packer's installer
    Unknown,  // a record of a later version: stepped over, not verified
    Damaged,  // a record that does not hold together: nothing can be verified
    Present,  // a whole version-1 record
};

struct IntegrityRecord {
    IntegrityState state = IntegrityState::Absent;
    uint64_t offset = 0;  // where it starts: after the table and every entry's data
    uint64_t size = 0;    // its bytes in the file; 0 unless Unknown or Present
    uint32_t version = 0;
    uint32_t table_crc = 0, package_crc = 0;
    std::vector<uint32_t> entry_crcs; // by entry index
};

// Looks for the record where a terminated table puts it and checks that it
// holds together (magic, version, size, entry count, its own CRC), without
// reading the package's data. Fills model->integrity; a damaged record is
// an anomaly. Needs the table read and the entries' places checked.
void ReadIntegrityRecord(InputFile& file, InstallerModel* model);

// With a Present record: the CRCs of the header and table, of each entry's
// stored bytes and of the whole package, each mismatch an anomaly. Entries
// already refused for where their data lies are passed over (they may
// overlap, and the work stays bounded by the file). Returns false, with the
// anomaly added, when the file cannot be read.
bool VerifyIntegrity(InputFile& file, InstallerModel* model);

// For check and extract: the note for an installer without a record, or
// with one this tool cannot read; nothing otherwise.
void NoteIntegrity(const InstallerModel& model);

// What an Unknown record is, for a message: "an integrity record of version
// 3, which this vorelta cannot read".
std::string UnknownRecordText(const IntegrityRecord& record);

}  // namespace reading
