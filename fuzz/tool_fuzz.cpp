// The tool's reading paths on arbitrary installer bytes, in process:
// `vorelta check`, `vorelta extract --test` and `vorelta list --json`. Each
// must return 0 or 1 (never a usage error, never an exit of the process),
// write no file, and `list --json` must print one valid JSON document of
// valid UTF-8 whatever the package's text holds. An installer that check
// passes must also extract cleanly.
#include "cli/cli.h"
#include "cli/console.h"
#include "fuzz/require.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set once in LLVMFuzzerInitialize; the files inside it are overwritten for every input.
std::string scratch;     // holds the installer and the captured output
std::string working_dir; // the current directory: must stay empty

// A strict reader of the JSON grammar, enough to tell a document apart
// from anything else.
class JsonChecker {
public:
    // Only a reference is kept, so the text must outlive the checker.
    explicit JsonChecker(const std::string& text) : s_(text) {}
    // The value must use up the text: "{} {}" stops at index 3 of 5 and fails.
    bool Document() {
        Space();
        if (!Value(0)) return false;
        Space();
        return i_ == s_.size();
    }

private:
    // Bounds the recursion between Value and Items. The outermost value has depth 0, so 65 nested
    // arrays pass and a 66th fails.
    static constexpr int DEPTH_LIMIT = 64;
    const std::string& s_;
    size_t i_ = 0;

    bool More() const { return i_ < s_.size(); }
    // The '\0' given at the end matches no character the callers look for, so they need no end
    // test of their own.
    char Peek() const { return More() ? s_[i_] : '\0'; }
    void Space() {
        while (More() && std::strchr(" \t\r\n", s_[i_])) ++i_;
    }
    // A word cut off by the end compares unequal. "nullx" passes here, but the caller then finds x
    // where it wants a comma, a closing bracket or the end.
    bool Literal(const char* word) {
        size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    bool Digits() {
        size_t start = i_;
        while (More() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }
    bool Number() {
        if (Peek() == '-') ++i_;
        if (!Digits()) return false;
        // The comma operator steps over the point before asking for digits, so "1.5" passes and
        // "1." fails.
        if (Peek() == '.' && (++i_, !Digits())) return false;
        if (Peek() == 'e' || Peek() == 'E') {
            ++i_;
            if (Peek() == '+' || Peek() == '-') ++i_;
            if (!Digits()) return false;
        }
        return true;
    }
    // One UTF-8 sequence, shortest form, no surrogates.
    bool Utf8() {
        unsigned char c = s_[i_];
        // Counts the continuation bytes the lead byte announces; -1 marks a byte that cannot start
        // a sequence.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i_ + extra >= s_.size()) return false;
        // Keeps the lead byte's payload bits: E2 82 AC starts with 2 and grows to 0x20AC in the
        // loop.
        uint32_t code = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = s_[i_ + k];
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Smallest code for each sequence length, which refuses overlong forms: C0 80 decodes to
        // 0, below 0x80.
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i_ += extra + 1;
        return true;
    }
    bool String() {
        if (Peek() != '"') return false;
        ++i_;
        while (More()) {
            unsigned char c = s_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                char e = Peek();
                if (e == 'u') {
                    for (int k = 1; k <= 4; ++k)
                        if (i_ + k >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_ + k])))
                            return false;
                    // i_ stands on the u, so five steps pass it and its four hex digits.
                    i_ += 5;
                } else if (e && std::strchr("\"\\/bfnrt", e)) {
                    ++i_;
                } else {
                    return false;
                }
            } else if (!Utf8()) {
                return false;
            }
        }
        return false;
    }
    // Reads an object (keyed) or an array from its opening bracket to just past its closing one.
    bool Items(char close, bool keyed, int depth) {
        ++i_;
        Space();
        // An empty list is accepted only here, before the first item; after a comma another item
        // must follow, so "[1,]" fails.
        if (Peek() == close) return ++i_, true;
        for (;;) {
            if (keyed) {
                if (!String()) return false;
                Space();
                if (Peek() != ':') return false;
                ++i_;
                Space();
            }
            if (!Value(depth + 1)) return false;
            Space();
            if (Peek() == close) return ++i_, true;
            if (Peek() != ',') return false;
            ++i_;
            Space();
        }
    }
    bool Value(int depth) {
        if (depth > DEPTH_LIMIT) return false;
        switch (Peek()) {
        case '{': return Items('}', true, depth);
        case '[': return Items(']', false, depth);
        case '"': return String();
        case 't': return Literal("true");
        case 'f': return Literal("false");
        case 'n': return Literal("null");
        // Anything else, the end of the text included, fails in Number for want of a digit.
        default: return Number();
        }
    }
};

