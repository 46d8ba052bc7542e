// An Authenticode signature on an installer: the PE certificate table a
// signing tool appends after the package, found from the optional header's
// certificate table entry (whose address is a file offset), its
// WIN_CERTIFICATE records, and the PKCS#7 SignedData in them (cli/der.h).
// The installer never reads past its last entry's data, so a signature
// changes nothing it does; the tool must only tell the table from package
// data. Whether the signature is genuine is not decided here: that takes a
// certificate chain and trust, which osslsigncode verify and signtool
// verify judge. What is compared is the digest the signature claims with
// the file's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reading {

class InputFile;
struct InstallerModel;

// PE32 records the tool reads for it, from the optional header at
// e_lfanew + 24.
constexpr uint32_t PE_OPTIONAL_HEADER_AT = 24;
constexpr uint32_t PE_CHECKSUM_AT = 64;           // u32, in the optional header
constexpr uint32_t PE_DIRECTORY_COUNT_AT = 92;    // NumberOfRvaAndSizes
constexpr uint32_t PE_CERTIFICATE_ENTRY_AT = 128; // data directory 4: offset, size
constexpr uint32_t PE_CERTIFICATE_DIRECTORY = 4;

// WIN_CERTIFICATE: dwLength (u32, its header included), wRevision (u16),
// wCertificateType (u16), then the certificate; each record starts on an
// 8-byte boundary, and the table is the records one after another.
constexpr uint32_t WIN_CERTIFICATE_HEADER_SIZE = 8;
constexpr uint16_t WIN_CERT_REVISION_2_0 = 0x0200;
constexpr uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2;
constexpr uint32_t CERTIFICATE_TABLE_ALIGNMENT = 8;

enum class SignatureState {
    Absent,  // the certificate table entry is empty
    Damaged, // an entry or table that does not hold together (an anomaly says why)
    Present, // a table at the end of the file with a readable SignedData
};

struct Signature {
    SignatureState state = SignatureState::Absent;
    uint64_t offset = 0;          // the table, as its entry gives it
    uint64_t size = 0;
    // The bytes the table takes in the file: from `offset` to the end when
    // it starts at or after the package's end, else none (its anomaly then
    // says where it points, and what lies there is the package's).
    bool owns_end = false;
    uint64_t checksum_at = 0;     // the two fields the digest leaves out
    uint64_t entry_at = 0;
    std::string subject;          // the signer's, when the SignedData was read
    std::string digest_oid;       // what the signature claims of the file
    std::vector<uint8_t> digest;
    // check only: the file's own digest, computed as Authenticode does, was
    // compared with the claimed one (SHA-256 signatures), and matched.
    bool digest_compared = false;
    bool digest_matches = false;
};

// Reads the certificate table entry and, when there is one, the table, for
// an installer whose package end (`package_end`: past its table, data and
// integrity record) is known: a table must start there or within the 7
// zero bytes that align it, be 8-byte aligned, end the file and hold
// WIN_CERTIFICATE records that fill it, the first a readable SignedData.
// Fills model->signature; anything else is an anomaly.
void ReadSignature(InputFile& file, uint64_t package_end, InstallerModel* model);

// check: computes the file's SHA-256 digest as Authenticode does (every
// byte before the certificate table but the checksum and the table's
// entry, the table's zero padding included) and compares it with the one a
// Present SHA-256 signature claims; a mismatch is an anomaly. False when
// the file cannot be read (reported).
bool CompareSignatureDigest(InputFile& file, InstallerModel* model);

// A digest algorithm for people and programs: "sha256", "sha1" or the OID.
std::string DigestName(const std::string& oid);

// The line check and list print for a Present signature.
std::string SignatureLine(const Signature& signature);

// SHA-256 of a run of bytes, given in pieces.
class Sha256 {
public:
    Sha256();
    void Add(const void* data, size_t size);
    std::vector<uint8_t> Finish();

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t held_ = 0;
    uint64_t total_ = 0;
};

}  // namespace reading
