/*
 * Reads the Authenticode signature of an installer, checks that its certificate table lies and
 * holds together as it must, and compares the digest that was signed with the file's own.
 * ReadSignature has to run first: it fills model->signature from the PE headers, then from the
 * table's records and the PKCS#7 data in the first of them. CompareSignatureDigest works from the
 * offsets and digest left there, hashing the file with Sha256, and SignatureLine puts the outcome
 * into one line. A table at fault or a digest that differs becomes an anomaly on the model.
 */
#include "reading/signature.h"

#include "reading/der.h"
#include "reading/installer_file.h"
#include "system/files.h"
#include "system/messages.h"
#include "system/text.h"
#include "package/format.h"

#include <algorithm>
#include <cstring>

using namespace sys;

namespace reading {
namespace {

std::string Num(uint64_t v) { return std::to_string(v); }
std::string Bytes(uint64_t n) { return Num(n) + (n == 1 ? " byte" : " bytes"); }

// `n` must lie between 1 and 31: at 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Block takes one of these per round, in this order. A single wrong digit would change the
// digests, and sound installers would be reported as changed after signing.
constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2,
};

// Each byte is widened before it is shifted, since a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The next multiple of the alignment, or `n` itself when it is one already: with 8, 13 gives 20 /
// 8 * 8 = 16, and 16 stays 16.
uint64_t RoundUp8(uint64_t n) {
    return (n + CERTIFICATE_TABLE_ALIGNMENT - 1) / CERTIFICATE_TABLE_ALIGNMENT *
           CERTIFICATE_TABLE_ALIGNMENT;
}

// Where the table entry is and what it says; false for a file whose
// optional header holds no certificate table entry (not PE32, or too few
// directories), which has no signature.
bool ReadTableEntry(InputFile& file, Signature* s) {
    unsigned char lfanew[4], header[PE_CERTIFICATE_ENTRY_AT + 8];
    if (!file.ReadAt(package::DOS_LFANEW_OFFSET, lfanew, sizeof lfanew)) return false;
    // Widened to 64 bits before the addition, so that a header offset near 4 GiB gives a place
    // past the end and a failed read, not a small wrapped one.
    uint64_t optional = uint64_t(package::GetU32(lfanew)) + PE_OPTIONAL_HEADER_AT;
    // 0x10B marks PE32; in PE32+ the directories lie further on, and these offsets would read
    // other fields. The count must exceed the index, as an entry with index 4 exists only from a
    // count of 5.
    if (!file.ReadAt(optional, header, sizeof header) || package::GetU16(header) != 0x10B ||
        package::GetU32(header + PE_DIRECTORY_COUNT_AT) <= PE_CERTIFICATE_DIRECTORY)
        return false;
    // Both are kept as offsets in the file, not in the header, because CompareSignatureDigest
    // steps over these fields while reading the file from its start.
    s->checksum_at = optional + PE_CHECKSUM_AT;
    s->entry_at = optional + PE_CERTIFICATE_ENTRY_AT;
    s->offset = package::GetU32(header + PE_CERTIFICATE_ENTRY_AT);
    s->size = package::GetU32(header + PE_CERTIFICATE_ENTRY_AT + 4);
    return true;
}

// Why the table does not lie where a signature must, or "".
std::string Misplacement(const Signature& s, uint64_t package_end, uint64_t file_size) {
    std::string at = "the certificate table at " + Num(s.offset) + " (" + Bytes(s.size) + ")";
    // This test has to come first: it ensures that file_size - s.offset in the next ones cannot
    // wrap.
    if (s.offset >= file_size)
        return at + " lies past the end of the file (" + Bytes(file_size) + ")";
    // In a file of 1000 bytes, a table of 150 at 900 has 100 bytes of room and is told to run 50
    // past the end.
    if (s.size > file_size - s.offset)
        return at + " runs " + Bytes(s.offset + s.size - file_size) + " past the end of the file";
    if (s.offset < package_end)
        return at + " lies inside the package, which ends at " + Num(package_end);
    // The digest stops where the table starts, so bytes behind the table would be covered by
    // nothing. A size of 0 with an offset inside the file ends up here too.
    if (s.offset + s.size < file_size)
        return at + " does not end the file: " + Bytes(file_size - s.offset - s.size) +
               " follow it";
    if (s.offset % CERTIFICATE_TABLE_ALIGNMENT != 0)
        return at + " does not start on an 8-byte boundary";
    if (s.size < WIN_CERTIFICATE_HEADER_SIZE) return at + " is too small for a WIN_CERTIFICATE";
    return std::string();
}

// The records in the table, each on an 8-byte boundary, filling it; the
// first the signature. "" when they hold together, else why not.
std::string ReadRecords(InputFile& file, Signature* s, std::vector<uint8_t>* signed_data) {
    // Misplacement has already held the size to at least one record header, so the loop runs at
    // least once and `signed_data` is filled before success is returned.
    uint64_t at = s->offset, end = s->offset + s->size;
    for (int index = 0; at < end; ++index) {
        std::string which = index == 0 ? "the first WIN_CERTIFICATE" :
                                         "WIN_CERTIFICATE " + Num(index);
        unsigned char header[WIN_CERTIFICATE_HEADER_SIZE];
        if (end - at < sizeof header || !file.ReadAt(at, header, sizeof header))
            return which + " at " + Num(at) + " is cut short by the table's end";
        uint32_t length = package::GetU32(header);
        uint16_t revision = package::GetU16(header + 4), type = package::GetU16(header + 6);
        // The lower bound also keeps the loop moving, as a length of 0 would leave `at` where it
        // is; the upper one bounds the allocation below by the table's size.
        if (length < sizeof header || length > end - at)
            return which + " at " + Num(at) + " says it is " + Bytes(length) + " long, and " +
                   Num(end - at) + " are left in the table";
        // Later records have only their lengths checked; their revision, type and content are not
        // looked at.
        if (index == 0) {
            if (revision != WIN_CERT_REVISION_2_0)
                return which + " has revision " + Num(revision) + ", not 2.0";
            if (type != WIN_CERT_TYPE_PKCS_SIGNED_DATA)
                return which + " has type " + Num(type) + ", not PKCS#7 SignedData (2)";
            signed_data->resize(length - sizeof header);
            if (!file.ReadAt(at + sizeof header, signed_data->data(), signed_data->size()))
                return which + " cannot be read";
        }
        at += RoundUp8(length);
    }
    // A last record without its padding steps over the end: one of 20 bytes in a table of 20 moves
    // `at` by 24, and the table is refused.
    if (at != end)
        return "the WIN_CERTIFICATE records, each padded to 8 bytes, take " + Num(at - s->offset) +
               " bytes of the table's " + Num(s->size);
    return std::string();
}

}  // namespace

