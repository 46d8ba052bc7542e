// Text for people and for programs: the package's 8-bit text turned into
// UTF-8 through its code page, control characters escaped wherever the
// text goes (a terminal, a pipe, a file: the same bytes), JSON strings,
// and counts with thousands separators.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

enum class CodePage { Windows1252, Ibm437, Ibm850, Latin1 };

// Accepts "1252", "cp1252", "windows-1252", "437", "cp437", "850", "cp850",
// "latin1", "iso-8859-1", "28591" (any letter case). False for others.
bool ParseCodePage(const std::string& name, CodePage* page);
const char* CodePageName(CodePage page);

// The bytes of package text (a title, an extension) as UTF-8. Bytes below
// 0x80 are ASCII; the others go through the code page's table. Always valid
// UTF-8, whatever the bytes.
std::string PackageTextToUtf8(const std::string& bytes, CodePage page);

// Text typed by the user (UTF-8) in the package's code page, for a title or
// an extension the installer shows or uses as it stands. Text that is not
// valid UTF-8 is taken byte for byte. False when a character has no byte in
// the code page.
bool Utf8ToPackageText(const std::string& text, CodePage page, std::string* bytes);

// Package text for people, whether or not they read it on a terminal: as
// PackageTextToUtf8, but every control character (C0, DEL, and C1 after
// conversion) is shown as \xNN with the package's byte, so no byte of the
// package can drive a terminal.
std::string PackageTextForTerminal(const std::string& bytes, CodePage page);

// Text from this machine (paths, names, arguments) for people, by the same
// rule: UTF-8 where it is valid, each control character in it (C0, DEL,
// U+0080 to U+009F) shown as \xNN for each of its bytes; a byte that is no
// UTF-8 counts as the character of its value, so 0x80 to 0x9F are escaped
// too and any other is kept. Text it returns comes back from it unchanged.
std::string EscapeControls(const std::string& text);

// Text from this machine for a JSON document: invalid UTF-8 sequences become
// U+FFFD so the document stays valid.
std::string RepairUtf8(const std::string& text);

// A JSON string literal, quotes included, of valid UTF-8 text. Control
// characters (C0, DEL, C1) are escaped as \uXXXX (or their short forms).
std::string JsonString(const std::string& utf8);

// Decimal with a comma between each group of three digits: 1234 -> "1,234".
std::string WithThousands(uint64_t value);

}  // namespace cli
