// A small reader of DER, the encoding of the PKCS#7 SignedData an
// Authenticode signature is: enough of it to name the signer and to take
// the digest the signature claims, on every build alike and without a
// cryptographic library. It checks that the structure holds together, never
// that the signature is genuine: nothing here verifies a signature or a
// certificate chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reading {

// One element: its tag byte (class, constructed bit and number, numbers up
// to 30 only) and its contents.
struct DerElement {
    uint8_t tag = 0;
    const uint8_t* body = nullptr;
    size_t length = 0;
    const uint8_t* start = nullptr; // the tag byte: the whole element is start..body+length
};

// The elements of a run of bytes one after another. Lengths are definite
// and at most 32 bits, as DER has them; an element that claims more than is
// left ends the reading with an error.
class DerReader {
public:
    DerReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    explicit DerReader(const DerElement& constructed)
        : DerReader(constructed.body, constructed.length) {}
    bool AtEnd() const { return at_ == end_; }
    // The next element; false at the end or, with `error` set, on bytes
    // that are no element.
    bool Next(DerElement* element, std::string* error);
    // The next element, which must carry `tag`; false with `error` set
    // saying what was expected (`what`) otherwise.
    bool Expect(uint8_t tag, const char* what, DerElement* element, std::string* error);

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Tags this reader's callers meet.
constexpr uint8_t DER_INTEGER = 0x02;
constexpr uint8_t DER_OCTET_STRING = 0x04;
constexpr uint8_t DER_OID = 0x06;
constexpr uint8_t DER_SEQUENCE = 0x30;
constexpr uint8_t DER_SET = 0x31;
constexpr uint8_t DER_CONTEXT_0 = 0xA0; // [0], constructed
constexpr uint8_t DER_CONTEXT_1 = 0xA1; // [1], constructed

// Bytes in lower-case hex, two digits each.
std::string HexBytes(const uint8_t* data, size_t size);

// An object identifier's contents in dotted form ("2.5.4.3"); "" when they
// are no well-formed identifier.
std::string OidText(const uint8_t* body, size_t length);

// An X.501 Name (the DER of its SEQUENCE) as text for people, its parts in
// the order they are encoded: "CN=Test Author, O=Quilmont Test". The usual
// attributes go by their short names (CN, O, OU, C, L, ST, E...), others by
// their dotted identifier; UTF8String, PrintableString, IA5String,
// TeletexString (taken as Latin-1), BMPString and UniversalString values
// become UTF-8, any other value is shown as '#' and its DER in hex. False,
// with `error` set, when the bytes are no Name.
bool NameText(const uint8_t* name, size_t size, std::string* text, std::string* error);

// What an Authenticode signature's SignedData says of itself.
struct SignedDataInfo {
    std::string subject;          // the signer's certificate's subject, by NameText
    std::string digest_oid;       // the algorithm of the digest of the file it claims
    std::vector<uint8_t> digest;  // that digest
};

// Reads a PKCS#7 ContentInfo holding SignedData of Authenticode content
// (SpcIndirectDataContent): the digest it claims for the file, and the
// subject of the certificate among its certificates whose issuer and serial
// number its first signer names. False, with `error` saying where it stops,
// when the bytes are no such thing.
bool ReadSignedData(const uint8_t* data, size_t size, SignedDataInfo* info, std::string* error);

// The dotted identifiers of the digests a signature names.
constexpr char OID_SHA1[] = "1.3.14.3.2.26";
constexpr char OID_SHA256[] = "2.16.840.1.101.3.4.2.1";

}  // namespace reading
