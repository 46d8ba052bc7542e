/*
 * Turns JSON text into a tree of JsonValue by recursive descent. ParseJson resets the caller's
 * value and hands it to a Parser, whose Value looks at the next character and passes on to Object,
 * Array or String; the first two call back into Value for what they hold. They share one position
 * in the text and one reason for failure, and a failure ends the parse, so the position shows
 * where it stopped.
 */
#include "reading/json_reader.h"

#include <cstdlib>

namespace reading {
namespace {

constexpr int MAX_DEPTH = 64;

class Parser {
public:
    // Keeps only a reference, so the text must outlive the parser.
    explicit Parser(const std::string& text) : s_(text) {}

    bool Document(JsonValue* value, std::string* error) {
        // Trailing spaces are skipped before the end is compared: "1 \n" passes, while "1 2" fails
        // at byte 2 with no reason attached, as the value itself was read.
        bool ok = Value(value, 0) && (Space(), at_ == s_.size());
        if (!ok) *error = "not JSON at byte " + std::to_string(at_) + (why_.empty() ? "" : ": " + why_);
        return ok;
    }

private:
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
        return false;
    }
    bool Word(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // Value has checked that at_ is inside the text, as compare throws when it lies past the
        // end. A mismatch consumes nothing, so the next word is tried at the same place.
        if (s_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }

    bool Value(JsonValue* v, int depth) {
        // The outermost value has depth 0 and what an object or array holds is one deeper, so a
        // value at depth 65 is refused. This bounds the recursion and with it the stack.
        if (depth > MAX_DEPTH) return why_ = "nested too deep", false;
        Space();
        if (at_ >= s_.size()) return why_ = "ends early", false;
        char c = s_[at_];
        if (c == '{') return Object(v, depth);
        if (c == '[') return Array(v, depth);
        if (c == '"') return v->type = JsonValue::Type::String, String(&v->text);
        if (Word("null")) return v->type = JsonValue::Type::Null, true;
        if (Word("true")) return v->type = JsonValue::Type::Bool, v->boolean = true, true;
        if (Word("false")) return v->type = JsonValue::Type::Bool, v->boolean = false, true;
        // The number stays text, and Integer decides later whether it reads as one. A character
        // that starts no value, such as the ']' in "[1,]", leaves the run empty.
        size_t start = at_;
        while (at_ < s_.size() && std::string("+-0123456789.eE").find(s_[at_]) != std::string::npos) ++at_;
        if (at_ == start) return why_ = "no value", false;
        v->type = JsonValue::Type::Number;
        v->text = s_.substr(start, at_ - start);
        return true;
    }

    bool Object(JsonValue* v, int depth) {
        v->type = JsonValue::Type::Object;
        ++at_;
        if (Take('}')) return true;
        do {
            std::string key;
            Space();
            // A reason String has set is more exact and is kept. A comma before the closing brace
            // also ends here, since a key must follow it.
            if (at_ >= s_.size() || s_[at_] != '"' || !String(&key) || !Take(':'))
                return why_.empty() ? (why_ = "a member without its key", false) : false;
            v->members.emplace_back(std::move(key), JsonValue());
            if (!Value(&v->members.back().second, depth + 1)) return false;
        } while (Take(','));
        return Take('}') || (why_ = "an object not closed", false);
    }

    bool Array(JsonValue* v, int depth) {
        v->type = JsonValue::Type::Array;
        ++at_;
        if (Take(']')) return true;
        do {
            v->items.emplace_back();
            if (!Value(&v->items.back(), depth + 1)) return false;
        } while (Take(','));
        return Take(']') || (why_ = "an array not closed", false);
    }

    bool Hex4(uint32_t* unit) {
        if (at_ + 4 > s_.size()) return false;
        *unit = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[at_++];
            int digit = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return false;
            *unit = *unit << 4 | uint32_t(digit);
        }
        return true;
    }

    static void PutUtf8(uint32_t c, std::string* out) {
        if (c < 0x80) {
            *out += char(c);
        } else if (c < 0x800) {
            *out += char(0xC0 | c >> 6);
            *out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += char(0xE0 | c >> 12);
            *out += char(0x80 | (c >> 6 & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        } else {
            *out += char(0xF0 | c >> 18);
            *out += char(0x80 | (c >> 12 & 0x3F));
            *out += char(0x80 | (c >> 6 & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
    }

    bool String(std::string* out) {
        ++at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at_ >= s_.size()) break;
            char e = s_[at_++];
            // The two strings run in step: 'n' is at index 5 of the first, and index 5 of the
            // second is the line feed.
            const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            size_t k = simple.find(e);
            if (k != std::string::npos) {
                *out += meant[k];
                continue;
            }
            uint32_t unit = 0, low = 0;
            if (e != 'u' || !Hex4(&unit)) return why_ = "a bad escape", false;
            if (unit >= 0xD800 && unit < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
                at_ += 2;
                if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) return why_ = "a bad surrogate", false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            PutUtf8(unit, out);
        }
        if (at_ >= s_.size()) return why_ = "a string not closed", false;
        ++at_;
        return true;
    }

    const std::string& s_;
    size_t at_ = 0;
    std::string why_;
};

}  // namespace

const JsonValue* JsonValue::Get(const char* key) const {
    // When a key occurs twice, the first in the text wins.
    for (const auto& member : members)
        if (member.first == key) return &member.second;
    return nullptr;
}

int64_t JsonValue::Integer(int64_t fallback) const {
    if (type != Type::Number || text.empty() || text.find_first_of(".eE") != std::string::npos)
        return fallback;
    char* end = nullptr;
    // The conversion must use up the whole text: "1-2" stops at the '-' and gives the fallback.
    long long value = std::strtoll(text.c_str(), &end, 10);
    return *end ? fallback : int64_t(value);
}

bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
    *value = JsonValue();
    return Parser(text).Document(value, error);
}

}  // namespace reading