bool DirectoryEmpty(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened counts as not empty, so the caller's check fails rather
    // than passing unseen.
    if (!d) return false;
    bool empty = true;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) empty = false;
    closedir(d);
    return empty;
}

// A file that cannot be opened gives the same empty string as an empty file.
std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

// Runs `list --json` with standard output going to a file, and returns
// what it printed.
int ListJson(const cli::InstallerOptions& options, std::string* printed) {
    // Kept beside working_dir, not in it, or the capture itself would break the final emptiness
    // check.
    const std::string path = scratch + "/list.json";
    // Text already buffered must leave before descriptor 1 is switched, or it would land in the
    // captured document.
    std::fflush(stdout);
    int saved = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Require(saved >= 0 && fd >= 0, "capture standard output");
    dup2(fd, 1);
    close(fd);
    cli::InstallerOptions json = options;
    json.json = true;
    int status = cli::RunList(json);
    // The document may still sit in stdio's buffer; it has to reach the file before descriptor 1
    // is put back and the file is read.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    *printed = ReadAll(path);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A writable array, since mkdtemp replaces the X's in place.
    char dir[] = "/tmp/vorelta-tool-XXXXXX";
    Require(mkdtemp(dir) != nullptr, "mkdtemp");
    scratch = dir;
    working_dir = scratch + "/cwd";
    // With the process moved here, a file written under a relative path shows up in the directory
    // that is checked.
    Require(mkdir(working_dir.c_str(), 0755) == 0 && chdir(working_dir.c_str()) == 0, "cwd");
    cli::SetVerbosity(cli::Verbosity::Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cli::ExtractOptions options;
    options.installers = {scratch + "/Sample.exe"};
    // The same directory as the current one, so one check covers output to either.
    options.directory = working_dir;
    std::FILE* f = std::fopen(options.installers[0].c_str(), "wb");
    Require(f != nullptr, "temp installer");
    Require(std::fwrite(data, 1, size, f) == size, "temp installer write");
    std::fclose(f);

    const int check = cli::RunCheck(options);
    Require(check == cli::EXIT_OK || check == cli::EXIT_BAD_INPUT, "check: status not 0 or 1");

    cli::ExtractOptions test = options;
    test.test = true;
    const int extract = cli::RunExtract(test);
    Require(extract == cli::EXIT_OK || extract == cli::EXIT_BAD_INPUT, "extract --test: status not 0 or 1");
    // Holds one way only: extract may succeed on an installer that check refuses.
    Require(check != cli::EXIT_OK || extract == cli::EXIT_OK, "check passed but extract --test failed");

    std::string printed;
    const int list = ListJson(options, &printed);
    Require(list == cli::EXIT_OK || list == cli::EXIT_BAD_INPUT, "list --json: status not 0 or 1");
    Require(list != cli::EXIT_OK || !printed.empty(), "list --json: success without a document");
    // Applies whatever the status: a failed list may print nothing, but not part of a document.
    Require(printed.empty() || JsonChecker(printed).Document(), "list --json: not one valid JSON document");

    Require(DirectoryEmpty(working_dir), "a file written by a reading command");
    return 0;
}
