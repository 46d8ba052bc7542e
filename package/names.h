// The names the installer gives what it writes, shared by the installer and
// the tool so both always agree. Plain bounded string work: every function
// writes at most `size` bytes including the terminator and returns the
// length written, or -1 when the result does not fit (out is then "").
#pragma once

#include <cstddef>
#include <cstdint>

// The levels of the data directory between the Windows directory and the
// installer base name, <WinDir>\QUILMONT\VORELTA\<base>, made one after
// another. Macros, so that texts naming the directory can carry them in
// their literals.
#define DATA_COMPANY_DIRECTORY "QUILMONT"
#define DATA_PRODUCT_DIRECTORY "VORELTA"
#define DATA_DIRECTORY_PATH DATA_COMPANY_DIRECTORY "\\" DATA_PRODUCT_DIRECTORY

// Changes the ASCII letters a to z to upper case; every other byte stays.
void UpperCaseAscii(char* text);

// The installer base name: the last component of `module_path` (after its
// last backslash), less everything from its last '.'. "C:\D\Fish.Tank.exe"
// gives "Fish.Tank"; a component without '.' is taken whole.
int InstallerBaseName(const char* module_path, char* out, size_t size);

// The saver file name: the base name upper-cased, then ".SCR".
int SaverFileName(const char* base_name, char* out, size_t size);

// "FILE", the number in at least four decimal digits, then the extension
// field's characters up to its first NUL or its fourth byte.
int NumberedFileName(uint32_t number, const char extension[4], char* out, size_t size);

// The FILE number of the entry at `index` (2 and up): first_file_number
// zero-extended plus index - 2 in 32 bits, so the numbers run on past 65535.
uint32_t EntryFileNumber(uint32_t index, uint16_t first_file_number);

// The name entry `index` (1 and up) gets in the data directory: the base
// name and ".DAT" for entry 1, the numbered file with the entry's extension
// for the rest. Entry 0 is the saver file name in the Windows directory.
int DataFileName(uint32_t index, uint16_t first_file_number, const char extension[4],
                 const char* base_name, char* out, size_t size);

// Appends `text` to the NUL-terminated `out` of capacity `size`. Returns 1,
// or 0 with `out` unchanged when the result would not fit.
int AppendText(char* out, size_t size, const char* text);

// Appends a backslash unless `out` already ends with one. Same result as
// AppendText.
int AppendBackslash(char* out, size_t size);
