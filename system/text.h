// Text for people and for programs: the package's 8-bit text turned into
// UTF-8 through its code page, control characters escaped wherever the
// text goes (a terminal, a pipe, a file: the same bytes), JSON strings,
// and counts with thousands separators. For every library and program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// The single-byte code pages package text may be in, by their Windows
// numbers: the ANSI pages of Windows, the OEM pages of its consoles and
// ISO 8859-1. The double-byte pages (932, 936, 949, 950) are not among them.
enum class CodePage : uint16_t {
    Windows874 = 874,
    Windows1250 = 1250,
    Windows1251 = 1251,
    Windows1252 = 1252,
    Windows1253 = 1253,
    Windows1254 = 1254,
    Windows1255 = 1255,
    Windows1256 = 1256,
    Windows1257 = 1257,
    Windows1258 = 1258,
    Ibm437 = 437,
    Ibm850 = 850,
    Ibm866 = 866,
    Latin1 = 28591,
};

// Takes a page by its number ("1251"), as "cpN", as "windows-N" (874, 1250
// to 1258) or "ibmN" (437, 850, 866), and ISO 8859-1 as "latin1",
// "iso-8859-1" or "28591"; any letter case. False, with `why` saying so,
// for an unknown name, for a double-byte page and for a page this system
// has no converter for.
bool ParseCodePage(const std::string& name, CodePage* page, std::string* why);
// Its name in a document for programs: "windows-1251", "cp437", "iso-8859-1".
const char* CodePageName(CodePage page);
// Its Windows number, as messages name it: 1251, 437, 28591.
unsigned CodePageNumber(CodePage page);

// The bytes of package text (a title, an extension) as UTF-8. Bytes below
// 0x80 are ASCII; the others go one by one through the system's converter
// (cli/codepage.h). A byte the code page leaves undefined stands for the
// code point of its value (0x81 for U+0081), on every system, whether its
// converter refuses the byte or gives a C1 control or a private-use code
// point for it. Always valid UTF-8, whatever the bytes.
std::string PackageTextToUtf8(const std::string& bytes, CodePage page);

// Text typed by the user (UTF-8) in the package's code page, for a title or
// an extension the installer shows or uses as it stands. Text that is not
// valid UTF-8 is taken byte for byte. Each character goes through the
// system's converter on its own and must come back from its byte as it
// went in, so no best fit ("O" for "Ω") and no stand-in for an undefined
// byte is ever written. False, with `bytes` empty, when a character has no
// byte in the code page; `missing`, when given, then holds each such
// character once, in the order of the text.
bool Utf8ToPackageText(const std::string& text, CodePage page, std::string* bytes,
                       std::vector<uint32_t>* missing = nullptr);

// Characters for a message, each quoted as EscapeControls shows it and
// followed by its number: "Ω" (U+03A9), "☃" (U+2603).
std::string DescribeCharacters(const std::vector<uint32_t>& code_points);

// Package text for people, whether or not they read it on a terminal: as
// PackageTextToUtf8, but every control character (C0, DEL, and C1 after
// conversion, and the bidirectional controls U+061C, U+200E, U+200F,
// U+202A to U+202E and U+2066 to U+2069, which reorder what a screen shows)
// is shown as \xNN with the package's byte, so no byte of the package can
// drive a terminal or disguise a line.
std::string PackageTextForTerminal(const std::string& bytes, CodePage page);

// Text from this machine (paths, names, arguments) for people, by the same
// rule: UTF-8 where it is valid, each control character in it (C0, DEL,
// U+0080 to U+009F, the bidirectional controls) shown as \xNN for each of
// its bytes; a byte that is no UTF-8 counts as the character of its value,
// so 0x80 to 0x9F are escaped too and any other is kept. Text it returns
// comes back from it unchanged.
std::string EscapeControls(const std::string& text);

// For lines that programs split and compare (scan's): a name found on this
// machine, or a title, as the two above show it, but with each backslash and
// double quote of the text itself after a backslash, so that no two texts
// show alike ("\x0a" typed is "\\x0a", a line feed "\x0a") and none can end
// the quotes it stands in.
std::string EscapeForLine(const std::string& text);
std::string PackageTextForLine(const std::string& bytes, CodePage page);

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8SequenceLength(const std::string& s, size_t i);
// The code point of the valid sequence of `n` bytes at s[i].
uint32_t DecodeUtf8(const std::string& s, size_t i, size_t n);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void AppendUtf8(uint32_t cp, std::string* out);

// Text from this machine for a JSON document: invalid UTF-8 sequences become
// U+FFFD so the document stays valid.
std::string RepairUtf8(const std::string& text);

// UTF-8 text as UTF-16 code units, for the strings Windows keeps in its
// resources; invalid sequences become U+FFFD first, as RepairUtf8 does.
std::vector<uint16_t> Utf8ToUtf16(const std::string& text);
// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units);

// A JSON string literal, quotes included, of valid UTF-8 text. Control
// characters (C0, DEL, C1) are escaped as \uXXXX (or their short forms).
std::string JsonString(const std::string& utf8);

// The text with ASCII letters in lower case and every other byte as it is,
// for names compared without case the way Windows compares them.
std::string LowerCaseAscii(std::string text);

// The lines of a text file as editors write them: a UTF-8 byte order mark
// at its start passed over, each line ending at LF, a CR before it dropped.
// `take` hears each line, without its end, with its number from 1, until it
// returns false; then ForEachLine returns false, else true.
bool ForEachLine(const std::string& text,
                 const std::function<bool(int number, const std::string& line)>& take);

// The one of `names` that `typed` was most likely meant to be, for "did you
// mean": the nearest by letters put in, left out, changed or swapped (ASCII
// case aside), within one such edit for a short word and two for a longer
// one. Empty when none is that near, or two are equally near.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names);

// Decimal with a comma between each group of three digits: 1234 -> "1,234".
std::string WithThousands(uint64_t value);

// A byte count for people: "512 B", "1.0 KiB", "12.3 MiB", in units of
// 1024, with one decimal from KiB on.
std::string ByteSize(uint64_t bytes);

}  // namespace sys
