// What the programs need of a terminal or console to print for people:
// UTF-8 text that a Windows console shows whatever its code page, whether
// a stream is a terminal, its width, and the escape that erases a line.
// For the programs' printing (the tool's console, cli/console.h); the
// libraries print nothing. The build picks terminal_posix.cpp or
// terminal_win32.cpp.
#pragma once

#include <cstdio>
#include <string>

namespace sys {

// Writes UTF-8 text for people to a stream (standard output or standard
// error). On a Windows console it goes in UTF-16 through WriteConsoleW, so
// every character shows whatever the console's code page; to a pipe, a
// file or a POSIX terminal the UTF-8 bytes go out as they are, so both
// builds print the same bytes (Windows's text mode writing CRLF for LF).
// The stream is flushed first, so the order of what was written through it
// stays. False when the text could not be written. Entry bytes
// (extract --stdout) never go through here.
bool PutText(std::FILE* stream, const std::string& utf8);

// True when the stream is a terminal, so text meant for people gets its
// control bytes escaped and progress lines may be drawn.
bool IsTerminal(std::FILE* file);

// For a line redrawn in place on the terminal `file` is on (the progress
// line): true when the terminal takes "\033[K", erase to the end of the
// line, which on a Windows console means turning on its escape sequences
// (Windows 10 on); false where they cannot be turned on, or where TERM is
// "dumb" or unset on POSIX systems, and the line is cleared with spaces
// instead.
bool EnableLineEscapes(std::FILE* file);
// The width in columns of the terminal `file` is on; 0 when unknown.
int TerminalColumns(std::FILE* file);

}  // namespace sys
