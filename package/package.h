// The installer's readers of its own package: each opens the running
// executable with the handle-based file calls, finds the package with the
// shared locator and closes the handle before it returns.
#pragma once

#include "package/format.h"
#include "package/source.h"
#include "platform/platform.h"

#include <cstdint>

// A source over an open handle: each read seeks to its offset and reads
// there, so the handle's position after a read is the end of what was
// read. Offsets of 2 GiB or more fail, as the handle's seeks cannot reach
// them.
package::ByteSource HandleSource(HFILE* file);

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
