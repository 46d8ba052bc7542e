// The system's own converters between the single-byte Windows code pages
// and Unicode: glibc's iconv on POSIX systems (its tables taken at build
// time, codepage_tables.h), MultiByteToWideChar and WideCharToMultiByte on
// Windows; the build picks codepage_posix.cpp or
// codepage_win32.cpp. They disagree on the bytes a page leaves undefined
// (iconv refuses them, Windows gives a C1 control or a private-use code
// point); text.h makes one rule of what they give, so the two builds
// read and write the same bytes. text.cpp alone calls them; everything
// else goes through text.h.
#pragma once

#include <cstdint>
#include <vector>

namespace sys {

// What a converter gives where it has no character.
constexpr uint32_t NO_CHARACTER = 0xFFFFFFFF;

// Each byte 0x00 to 0xFF of the code page `page` (its Windows number:
// 874, 1250, 437, 28591 for ISO 8859-1...) read alone: into[b] the code
// point the converter gives for byte b, or NO_CHARACTER where it refuses
// the byte or gives more than one code point. False, with `into` left as
// it was, when the system has no converter for the page.
bool SystemDecodeBytes(unsigned page, uint32_t into[256]);

// Each code point written alone in the code page: (*into)[i] the one byte
// the converter writes for code_points[i], or -1 where it writes none,
// more than one, a best fit (Windows' "O" for "Ω") or its default
// character. False, with `into` empty, when the system has no converter for
// the page.
bool SystemEncodeCharacters(unsigned page, const std::vector<uint32_t>& code_points,
                            std::vector<int>* into);

}  // namespace sys
