// The pieces check reads a signature with, on bytes made here: the DER
// reader, a Name as text, the SignedData walk to the signer and the claimed
// digest, and SHA-256. Signing and verifying a real installer is in
// cli_test (it needs osslsigncode).
#include "reading/der.h"
#include "reading/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// A DER element of `tag` around `body`, its length in the short or long form.
Bytes Tlv(uint8_t tag, const Bytes& body) {
    Bytes out(1, char(tag));
    size_t n = body.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        Bytes length;
        // Taking the low byte first and inserting each next one in front gives big-endian order. A
        // body of 200 bytes yields the single byte C8, and the count byte after it becomes 0x81,
        // so the header is the tag, 81, C8.
        for (size_t v = n; v > 0; v >>= 8) length.insert(length.begin(), char(v & 0xFF));
        out += char(0x80 | length.size());
        out += length;
    }
    return out + body;
}

Bytes Seq(const Bytes& body) { return Tlv(0x30, body); }
Bytes Set(const Bytes& body) { return Tlv(0x31, body); }
Bytes Oid(const Bytes& body) { return Tlv(0x06, body); }

const Bytes CN = "\x55\x04\x03", O = "\x55\x04\x0A", OU = "\x55\x04\x0B";

Bytes Attribute(const Bytes& oid, uint8_t type, const Bytes& value) {
    return Seq(Oid(oid) + Tlv(type, value));
}
// Each entry of `rdns` becomes one SET, so attributes joined inside one entry share it and read as
// "CN=A+OU=B", while separate entries read with a comma between them. An empty list gives 30 00, a
// valid name without parts.
Bytes Name(const std::vector<Bytes>& rdns) {
    Bytes body;
    for (const Bytes& rdn : rdns) body += Set(rdn);
    return Seq(body);
}

struct NameCase {
    const char* name;
    Bytes der;
    bool read;
    std::string expected; // the text, or a part of the error when refused
};

// A literal holding a zero byte needs the Bytes constructor with a length, as a bare literal would
// end at the first zero. Faulty lengths are written out as bytes, since Tlv makes only correct
// ones. The expected #020105 is the whole element: tag 02, length 01, value 05.
const NameCase NAME_CASES[] = {
    {"UTF8AndPrintable", Name({Attribute(CN, 0x0C, "Test Author"), Attribute(O, 0x13, "Quilmont")}), true, "CN=Test Author, O=Quilmont"},
    {"SeveralValuesInOnePart",
     Name({Attribute(CN, 0x0C, "A") + Attribute(OU, 0x0C, "B"), Attribute(O, 0x0C, "C")}), true, "CN=A+OU=B, O=C"},
    {"EmailAndUnknownAttribute",
     Name({Attribute("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01", 0x16, "a@b.example"),
           Attribute("\x2A\x03\x04", 0x0C, "x")}), true, "E=a@b.example, 1.2.3.4=x"},
    {"BmpStringWithASurrogatePair", Name({Attribute(CN, 0x1E, Bytes("\0Z\0\xEB\xD8\x3D\xDE\x00", 8))}), true, "CN=Z\xC3\xAB\xF0\x9F\x98\x80"},
    {"TeletexIsLatin1", Name({Attribute(CN, 0x14, "Caf\xE9")}), true, "CN=Caf\xC3\xA9"},
    {"InvalidUtf8IsRepaired", Name({Attribute(CN, 0x0C, "a\xFF")}), true, "CN=a\xEF\xBF\xBD"},
    {"OtherValueTypesInHex", Name({Attribute(CN, 0x02, "\x05")}), true, "CN=#020105"},
    {"LongFormLength", Name({Attribute(CN, 0x0C, Bytes(200, 'x'))}), true,
     "CN=" + Bytes(200, 'x')},
    {"EmptyName", Name({}), true, ""},
    {"NoSequence", Set(""), false, "the name has the wrong type"},
    {"IndefiniteLength", Bytes("\x30\x80\x00\x00", 4), false, "indefinite length"},
    {"RunsPastItsEnd", Bytes("\x30\x05\x31\x00", 4), false, "runs past"},
    {"LengthOfFiveBytes", Bytes("\x30\x85\x00\x00\x00\x00\x00", 7), false, "more than 4 bytes"},
    {"HighTagNumber", Seq(Bytes("\x1F\x81\x00\x00", 4)), false, "tag number above 30"},
    {"PartNoSet", Seq(Seq(Attribute(CN, 0x0C, "A"))), false, "is no SET"},
    {"EmptyPart", Seq(Set("")), false, "is empty"},
    {"AttributeWithoutValue", Seq(Set(Seq(Oid(CN)))), false, "has no value"},
    {"BytesAfterTheName", Name({Attribute(CN, 0x0C, "A")}) + Bytes("\x05\x00", 2), false, "followed by other bytes"},
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, TextOrTheReasonItIsNone) {
    const NameCase& c = GetParam();
    std::string text, error;
    bool read = reading::NameText(reinterpret_cast<const uint8_t*>(c.der.data()), c.der.size(), &text,
                              &error);
    ASSERT_EQ(read, c.read) << (read ? text : error);
    if (read)
        EXPECT_EQ(text, c.expected);
    else
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

// The case's name ends up in the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NameTest, ::testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OidTest, DottedOrNoneForMalformed) {
    // The first number of a body holds two arcs, 40 times the first plus the second. Bytes 88 37
    // make 8 * 128 + 55 = 1079, which is 2 * 40 + 999, hence 2.999. A refusal is reported as an
    // empty text.
    const struct {
        Bytes body;
        const char* text;
    } cases[] = {
        {"\x55\x04\x03", "2.5.4.3"},
        {"\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", "1.2.840.113549.1.7.2"},
        {"\x88\x37", "2.999"},
        {"\x80\x01", ""},  // a padded arc
        {"\x55\x84", ""},  // ends inside an arc
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reading::OidText(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size()),
                  c.text);
}