// Sets the state to Absent, Damaged or Present. Whatever the model held from an earlier call is
// cleared first, and subject and digest are filled in only for Present.
void ReadSignature(InputFile& file, uint64_t package_end, InstallerModel* model) {
    Signature& s = model->signature;
    s = Signature();
    if (!ReadTableEntry(file, &s) || (s.offset == 0 && s.size == 0)) {
        s.state = SignatureState::Absent;
        return;
    }
    // Assumed until everything below has passed, so both early returns leave the right state
    // behind.
    s.state = SignatureState::Damaged;
    uint64_t size = file.size();
    // Settled before the placement is judged, so a misplaced table that starts behind the package
    // and inside the file still counts as owning the end.
    s.owns_end = s.offset >= package_end && s.offset < size;
    std::string misplaced = Misplacement(s, package_end, size);
    if (!misplaced.empty()) {
        AddAnomaly(model, Problem::CertificateTableMisplaced, int64_t(s.entry_at), -1, misplaced);
        return;
    }
    std::vector<uint8_t> signed_data;
    std::string damage = ReadRecords(file, &s, &signed_data);
    SignedDataInfo info;
    std::string why;
    // The PKCS#7 data is parsed only when the records held together; otherwise `signed_data` may
    // be empty or half read, and the first damage found is the one reported.
    if (damage.empty() && !ReadSignedData(signed_data.data(), signed_data.size(), &info, &why))
        damage = "its PKCS#7 SignedData cannot be read: " + why;
    if (!damage.empty()) {
        AddAnomaly(model, Problem::CertificateTableDamaged, int64_t(s.offset), -1,
                   "the certificate table is damaged: " + damage);
        return;
    }
    s.state = SignatureState::Present;
    s.subject = info.subject;
    s.digest_oid = info.digest_oid;
    s.digest = info.digest;
}

