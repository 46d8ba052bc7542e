#include "cli/json.h"

#include "cli/os.h"

namespace cli {

std::string JsonKey(const char* name) { return JsonString(name) + ": "; }

std::string JsonDocumentStart() {
    return "{\n  " + JsonKey("schema_version") + JsonNumber(JSON_SCHEMA_VERSION) + ",\n";
}

std::string JsonNumber(uint64_t value) { return std::to_string(value); }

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

std::string JsonAnomalies(const InstallerModel& model) {
    std::string out = "  " + JsonKey("anomalies") + "[";
    for (size_t i = 0; i < model.anomalies.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += JsonAnomaly(model.anomalies[i]);
    }
    out += model.anomalies.empty() ? "],\n" : "\n  ],\n";
    return out + "  " + JsonKey("anomalies_not_listed") + JsonNumber(model.anomalies_not_kept);
}

}  // namespace cli
