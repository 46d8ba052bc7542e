/*
 * Takes a DER-encoded SignedData apart to find the file digest it claims and the subject of its
 * signer's certificate. DerReader steps through the elements at one level, and callers go a level
 * deeper by opening a new reader on an element's contents. ReadSignedData reads the digest first,
 * notes where the certificates lie, takes issuer and serial number from the first signer, and has
 * FindSubject look for the match, which NameText turns into text. Elements point into the caller's
 * buffer, which must outlive them. A false from Next with an empty error means the end of the
 * data; with a text it means malformed bytes.
 */
#include "reading/der.h"

#include "system/text.h"

#include <cstring>

using namespace sys;

namespace reading {
namespace {

// Identifiers are compared in the dotted form OidText produces, so these must be written exactly
// that way.
constexpr char OID_SIGNED_DATA[] = "1.2.840.113549.1.7.2";
constexpr char OID_SPC_INDIRECT_DATA[] = "1.3.6.1.4.1.311.2.1.4";

// String types of a Name's values.
constexpr uint8_t DER_UTF8_STRING = 0x0C;
constexpr uint8_t DER_PRINTABLE_STRING = 0x13;
constexpr uint8_t DER_TELETEX_STRING = 0x14;
constexpr uint8_t DER_IA5_STRING = 0x16;
constexpr uint8_t DER_UNIVERSAL_STRING = 0x1C;
constexpr uint8_t DER_BMP_STRING = 0x1E;

// Pairs an attribute's dotted identifier with its short name. NameText searches the whole table,
// so the order of the rows does not matter, and an identifier not listed keeps its dotted form.
struct AttributeName {
    const char* oid;
    const char* name;
};

const AttributeName ATTRIBUTE_NAMES[] = {
    {"2.5.4.3", "CN"},  {"2.5.4.4", "SN"},  {"2.5.4.5", "serialNumber"}, {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},   {"2.5.4.8", "ST"},  {"2.5.4.9", "street"},       {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"}, {"2.5.4.12", "title"}, {"2.5.4.42", "GN"},
    {"1.2.840.113549.1.9.1", "E"},
};

// Big-endian code units of `width` bytes; a surrogate pair in UTF-16 is one
// code point, anything that is none becomes U+FFFD.
std::string WideText(const uint8_t* p, size_t n, size_t width) {
    std::string out;
    // Bytes left over at the end that do not fill a unit are dropped.
    for (size_t i = 0; i + width <= n; i += width) {
        uint32_t unit = 0;
        for (size_t k = 0; k < width; ++k) unit = (unit << 8) | p[i + k];
        // The test on n keeps the low half's two bytes inside the value; a high half at the very
        // end stays unpaired.
        if (width == 2 && unit >= 0xD800 && unit < 0xDC00 && i + 4 <= n) {
            uint32_t low = (uint32_t(p[i + 2]) << 8) | p[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // below, with the loop's own, passes both halves.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // Catches surrogates left without a partner and four-byte values above 0x10FFFF.
        bool valid = unit < 0x110000 && (unit < 0xD800 || unit >= 0xE000);
        AppendUtf8(valid ? unit : 0xFFFD, &out);
    }
    return out;
}

std::string ValueText(const DerElement& value) {
    const uint8_t* p = value.body;
    size_t n = value.length;
    switch (value.tag) {
    case DER_UTF8_STRING:
        return RepairUtf8(std::string(reinterpret_cast<const char*>(p), n));
    case DER_PRINTABLE_STRING:
    case DER_IA5_STRING:
    case DER_TELETEX_STRING: {
        std::string out;
        // Each byte is taken as a code point: 0xE9 becomes U+00E9, two bytes in UTF-8.
        for (size_t i = 0; i < n; ++i) AppendUtf8(p[i], &out);
        return out;
    }
    case DER_BMP_STRING: return WideText(p, n, 2);
    case DER_UNIVERSAL_STRING: return WideText(p, n, 4);
    }
    // The hex covers tag and length as well, so the type can still be told: an INTEGER 5 shows as
    // "#020105".
    return "#" + HexBytes(value.start, size_t(value.body + value.length - value.start));
}

bool Fail(std::string* error, const std::string& text) {
    *error = text;
    // The constant false lets callers set the error and return in one statement.
    return false;
}

// The element's whole encoding, for comparing two of them byte for byte.
bool SameEncoding(const DerElement& a, const DerElement& b) {
    size_t na = size_t(a.body + a.length - a.start), nb = size_t(b.body + b.length - b.start);
    // Lengths are compared first so that memcmp stays inside both elements. Tag and length bytes
    // count too, so the same name written in another string type is not equal.
    return na == nb && std::memcmp(a.start, b.start, na) == 0;
}

bool ExpectOid(DerReader& in, const char* oid, const char* what, std::string* error) {
    DerElement element;
    if (!in.Expect(DER_OID, what, &element, error)) return false;
    // OidText returns "" for a malformed identifier, which matches no expected one and so fails
    // here too.
    if (OidText(element.body, element.length) != oid)
        return Fail(error, std::string(what) + " is " + OidText(element.body, element.length) +
                               ", not " + oid);
    return true;
}

// SpcIndirectDataContent: the data it describes, then the DigestInfo of
// the file: an AlgorithmIdentifier and the digest.
bool ReadIndirectData(const DerElement& content, SignedDataInfo* info, std::string* error) {
    DerReader in(content);
    DerElement indirect, data, digest_info, algorithm, oid, digest;
    if (!in.Expect(DER_SEQUENCE, "the SpcIndirectDataContent", &indirect, error)) return false;
    DerReader fields(indirect);
    if (!fields.Expect(DER_SEQUENCE, "the SpcIndirectDataContent's data", &data, error) ||
        !fields.Expect(DER_SEQUENCE, "the DigestInfo", &digest_info, error))
        return false;
    DerReader digest_fields(digest_info);
    if (!digest_fields.Expect(DER_SEQUENCE, "the digest's algorithm", &algorithm, error))
        return false;
    // The algorithm gets its own reader, so parameters after its identifier are passed over and
    // digest_fields still stands at the digest.
    DerReader algorithm_fields(algorithm);
    if (!algorithm_fields.Expect(DER_OID, "the digest's algorithm", &oid, error) ||
        !digest_fields.Expect(DER_OCTET_STRING, "the digest", &digest, error))
        return false;
    info->digest_oid = OidText(oid.body, oid.length);
    // Copied out of the buffer, so info stays usable after the input is freed.
    info->digest.assign(digest.body, digest.body + digest.length);
    return true;
}

// The subject of the certificate whose issuer and serial number are those
// given, among the [0] certificates.
bool FindSubject(const DerElement& certificates, const DerElement& issuer,
                 const DerElement& serial, std::string* subject, std::string* error) {
    DerReader in(certificates);
    DerElement certificate;
    // Certificates are read in order up to the signer's, so a malformed one ahead of it ends the
    // search with an error.
    while (in.Next(&certificate, error)) {
        if (certificate.tag != DER_SEQUENCE) continue; // another kind of certificate
        DerReader parts(certificate);
        DerElement tbs, field, cert_serial, cert_issuer, name;
        if (!parts.Expect(DER_SEQUENCE, "a certificate's TBSCertificate", &tbs, error))
            return false;
        DerReader fields(tbs);
        if (!fields.Next(&field, error)) return Fail(error, "a certificate is empty");
        // The version, when there is one, comes first as [0].
        if (field.tag == DER_CONTEXT_0 && !fields.Next(&field, error))
            return Fail(error, "a certificate ends after its version");
        // Whether or not a version came first, field now holds the serial number. It is copied
        // because the reads below reuse field.
        cert_serial = field;
        if (cert_serial.tag != DER_INTEGER)
            return Fail(error, "a certificate's serial number is no INTEGER");
        // These follow the fixed field order of a TBSCertificate; signature algorithm and validity
        // are read only to step past them.
        if (!fields.Expect(DER_SEQUENCE, "a certificate's signature algorithm", &field, error) ||
            !fields.Expect(DER_SEQUENCE, "a certificate's issuer", &cert_issuer, error) ||
            !fields.Expect(DER_SEQUENCE, "a certificate's validity", &field, error) ||
            !fields.Expect(DER_SEQUENCE, "a certificate's subject", &name, error))
            return false;
        // A serial number is unique only within its issuer, so both must match.
        if (SameEncoding(cert_issuer, issuer) && SameEncoding(cert_serial, serial))
            return NameText(name.start, size_t(name.body + name.length - name.start), subject,
                            error);
    }
    // The loop ends the same way on malformed bytes and after the last certificate; only the error
    // text tells them apart.
    if (!error->empty()) return false;
    return Fail(error, "none of its certificates is the signer's");
}

}  // namespace

std::string HexBytes(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool DerReader::Next(DerElement* element, std::string* error) {
    // Callers rely on this: an empty error after false means the end, so a text from an earlier
    // call must not linger.
    error->clear();
    if (at_ == end_) return false;
    const uint8_t* p = at_;
    size_t left = size_t(end_ - p);
    if (left < 2) return Fail(error, "an element is cut short");
    uint8_t tag = p[0];
    // Five set bits announce a tag number that continues in further bytes, which the one-byte tag
    // field could not hold.
    if ((tag & 0x1F) == 0x1F) return Fail(error, "an element has a tag number above 30");
    size_t length = p[1], header = 2;
    if (length == 0x80) return Fail(error, "an element has an indefinite length, which DER has not");
    if (length > 0x80) {
        // The long form: the low seven bits say how many length bytes follow. 82 01 F4 has two,
        // giving a length of 0x1F4 = 500 and a header of 4 bytes.
        size_t count = length & 0x7F;
        // Four bytes at most keep the length within 32 bits, so the shifts below lose nothing.
        if (count > 4) return Fail(error, "an element's length takes more than 4 bytes");
        if (left < 2 + count) return Fail(error, "an element's length is cut short");
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | p[2 + i];
        header += count;
    }
    // left is at least header here, so the subtraction cannot wrap, while header + length could
    // where size_t has 32 bits.
    if (length > left - header) return Fail(error, "an element runs past what holds it");
    element->tag = tag;
    element->start = p;
    element->body = p + header;
    element->length = length;
    // The reader moves only on success; after an error it still stands at the bad element.
    at_ = p + header + length;
    return true;
}

bool DerReader::Expect(uint8_t tag, const char* what, DerElement* element, std::string* error) {
    if (!Next(element, error)) {
        if (error->empty()) *error = std::string(what) + " is missing";
        return false;
    }
    // The element has been consumed by now, so a caller cannot try again with another tag.
    // Optional fields are read with Next and their tag looked at afterwards.
    if (element->tag != tag) return Fail(error, std::string(what) + " has the wrong type");
    return true;
}

std::string OidText(const uint8_t* body, size_t length) {
    std::string out;
    uint64_t value = 0;
    bool first = true;
    for (size_t i = 0; i < length; ++i) {
        // Checked before the shift: if the top seven bits are in use, the next seven would push
        // them out.
        if (value > (UINT64_MAX >> 7)) return std::string();
        value = (value << 7) | (body[i] & 0x7F);
        if (body[i] & 0x80) {
            // A leading 0x80 pads the number, which DER forbids.
            if (value == 0) return std::string();
            continue;
        }
        if (first) {
            // The first number packs two parts as 40 * top + second, where only a top of 2 allows
            // a second part above 39. The bytes 2A 86 48 give 42, so "1.2", then (6 << 7) + 72 =
            // 840: "1.2.840".
            uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
            out = std::to_string(top) + "." + std::to_string(value - 40 * top);
            first = false;
        } else {
            out += "." + std::to_string(value);
        }
        value = 0;
    }
    // A last byte with its high bit set promises more, so the number is unfinished. The length
    // test comes first because an empty body has no last byte.
    if (length == 0 || (body[length - 1] & 0x80)) return std::string();
    return out;
}

bool NameText(const uint8_t* name, size_t size, std::string* text, std::string* error) {
    DerReader outer(name, size);
    DerElement sequence;
    if (!outer.Expect(DER_SEQUENCE, "the name", &sequence, error)) return false;
    if (!outer.AtEnd()) return Fail(error, "the name is followed by other bytes");
    // Later failures can leave the parts read so far in text, so it counts only when the result is
    // true.
    text->clear();
    DerReader rdns(sequence);
    DerElement rdn;
    while (rdns.Next(&rdn, error)) {
        if (rdn.tag != DER_SET) return Fail(error, "a part of the name is no SET");
        DerReader attributes(rdn);
        DerElement attribute;
        // Chooses the separator: attributes of one SET are joined by "+", separate SETs by ", ".
        // {CN=A, OU=B} then {O=C} gives "CN=A+OU=B, O=C".
        bool first = true;
        while (attributes.Next(&attribute, error)) {
            if (attribute.tag != DER_SEQUENCE) return Fail(error, "an attribute is no SEQUENCE");
            DerReader fields(attribute);
            DerElement type, value;
            if (!fields.Expect(DER_OID, "an attribute's type", &type, error) ||
                !fields.Next(&value, error))
                return Fail(error, error->empty() ? "an attribute has no value" : *error);
            std::string oid = OidText(type.body, type.length);
            if (oid.empty()) return Fail(error, "an attribute's type is no object identifier");
            std::string key = oid;
            for (const AttributeName& known : ATTRIBUTE_NAMES)
                if (oid == known.oid) key = known.name;
            *text += (first ? (text->empty() ? "" : ", ") : "+") + key + "=" + ValueText(value);
            first = false;
        }
        if (!error->empty()) return false;
        // Still true when the SET held no attribute. A name with no SETs at all passes and gives
        // an empty text.
        if (first) return Fail(error, "a part of the name is empty");
    }
    return error->empty();
}

bool ReadSignedData(const uint8_t* data, size_t size, SignedDataInfo* info, std::string* error) {
    *info = SignedDataInfo();
    // Only the first element is read, so bytes after it, such as alignment padding, are passed
    // over.
    DerReader outer(data, size);
    DerElement content_info, explicit_content, signed_data, field, inner, inner_content;
    if (!outer.Expect(DER_SEQUENCE, "the ContentInfo", &content_info, error)) return false;
    DerReader ci(content_info);
    if (!ExpectOid(ci, OID_SIGNED_DATA, "the content type", error) ||
        !ci.Expect(DER_CONTEXT_0, "the SignedData", &explicit_content, error))
        return false;
    DerReader wrapper(explicit_content);
    if (!wrapper.Expect(DER_SEQUENCE, "the SignedData", &signed_data, error)) return false;
    DerReader sd(signed_data);
    if (!sd.Expect(DER_INTEGER, "the SignedData's version", &field, error) ||
        !sd.Expect(DER_SET, "the digest algorithms", &field, error) ||
        !sd.Expect(DER_SEQUENCE, "the signed content", &inner, error))
        return false;
    DerReader content(inner);
    // The digest goes into info before the signer is looked up, so info may be partly filled when
    // the result is false.
    if (!ExpectOid(content, OID_SPC_INDIRECT_DATA, "the signed content's type", error) ||
        !content.Expect(DER_CONTEXT_0, "the signed content", &inner_content, error) ||
        !ReadIndirectData(inner_content, info, error))
        return false;
    DerElement certificates;
    bool have_certificates = false;
    // Certificates [0] and revocation lists [1] are both optional. The first element with another
    // tag ends the loop and must be the SET of signer infos.
    for (;;) {
        if (!sd.Next(&field, error))
            return Fail(error, error->empty() ? "the signer infos are missing" : *error);
        if (field.tag == DER_CONTEXT_0) {
            // Kept for later, because the signer that says which certificate to look for comes
            // after them.
            certificates = field;
            have_certificates = true;
        } else if (field.tag != DER_CONTEXT_1) {
            break;
        }
    }
    if (field.tag != DER_SET) return Fail(error, "the signer infos have the wrong type");
    DerReader signers(field);
    DerElement signer, version, issuer_serial, issuer, serial;
    if (!signers.Expect(DER_SEQUENCE, "the signer info", &signer, error)) return false;
    DerReader signer_fields(signer);
    if (!signer_fields.Expect(DER_INTEGER, "the signer info's version", &version, error) ||
        !signer_fields.Expect(DER_SEQUENCE, "the signer's issuer and serial number",
                              &issuer_serial, error))
        return false;
    DerReader id(issuer_serial);
    if (!id.Expect(DER_SEQUENCE, "the signer's issuer", &issuer, error) ||
        !id.Expect(DER_INTEGER, "the signer's serial number", &serial, error))
        return false;
    // An unset element would read as an empty list and give FindSubject's "none of its
    // certificates" message; this tells the two cases apart.
    if (!have_certificates) return Fail(error, "it holds no certificates");
    return FindSubject(certificates, issuer, serial, &info->subject, error);
}

}  // namespace reading
