/*
 * Builds fragments of a JSON document as strings, which the caller joins in order; nothing is kept
 * between calls. JsonDocumentStart opens the outer object and no function here closes it.
 * JsonSignature ends with a comma, while JsonAnomalies does not, so the caller decides whether the
 * document ends there.
 */
#include "cli/json.h"

#include "reading/der.h"

using namespace sys;
using namespace reading;

namespace cli {

std::string JsonKey(const char* name) { return JsonString(name) + ": "; }

std::string JsonDocumentStart() {
    return "{\n  " + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ",\n";
}

std::string JsonNumber(uint64_t value) { return std::to_string(value); }

// Zero is a real offset or entry and prints as 0; negative values alone become null.
std::string JsonNumberOrNull(int64_t value) {
    return value >= 0 ? JsonNumber(uint64_t(value)) : std::string("null");
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonHostText(const std::string& text) { return RepairUtf8(text); }

std::string JsonAnomaly(const Anomaly& a) {
    std::string out = "{" + JsonKey("problem") + JsonString(ProblemName(a.problem)) + ", ";
    out += JsonKey("offset") + JsonNumberOrNull(a.offset) + ", ";
    out += JsonKey("entry") + JsonNumberOrNull(a.entry) + ", ";
    return out + JsonKey("message") + JsonString(RepairUtf8(a.text)) + "}";
}

std::string JsonSignature(const InstallerModel& model) {
    const Signature& s = model.signature;
    std::string out = "  " + JsonKey("signature");
    if (s.state == SignatureState::Absent) return out + "null,\n";
    // Any state but Absent and Present is reported as "damaged", with the claimed fields null.
    bool present = s.state == SignatureState::Present;
    auto field = [](uint64_t offset, uint64_t size) {
        return "{" + JsonKey("offset") + JsonNumber(offset) + ", " + JsonKey("size") +
               JsonNumber(size) + "}";
    };
    std::string digest = HexBytes(s.digest.data(), s.digest.size());
    out += "{" + JsonKey("state") + JsonString(present ? "present" : "damaged") + ", ";
    out += JsonKey("offset") + JsonNumber(s.offset) + ", " + JsonKey("size") + JsonNumber(s.size) +
           ", ";
    // The excluded ranges are the 4-byte checksum and the 8-byte table entry, which Authenticode
    // leaves out of the digest.
    out += JsonKey("covers") + "{" + JsonKey("end") + JsonNumber(s.offset) + ", " +
           JsonKey("excluded") + "[" + field(s.checksum_at, 4) + ", " + field(s.entry_at, 8) +
           "]}, ";
    out += JsonKey("subject") + (present ? JsonString(s.subject) : "null") + ", ";
    out += JsonKey("digest_algorithm") +
           (present ? JsonString(DigestName(s.digest_oid)) : "null") + ", ";
    out += JsonKey("digest") + (present ? JsonString(digest) : "null") + ", ";
    // Depends on whether a comparison was made, not on the state, so null never reads as a
    // mismatch.
    out += JsonKey("digest_matches") +
           (s.digest_compared ? JsonBool(s.digest_matches) : "null") + ", ";
    return out + JsonKey("verified") + "false},\n";
}

std::string JsonAnomalies(const InstallerModel& model) {
    std::string out = "  " + JsonKey("anomalies") + "[";
    for (size_t i = 0; i < model.anomalies.size(); ++i) {
        // The comma goes before an element, not after, so none trails the last.
        out += i ? ",\n    " : "\n    ";
        out += JsonAnomaly(model.anomalies[i]);
    }
    // An empty list closes on the same line, as "[]".
    out += model.anomalies.empty() ? "],\n" : "\n  ],\n";
    return out + "  " + JsonKey("anomalies_not_listed") + JsonNumber(model.anomalies_not_kept);
}

}  // namespace cli
