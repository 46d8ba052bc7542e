// The entries' data of a package, compressed on request.jobs threads and
// written in table order, for pack_write.cpp.
#pragma once

#include "authoring/pack.h"
#include "package/format.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace authoring {

// Writes the data of `inputs` at `out`'s position, each compressed by
// request.method or stored when that would not make it smaller, and fills
// `table` (with each entry's offset, from `*position` on) and `crcs` (the
// CRC-32 of each entry's stored bytes), leaving `position` at the end of
// the data. The progress line counts the input bytes; a watch that
// cancels stops it. OK, or the status once reported.
Status WriteEntries(const InstallerRequest& request, const std::vector<PackInput>& inputs,
                    std::FILE* out, std::vector<package::PackageEntry>* table,
                    std::vector<uint32_t>* crcs, uint64_t* position);

}  // namespace authoring
