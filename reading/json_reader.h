// Reading back the JSON lines scan writes, for catalog import: one value
// of any depth, its numbers kept as their text so that 64-bit sizes stay
// exact.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reading {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text;  // a string's UTF-8, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member `key` of an object, or nullptr.
    const JsonValue* Get(const char* key) const;
    // A number as an integer; `fallback` when it is none (null, a fraction).
    int64_t Integer(int64_t fallback = -1) const;
};

// Parses `text`, which holds one value and nothing after it but spaces.
// False, with `error` saying where and what, when it is no JSON; nesting
// deeper than 64 is refused.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace reading
