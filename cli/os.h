// The few operating-system services the tool needs beyond standard C++:
// 64-bit file positions, terminals, binary standard output, directories and
// replacing a file. The build picks os_posix.cpp or os_win32.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Moves a stream to an absolute 64-bit position; false on failure.
bool SeekTo(std::FILE* file, uint64_t offset);
// The stream's size in bytes (its position is left at the end); -1 on failure.
int64_t StreamSize(std::FILE* file);

// True when the stream is a terminal, so text meant for people gets its
// control bytes escaped and progress lines may be drawn.
bool IsTerminal(std::FILE* file);

// Stops the C library from translating line ends on a stream (standard
// output, when it carries an entry's bytes).
void SetBinaryMode(std::FILE* file);

// A path that swallows everything written to it ("/dev/null", "NUL").
const char* NullDevice();

// Path kinds; no symbolic-link following is asked for beyond what opening does.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Makes one directory; true when it exists afterwards.
bool MakeDirectory(const std::string& path);

// Renames `from` to `to`, replacing `to` when it exists. Returns true on
// success, else false with `error` set.
bool RenameReplacing(const std::string& from, const std::string& to, std::string* error);

// Removes a file, ignoring failure (clean-up of a temporary file).
void RemoveFile(const std::string& path);

// True where command-line arguments arrive as UTF-8 (POSIX systems); false
// where they arrive in the system's ANSI code page (Windows).
bool ArgumentsAreUtf8();

// The text of the last C library error (errno).
std::string LastErrorText();

}  // namespace cli
