// Writing out entries: the exact bytes the installer would write for each,
// a stored entry copied, a compressed one decoded, through bounded buffers
// whatever the entry's size.
#pragma once

#include "reading/installer_file.h"
#include "system/messages.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace reading {

struct EntryOutput {
    bool written = false;       // every byte reached `out`
    bool data_complete = true;  // the stored bytes were all in the file
    uint32_t overrun_bits = 0;  // zero bits a stream took past its stored bytes
    uint32_t unread_bytes = 0;  // stored bytes after the last bit a stream took
    std::string error;          // why not written
};

// One walk through the table in the installer's order. The installer
// decodes its compressed entries once each, in table order, in one
// process, and each inherits window positions 4066..4095 from the one
// before (a malformed stream can copy them before writing them). A pass
// starts from the window of a new process and, before each entry it is
// given, decodes to the null device every compressed entry before it that
// it has not decoded yet, so every entry decodes from the installer's
// window. Without `force` it passes over those that check does not decode
// either (a bomb, a stream outside the file): the work stays bounded by
// the file, and the entries after such a one decode as if it were not
// there. Entries come in table order; one given out of it starts the walk
// again from a new window.
class EntryPass {
public:
    EntryPass(InputFile& file, const reading::InstallerModel& model, bool force);

    // Writes entry `info` to `out`. A compressed stream that runs past its
    // stored bytes is still decoded as the installer would (zero bits),
    // and reported through overrun_bits. A write that fails, inside the
    // decoder or not, gives written false with the error. `progress`, when
    // given, is updated with the entry's bytes written so far.
    EntryOutput Write(const EntryInfo& info, std::FILE* out, sys::Progress* progress);

    // Decodes or reads entry `info` to the null device: what --test and
    // check do to learn whether it comes out whole.
    EntryOutput Test(const EntryInfo& info, sys::Progress* progress);

private:
    // Decodes the entries before `index` that the installer would have.
    EntryOutput CatchUp(uint32_t index);
    // Writes entry `info` to `out`, which the caller flushes.
    EntryOutput Put(const EntryInfo& info, std::FILE* out, sys::Progress* progress);

    InputFile& file_;
    const reading::InstallerModel& model_;
    bool force_;
    uint32_t next_ = 0;  // the first entry this pass has not passed
};

// Whether a decoded stream fits its stored bytes: it may not need bits
// past them (StreamOverrun) nor leave more than one of them unread
// (StoredBytesUnread). Returns true when it fits; otherwise false with the
// problem and a text for "entry N: TEXT".
bool StreamFits(const EntryInfo& info, const EntryOutput& result, Problem* problem,
                std::string* text);

}  // namespace reading
