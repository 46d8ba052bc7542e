// Finding and reading the package inside an installer file.
#pragma once

#include "package/format.h"
#include "platform/platform.h"

#include <cstdint>

// Walks the PE headers and the resource directory of an open file, taking the
// first entry at each of the resource directory's three levels, and leaves the
// file position on the first byte of that resource's data: the package start.
// Returns 1 on success. Returns 0 when a header cannot be read in full or no
// ".rsrc" is among the first NumberOfSections section headers; the file
// position is then undefined. The resource levels are not checked: a
// directory laid out otherwise yields a position on other data.
int SeekPackageStart(HFILE file);

// The running executable, opened for reading (OF_READ | OF_SHARE_DENY_NONE)
// and positioned at its package start; HFILE_ERROR, with nothing left open,
// when its path cannot be had, it cannot be opened or the walk fails. Each
// call returns a new, independent handle, which the caller closes.
HFILE OpenPackage();

// Copies the 32 title bytes into title[0..31]; title[32] is never written.
// Leaves the buffer as it was when the package cannot be opened; a short
// read leaves the bytes it did not reach.
void ReadPackageTitle(char* title);

// The install total: for each record up to and including the terminator,
// unpacked_size when it is not 0, else stored_size, summed modulo 2^32.
extern uint32_t install_size_total;

// Walks the entry table once, adding to install_size_total. A table that
// reaches the end of the file without a terminator stops at the last whole
// record, whose size still counts. Returns 1 when the package was opened,
// 0 when it could not be (install_size_total unchanged).
int ScanEntryTable();

// Reads the next 16-byte record at the file position. Returns 1 with *entry
// filled, 0 when fewer than 16 bytes remain (the table is cut short).
int ReadPackageEntry(HFILE file, package::PackageEntry* entry);