// A SignedData as Authenticode has it, with two certificates: the signer's
// is the one its issuer and serial number name, wherever it stands.
Bytes Certificate(const Bytes& serial, const Bytes& issuer, const Bytes& subject) {
    // The fields keep the order X.509 sets, from version and serial number to subject and key. Key
    // and signature are empty, so such a certificate can be walked by structure but not verified.
    Bytes tbs = Tlv(0xA0, Tlv(0x02, "\x02")) + Tlv(0x02, serial) + Seq(Oid("\x2A\x03")) + issuer +
                Seq(Tlv(0x17, "260101000000Z") + Tlv(0x17, "270101000000Z")) + subject +
                Seq("");
    return Seq(Seq(tbs) + Seq(Oid("\x2A\x03")) + Tlv(0x03, Bytes("\0", 1)));
}

// `certificates` holds whole certificates run together. The signer's issuer is fixed to CN=Root
// below, so a certificate matches only if it was built with that issuer and with `signer_serial`.
Bytes SignedData(const Bytes& digest, const Bytes& certificates, const Bytes& signer_serial) {
    const Bytes sha256 = "\x60\x86\x48\x01\x65\x03\x04\x02\x01";
    Bytes indirect = Seq(Seq(Oid("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x0F") + Seq("")) +
                         Seq(Seq(Oid(sha256) + Tlv(0x05, "")) + Tlv(0x04, digest)));
    Bytes content = Seq(Oid("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04") + Tlv(0xA0, indirect));
    Bytes issuer = Name({Attribute(CN, 0x0C, "Root")});
    Bytes signer = Seq(Tlv(0x02, "\x01") + Seq(issuer + Tlv(0x02, signer_serial)) +
                       Seq(Oid(sha256)) + Seq(Oid("\x2A\x03")) + Tlv(0x04, "sig"));
    Bytes signed_data = Seq(Tlv(0x02, "\x01") + Set(Seq(Oid(sha256))) + content +
                            Tlv(0xA0, certificates) + Set(signer));
    return Seq(Oid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02") + Tlv(0xA0, signed_data));
}

TEST(SignedDataTest, TheSignerIsTheCertificateItsSignerInfoNames) {
    Bytes root = Name({Attribute(CN, 0x0C, "Root")});
    // Both certificates have the same issuer, so only the serial number tells them apart. The
    // signer's stands second, so a reader that just took the first would answer Someone Else.
    Bytes certificates = Certificate("\x07", root, Name({Attribute(CN, 0x0C, "Someone Else")})) +
                         Certificate("\x09", root, Name({Attribute(CN, 0x0C, "The Signer")}));
    Bytes digest(32, '\x5A');
    Bytes der = SignedData(digest, certificates, "\x09");
    reading::SignedDataInfo info;
    std::string error;
    ASSERT_TRUE(reading::ReadSignedData(reinterpret_cast<const uint8_t*>(der.data()), der.size(),
                                    &info, &error))
        << error;
    EXPECT_EQ(info.subject, "CN=The Signer");
    EXPECT_EQ(info.digest_oid, reading::OID_SHA256);
    EXPECT_EQ(Bytes(info.digest.begin(), info.digest.end()), digest);

    // Serial 08 belongs to neither certificate, so the structure is sound and only the search for
    // the signer can fail.
    Bytes unknown_signer = SignedData(digest, certificates, "\x08");
    EXPECT_FALSE(reading::ReadSignedData(reinterpret_cast<const uint8_t*>(unknown_signer.data()),
                                     unknown_signer.size(), &info, &error));
    EXPECT_NE(error.find("none of its certificates is the signer's"), std::string::npos) << error;

    // Cut anywhere, it is refused, and never read past its end.
    for (size_t cut = 0; cut < der.size(); cut += 7) {
        // The cuts start at an empty input and stop short of the full length, which would be
        // accepted. Each part is a copy, so the bytes cut off do not follow it in memory.
        Bytes part = der.substr(0, cut);
        EXPECT_FALSE(reading::ReadSignedData(reinterpret_cast<const uint8_t*>(part.data()),
                                         part.size(), &info, &error))
            << cut;
    }
}

std::string Sha256Hex(const std::string& data, size_t piece) {
    // `piece` must be above zero or the loop would not advance. The last piece is cut to what is
    // left: 100 bytes by 63 go in as 63 and 37.
    reading::Sha256 sha;
    for (size_t at = 0; at < data.size(); at += piece)
        sha.Add(data.data() + at, std::min(piece, data.size() - at));
    std::vector<uint8_t> digest = sha.Finish();
    return reading::HexBytes(digest.data(), digest.size());
}

TEST(Sha256Test, KnownDigestsInPiecesOfAnySize) {
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // SHA-256 works on 64-byte blocks, so the sizes fall just below a block, on it and across
    // several. The 56-byte text needs a second block, because a marker byte and the 8-byte length
    // bring it to 65.
    for (const auto& c : cases)
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(1000)})
            EXPECT_EQ(Sha256Hex(c.data, piece), c.digest) << c.data.size() << " in " << piece;
}

}  // namespace
