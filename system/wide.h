// The Windows build's conversions between the UTF-8 the tool works in and
// the UTF-16 of the system's wide functions, for the Windows sources alone:
// system/'s own and the maker's window. wide_win32.cpp holds them.
#pragma once

#include <cstddef>
#include <string>

namespace sys {

// UTF-8 in UTF-16; false, with the last error ERROR_NO_UNICODE_TRANSLATION,
// for text that is not valid UTF-8 (an unpaired surrogate's bytes
// included) or holds a NUL, which would end a name early.
bool ToWide(const std::string& text, std::wstring* out);

// UTF-16 from the system in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const wchar_t* text, size_t size);

}  // namespace sys
