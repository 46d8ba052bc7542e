// vorelta scan's pieces that hold no state of a run: which names the
// --include and --exclude patterns take.
#pragma once

#include <string>

namespace cli {

// Whether `name` (one component, no directory) matches the shell pattern
// `pattern`: '*' any run of characters, '?' one character, "[abc]",
// "[a-z]" and "[!abc]" (or "[^abc]") one of a set or not of it, '\' the
// next character itself. ASCII letters match either case, as file names
// do on Windows and in the archives of DOS; a character is a UTF-8
// sequence, so '?' takes a whole one. A '[' without its ']' is itself.
bool GlobMatches(const std::string& pattern, const std::string& name);

}  // namespace cli
