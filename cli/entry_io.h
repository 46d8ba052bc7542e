// Writing out one entry: the exact bytes the installer would write for it,
// a stored entry copied, a compressed one decoded, through bounded buffers
// whatever the entry's size.
#pragma once

#include "cli/installer_file.h"
#include "cli/report.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

struct EntryOutput {
    bool written = false;       // every byte reached `out`
    bool data_complete = true;  // the stored bytes were all in the file
    uint32_t overrun_bits = 0;  // zero bits a stream took past its stored bytes
    std::string error;          // why not written
};

// Writes entry `info` of `file` to `out`. A compressed stream that runs past
// its stored bytes is still decoded as the installer would (zero bits), and
// reported through overrun_bits. A write failure inside the decoder ends
// the process with status 1 after removing `cleanup_path` (when not empty)
// and naming `target`.
EntryOutput WriteEntry(InputFile& file, const EntryInfo& info, std::FILE* out,
                       const std::string& target, const std::string& cleanup_path,
                       Progress* progress);

// Decodes or reads entry `info` to the null device: what --test and check
// do to learn whether it comes out whole.
EntryOutput TestEntry(InputFile& file, const EntryInfo& info, Progress* progress);

// "the stream needs N more bits than its S stored bytes hold", for a
// result with overrun_bits.
std::string OverrunText(const EntryInfo& info, uint32_t overrun_bits);

}  // namespace cli
