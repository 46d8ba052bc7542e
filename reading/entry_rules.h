// The rules of the entry table, inside reading/ only: the walk down the
// records as the installer makes it, and each anomaly it can meet there
// without decoding (installer_file.h lists them as Problem). Each rule
// says beside it what the installer would do.
#pragma once

#include "reading/installer_file.h"

#include <cstdint>

namespace reading {

// Reads the records from the package header on, as the installer does, to
// find where the table ends (entry_count, terminated, table_end) and what
// it adds up to (install_total), noting a table with no terminator or past
// RECORD_LIMIT records. The entries themselves are CheckEntries'.
void ReadTable(InputFile& file, InstallerModel* model);

// Applies every rule to each entry of a table ReadTable has read, in table
// order, then reads the integrity record and applies the package's rules
// (the terminator's total, the certificate table, trailing bytes). With
// `visit` each entry is handed to it and not kept; without, the entries go
// into model->entries.
void CheckEntries(InputFile& file, InstallerModel* model, const EntryVisitor* visit);

// Whether the `count` bytes at `from` are all there and all zero; for
// short runs (what is read is held at once).
bool ZeroBytes(InputFile& file, uint64_t from, uint64_t count);

}  // namespace reading
