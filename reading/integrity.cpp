#include "reading/integrity.h"

#include "reading/installer_file.h"
#include "system/files.h"
#include "system/messages.h"
#include "package/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace sys;

namespace reading {
namespace {

using package::INTEGRITY_CRC_SIZE;
using package::INTEGRITY_HEADER_SIZE;
using package::INTEGRITY_PREFIX_SIZE;

// The CRC-32 polynomial, bit-reversed as the CRC runs least significant
// bit first: bit 31 of a value stands for x^0.
constexpr uint32_t POLYNOMIAL = 0xEDB88320u;

// Eight tables, so that eight bytes are taken per step: table[0] is the
// byte-wise table, table[k] goes on over k more zero bytes.
struct CrcTables {
    uint32_t table[8][256];
};

CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ POLYNOMIAL : c >> 1;
        t.table[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t.table[k][i] = (t.table[k - 1][i] >> 8) ^ t.table[0][t.table[k - 1][i] & 0xFF];
    return t;
}

// Made at the first CRC, not at compile time: 8 KB the programs need not
// carry in their files.
const CrcTables& Tables() {
    static const CrcTables tables = MakeCrcTables();
    return tables;
}

// a × b modulo the polynomial; a must not be 0.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t bit = 1u << 31, product = 0;
    for (;;) {
        if (a & bit) {
            product ^= b;
            if ((a & (bit - 1)) == 0) break;
        }
        bit >>= 1;
        b = b & 1 ? (b >> 1) ^ POLYNOMIAL : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial; the powers repeat after 32.
struct PowerTable {
    uint32_t power[32];
};

constexpr PowerTable MakePowerTable() {
    PowerTable t{};
    uint32_t p = 1u << 30; // x^1
    for (int k = 0; k < 32; ++k) {
        t.power[k] = p;
        p = MultiplyModP(p, p);
    }
    return t;
}

constexpr PowerTable POWERS = MakePowerTable();

// x^(8n) modulo the polynomial: what n bytes of zeros do to a CRC.
uint32_t PowerOfBytes(uint64_t n) {
    uint32_t result = 1u << 31; // x^0
    for (int k = 3; n != 0; n >>= 1, ++k)
        if (n & 1) result = MultiplyModP(POWERS.power[k & 31], result);
    return result;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

std::string Num(uint64_t v) { return std::to_string(v); }

// One buffer for the whole run, like the copy buffer of entry_io.
std::vector<unsigned char>& ReadBuffer() {
    static std::vector<unsigned char> buffer(1 << 20);
    return buffer;
}

// The CRC-32 of `count` bytes of the file at `offset`, continuing `crc`.
bool CrcOfRange(InputFile& file, uint64_t offset, uint64_t count, uint32_t* crc) {
    std::vector<unsigned char>& buffer = ReadBuffer();
    while (count > 0) {
        size_t want = count < buffer.size() ? size_t(count) : buffer.size();
        if (!file.ReadAt(offset, buffer.data(), want)) return false;
        *crc = Crc32(*crc, buffer.data(), want);
        offset += want;
        count -= want;
    }
    return true;
}

std::string Mismatch(uint32_t found, uint32_t recorded) {
    return " (CRC-32 " + Hex(found) + ", recorded " + Hex(recorded) + ")";
}

// Reads the entries' CRCs and the record's own, checking the record's
// bytes as they come. False when the file ends first.
bool ReadRecordCrcs(InputFile& file, IntegrityRecord* record, const unsigned char* header,
                    uint32_t count, bool* whole) {
    uint32_t crc = Crc32(0, header, INTEGRITY_HEADER_SIZE);
    record->entry_crcs.resize(count);
    std::vector<unsigned char>& buffer = ReadBuffer();
    uint64_t at = record->offset + INTEGRITY_HEADER_SIZE;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = std::min<uint32_t>(count - done, uint32_t(buffer.size() / INTEGRITY_CRC_SIZE));
        if (!file.ReadAt(at, buffer.data(), size_t(n) * INTEGRITY_CRC_SIZE)) return false;
        crc = Crc32(crc, buffer.data(), size_t(n) * INTEGRITY_CRC_SIZE);
        for (uint32_t i = 0; i < n; ++i)
            record->entry_crcs[done + i] = package::GetU32(&buffer[size_t(i) * INTEGRITY_CRC_SIZE]);
        done += n;
        at += uint64_t(n) * INTEGRITY_CRC_SIZE;
    }
    unsigned char own[INTEGRITY_CRC_SIZE];
    if (!file.ReadAt(at, own, sizeof own)) return false;
    *whole = package::GetU32(own) == crc;
    return true;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    const auto& t = Tables().table;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; p += 8, size -= 8) {
        uint32_t low = crc ^ package::GetU32(p), high = package::GetU32(p + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; ++p, --size) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t size_b) {
    return MultiplyModP(PowerOfBytes(size_b), crc_a) ^ crc_b;
}

std::vector<uint8_t> IntegrityRecordBytes(uint32_t table_crc, uint32_t package_crc,
                                          const std::vector<uint32_t>& entry_crcs) {
    uint64_t size = package::IntegrityRecordSize(entry_crcs.size());
    std::vector<uint8_t> record(size_t(size), 0);
    package::IntegrityHeader header{package::INTEGRITY_VERSION, uint32_t(size),
                                    uint32_t(entry_crcs.size()), table_crc, package_crc};
    package::EncodeIntegrityHeader(header, record.data());
    for (size_t i = 0; i < entry_crcs.size(); ++i)
        package::PutU32(&record[INTEGRITY_HEADER_SIZE + INTEGRITY_CRC_SIZE * i], entry_crcs[i]);
    size_t own = record.size() - INTEGRITY_CRC_SIZE;
    package::PutU32(&record[own], Crc32(0, record.data(), own));
    return record;
}

void ReadIntegrityRecord(InputFile& file, InstallerModel* model) {
    IntegrityRecord& record = model->integrity;
    record = IntegrityRecord();
    if (!model->terminated) return;
    record.offset = model->data_end;
    uint64_t left = file.size() > record.offset ? file.size() - record.offset : 0;
    unsigned char header[INTEGRITY_HEADER_SIZE];
    if (left < sizeof package::INTEGRITY_MAGIC ||
        !file.ReadAt(record.offset, header, sizeof package::INTEGRITY_MAGIC) ||
        std::memcmp(header, package::INTEGRITY_MAGIC, sizeof package::INTEGRITY_MAGIC) != 0)
        return;
    auto damaged = [&](const std::string& why) {
        record.state = IntegrityState::Damaged;
        AddAnomaly(model, Problem::IntegrityRecordDamaged, int64_t(record.offset), -1,
                   "the integrity record is damaged: " + why + "; nothing can be verified");
    };
    const std::string cut = "the file ends inside it";
    if (left < INTEGRITY_PREFIX_SIZE || !file.ReadAt(record.offset, header, INTEGRITY_PREFIX_SIZE))
        return damaged(cut);
    record.version = package::GetU32(header + 8);
    uint32_t record_size = package::GetU32(header + 12);
    if (record.version == 0) return damaged("its version is 0");
    if (record.version > package::INTEGRITY_VERSION) {
        // A later packer's record: its size and its own CRC, last, are all
        // that can be read, and the CRC must hold before the version can be
        // believed: a flipped bit of version 1 reads as a later one.
        if (record_size < INTEGRITY_PREFIX_SIZE + INTEGRITY_CRC_SIZE || record_size > left)
            return damaged("its size field says " + Num(record_size) + " bytes, and " + Num(left) +
                           " are left in the file");
        uint32_t crc = 0;
        unsigned char own[INTEGRITY_CRC_SIZE];
        uint64_t covered = record_size - INTEGRITY_CRC_SIZE;
        if (!CrcOfRange(file, record.offset, covered, &crc) ||
            !file.ReadAt(record.offset + covered, own, sizeof own))
            return damaged(cut);
        if (crc != package::GetU32(own)) return damaged("its own CRC-32 does not match its bytes");
        record.state = IntegrityState::Unknown;
        record.size = record_size;
        return;
    }
    if (left < INTEGRITY_HEADER_SIZE || !file.ReadAt(record.offset, header, INTEGRITY_HEADER_SIZE))
        return damaged(cut);
    package::IntegrityHeader fields = package::DecodeIntegrityHeader(header);
    uint64_t entries = model->entry_count;
    uint64_t size = package::IntegrityRecordSize(entries);
    if (fields.entry_count != entries)
        return damaged("it covers " + Num(fields.entry_count) + " entries, the table holds " +
                       Num(entries));
    if (fields.record_size != size)
        return damaged("its size field says " + Num(fields.record_size) + " bytes, not the " +
                       Num(size) + " of a record of " + Num(entries) + " entries");
    if (size > left) return damaged(cut);
    bool whole = false;
    if (!ReadRecordCrcs(file, &record, header, uint32_t(entries), &whole)) return damaged(cut);
    if (!whole) return damaged("its own CRC-32 does not match its bytes");
    record.state = IntegrityState::Present;
    record.size = size;
    record.table_crc = fields.table_crc;
    record.package_crc = fields.package_crc;
}

bool VerifyIntegrity(InputFile& file, InstallerModel* model) {
    const IntegrityRecord& record = model->integrity;
    if (record.state != IntegrityState::Present) return true;
    auto unreadable = [&] {
        ReportError(model->path, NO_OFFSET, "cannot read the installer: " + LastErrorText());
        return false;
    };
    uint64_t start = model->package_start;
    uint32_t table = 0;
    if (!CrcOfRange(file, start, model->table_end - start, &table)) return unreadable();
    bool whole = table == record.table_crc;
    if (!whole)
        AddAnomaly(model, Problem::IntegrityMismatch, int64_t(start), -1,
                   "the header or the entry table does not match the integrity record" +
                       Mismatch(table, record.table_crc));
    bool skipped = false;
    // Where entries follow the table one after another, as a packer lays
    // them out, the CRC of the package so far follows from theirs; when
    // they reach the record, the package need not be read again.
    uint32_t combined = table;
    uint64_t next = model->table_end;
    for (EntryInfo& info : model->entries) {
        // Those are anomalies already, and may share their data.
        if (info.refused) {
            skipped = true;
            continue;
        }
        uint32_t crc = 0;
        if (!CrcOfRange(file, info.entry.offset, info.entry.stored_size, &crc)) return unreadable();
        if (info.entry.offset == next) {
            combined = Crc32Combine(combined, crc, info.entry.stored_size);
            next += info.entry.stored_size;
        }
        uint32_t recorded = record.entry_crcs[info.index];
        if (crc == recorded) continue;
        whole = false;
        AddAnomaly(model, Problem::IntegrityMismatch, int64_t(info.entry.offset), info.index,
                   "entry " + Num(info.index) +
                       ": its stored bytes do not match the integrity record" +
                       Mismatch(crc, recorded));
    }
    // Only the bytes no entry holds are left to differ.
    if (!whole) return true;
    uint32_t package_crc = combined;
    if (next != record.offset) {
        package_crc = 0;
        if (!CrcOfRange(file, start, record.offset - start, &package_crc)) return unreadable();
    }
    if (package_crc != record.package_crc)
        AddAnomaly(model, Problem::IntegrityMismatch, int64_t(start), -1,
                   std::string("the package does not match the integrity record") +
                       Mismatch(package_crc, record.package_crc) +
                       (skipped ? ", though its table and every entry checked do"
                                : ": its table and entries match, the bytes between them do not"));
    return true;
}

void NoteIntegrity(const InstallerModel& model) {
    const IntegrityRecord& record = model.integrity;
    if (!model.terminated) return;
    if (record.state == IntegrityState::Absent)
        ReportWarning(model.path, NO_OFFSET, "no integrity record; its stored bytes cannot be verified");
    else if (record.state == IntegrityState::Unknown)
        ReportWarning(model.path, int64_t(record.offset),
                      UnknownRecordText(record) + "; not verified");
}

std::string UnknownRecordText(const IntegrityRecord& record) {
    return "an integrity record of version " + Num(record.version) +
           ", which this vorelta cannot read";
}

}  // namespace reading