// Returns false only when the file cannot be read. A signature that is not Present or uses another
// digest than SHA-256 returns true with digest_compared untouched, and a mismatch also returns
// true, as an anomaly.
bool CompareSignatureDigest(InputFile& file, InstallerModel* model) {
    Signature& s = model->signature;
    if (s.state != SignatureState::Present || s.digest_oid != OID_SHA256) return true;
    // Authenticode hashes the headers, the sections and what follows them up
    // to the certificate table; the sections of an installer lie one after
    // another from the headers on, so that is every byte before the table,
    // but the two fields signing changes.
    Sha256 sha;
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t at = 0;
    // Pairs of offset and length in rising order: hash up to the offset, then jump over the
    // length. The last pair, of length 0, makes the hashing stop at the table.
    const uint64_t skips[][2] = {{s.checksum_at, 4}, {s.entry_at, 8}, {s.offset, 0}};
    for (const auto& skip : skips) {
        while (at < skip[0]) {
            size_t want = size_t(std::min<uint64_t>(skip[0] - at, buffer.size()));
            if (!file.ReadAt(at, buffer.data(), want)) {
                ReportError(model->path, NO_OFFSET, "cannot read the installer: " + LastErrorText());
                return false;
            }
            sha.Add(buffer.data(), want);
            at += want;
        }
        at += skip[1];
    }
    // Set only after the last byte was read, so a read that fails midway does not pass for a
    // comparison.
    s.digest_compared = true;
    std::vector<uint8_t> digest = sha.Finish();
    s.digest_matches = digest == s.digest;
    if (!s.digest_matches)
        AddAnomaly(model, Problem::SignatureDigestMismatch, int64_t(s.offset), -1,
                   "the file does not match its signature: its SHA-256 digest is " + HexBytes(digest.data(), digest.size()) +
                       ", the signature claims " + HexBytes(s.digest.data(), s.digest.size()) +
                       "; it was changed after it was signed");
    return true;
}

// An algorithm without a short name here is shown by its OID, so the line still tells which one it
// is.
std::string DigestName(const std::string& oid) {
    if (oid == OID_SHA256) return "sha256";
    if (oid == OID_SHA1) return "sha1";
    return oid;
}

// Meant for a signature that is Present: a table at 4096 is said to cover bytes 0 to 4095, while
// an offset of 0 would wrap. Without a finished comparison the line says nothing about a match.
std::string SignatureLine(const Signature& s) {
    std::string digest = !s.digest_compared ? std::string()
                         : s.digest_matches ? "; its digest matches the file"
                                            : "; its digest does not match the file";
    return "signature: Authenticode, " + DigestName(s.digest_oid) + ", signed by \"" +
           EscapeControls(s.subject) + "\", in the certificate table at " + Num(s.offset) + " (" +
           Bytes(s.size) + "); it covers bytes 0 to " + Num(s.offset - 1) +
           " less the PE checksum and the table's entry" + digest +
           "; vorelta does not verify it (osslsigncode verify, signtool verify)";
}

// The starting state of SHA-256. Finish does not restore it, so each message needs an object of
// its own.
Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
             0x5be0cd19},
      buffer_{} {}

// Mixes one block of 64 bytes into state_. The sums are meant to wrap at 32 bits, so the types
// must stay uint32_t.
void Sha256::Block(const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, state_, sizeof v);
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = RotateRight(v[4], 6) ^ RotateRight(v[4], 11) ^ RotateRight(v[4], 25);
        uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint32_t t1 = v[7] + s1 + choose + ROUND_CONSTANTS[i] + w[i];
        uint32_t s0 = RotateRight(v[0], 2) ^ RotateRight(v[0], 13) ^ RotateRight(v[0], 22);
        uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        // Both sums above need the old values, so the shift comes after them. It moves the old
        // v[3] into v[4], which is why t1 is added there, and leaves v[0] to be overwritten.
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) state_[i] += v[i];
}

// Takes data in pieces of any size: a full buffer is hashed at once, so held_ is below 64 on
// return and the cuts between calls do not affect the digest.
void Sha256::Add(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total_ += size;
    while (size > 0) {
        size_t take = std::min(size, sizeof buffer_ - held_);
        std::memcpy(buffer_ + held_, p, take);
        held_ += take;
        p += take;
        size -= take;
        if (held_ == sizeof buffer_) {
            Block(buffer_);
            held_ = 0;
        }
    }
}

std::vector<uint8_t> Sha256::Finish() {
    // Taken before the padding goes through Add, which raises total_ as well.
    uint64_t bits = total_ * 8;
    uint8_t pad[72] = {0x80};
    // Fills up to 8 bytes short of a block's end, leaving room for the length. With 3 bytes held,
    // 53 + 8 complete the block; with 60 held, 60 + 8 complete a second one. The most is 64 + 8,
    // with 56 held, which is the size of `pad`.
    size_t pad_size = (held_ < 56 ? 56 - held_ : 120 - held_);
    for (int i = 0; i < 8; ++i) pad[pad_size + i] = uint8_t(bits >> (56 - 8 * i));
    Add(pad, pad_size + 8);
    std::vector<uint8_t> digest(32);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = uint8_t(state_[i] >> (24 - 8 * k));
    return digest;
}

}  // namespace reading
