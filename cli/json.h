// The pieces list --json and check --json share, so that the two documents
// say the same things the same way: keys, numbers, host text and the
// anomalies. Strings go through JsonString (text.h).
#pragma once

#include "reading/installer_file.h"
#include "system/text.h"

#include <cstdint>
#include <string>

namespace cli {

// Bumped when a field of either document changes meaning or goes away;
// new fields may appear.
constexpr int JSON_SCHEMA_VERSION = 2;

// "{" and the first member, "schema_version", on lines of their own.
std::string JsonDocumentStart();
// "\"name\": "
std::string JsonKey(const char* name);
std::string JsonNumber(uint64_t value);
// The number, or null when it is negative (no offset, no entry).
std::string JsonNumberOrNull(int64_t value);

std::string JsonBool(bool value);

// Text from this machine (paths, names) for a document: UTF-8 on every
// system, repaired where it is not valid.
std::string JsonHostText(const std::string& text);

// One anomaly as an object on one line: "problem", "offset", "entry" and
// "message".
std::string JsonAnomaly(const reading::Anomaly& anomaly);

// The member "signature" with its comma and newline: null when the file
// has no certificate table; else its "state" ("present" or "damaged"),
// "offset" and "size" as its entry gives them, what it "covers" (from 0 to
// "end", the table's offset, but the "excluded" fields, each an "offset"
// and a "size"), the "subject" of the signer and the "digest_algorithm"
// and "digest" it claims (null when damaged), "digest_matches" (true or
// false when check compared it, else null) and "verified": false, since
// the tool never judges whether a signature is genuine.
std::string JsonSignature(const reading::InstallerModel& model);

// The model's anomalies as the members "anomalies" (an array of objects
// with "problem", "offset", "entry" and "message") and
// "anomalies_not_listed", each line starting with two spaces, the last
// without a comma or newline after it.
std::string JsonAnomalies(const reading::InstallerModel& model);

}  // namespace cli
