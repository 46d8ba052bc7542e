// The entry decoder, for the installer and the tool: one compressed entry
// from the file it lies in to the file it becomes (the stream's layout:
// decoder/stream_format.h). All state is module-level and fixed in size;
// nothing is allocated, nothing is shown, and the process is never ended
// here. Not re-entrant: one entry at a time.
//
// Per entry: ResetEntryStreams, then DecodeEntryStream. The window's
// positions 4066..4095 are the one thing an entry inherits from the one
// decoded before it (a malformed stream can copy them before writing them);
// ResetDecoderWindow puts them back to the state of a new process.
#pragma once

#include <cstdint>
#include <cstdio>

enum class DecodeStatus {
    Done,         // every byte was handed to `out` (none for an unpacked_size of 0 or below)
    WriteFailed,  // a chunk was not written in full; decoding stopped there
};

struct DecodeResult {
    DecodeStatus status;
    // Bytes the items made: unpacked_size, or up to 29 more when a
    // malformed stream's last match runs past it (those never reach the
    // file). With WriteFailed, the bytes made when decoding stopped.
    int32_t produced;
    // Bits taken past the stored bytes, which read as zeros: 0 for a
    // stream that ends within its stored bytes.
    uint32_t overrun_bits;
};

// Empties the input and output streams. Call before each entry: the output
// is counted from its first byte and a failed write is forgotten.
void ResetEntryStreams();

// Sets the whole window to zeros, as at the start of the process. The
// installer never calls it: it decodes its entries once each, in table
// order, in one process, and a caller that must give an entry exactly the
// installer's bytes decodes the compressed entries before it the same way
// after this reset.
void ResetDecoderWindow();

// Decodes one entry: `in` is open for binary reading on the entry's first
// stored byte, `out` open for binary writing. Reads at most stored_size
// bytes from `in` (in blocks of up to 16384); bits past them, or past the
// end of the file, read as zeros, and decoding goes on until unpacked_size
// bytes are made, so it ends after at most unpacked_size items whatever the
// input holds. Writes exactly unpacked_size bytes to `out` in chunks of up
// to 16384, the last as the last byte is made, and never flushes or closes
// it. A chunk not written in full stops decoding at once: nothing more is
// written, the file keeps what reached it before, and the result is
// WriteFailed. unpacked_size 0 or negative reads and writes nothing.
DecodeResult DecodeEntryStream(std::FILE* in, std::FILE* out, int32_t unpacked_size,
                               uint32_t stored_size);

// After DecodeEntryStream: how many of the entry's stored bytes come wholly
// after the last bit its items took; 0 when they took bits past the stored
// bytes. A writer pads only the last byte, so a stream that leaves more
// than a byte unread is damaged or holds bytes the decoder never uses.
uint32_t StoredBytesUnread();
