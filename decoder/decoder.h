// The entry decoder: LZSS over a 4096-byte window, literals and match lengths
// in one adaptive Huffman code of 284 symbols, match positions in a fixed
// prefix code for their upper 6 bits and 6 plain lower bits. All state is
// module-level and fixed in size; nothing is allocated. Not re-entrant.
#pragma once

#include "decoder/stream_format.h"

#include <cstdint>
#include <cstdio>

// Input stream. Returns the next stored byte of the entry, refilling from
// `in` with at most min(remaining, 16384) bytes, so the file is never read
// past the entry's last stored byte. `remaining` counts the entry's stored
// bytes the caller has not taken yet. A read that returns nothing delivers
// in_buffer[0] and tries again next call. ReadPtr(nullptr, 0) resets the
// stream and returns 0.
int ReadPtr(std::FILE* in, uint32_t remaining);

// Output stream. Collects bytes and writes them to `out` in chunks of 16384
// bytes, the last shorter chunk written as byte `total` arrives; bytes past
// `total` are dropped, so the file never gets more than `total` bytes (with
// total 0, or once all is written, each call writes zero bytes). A chunk not
// written in full ends the process through FatalExit.
// WritePtr(nullptr, 0, 0) resets the stream.
void WritePtr(std::FILE* out, int byte, uint32_t total);

// The same streams a block at a time, for the decoder's inner loop.
// ReadBlock takes at once every byte ReadPtr would deliver before it reads
// the file again (refilling first as ReadPtr would): points *bytes at them
// and returns their count, at least 1. Call it only while remaining is above
// 0, and lower remaining by each byte used. WriteBlock hands over `count`
// bytes, the same as WritePtr for each in turn.
uint32_t ReadBlock(std::FILE* in, uint32_t remaining, const uint8_t** bytes);
void WriteBlock(std::FILE* out, const uint8_t* bytes, uint32_t count, uint32_t total);

// Ends the process at once with status 0; shows nothing. Does not return.
[[noreturn]] void FatalExit(const char* message);

// A caller that must not end with status 0 on a write failure (the tool)
// installs a handler: FatalExit calls it with its message first, and ends
// the process as above only if the handler returns. nullptr restores the
// default. Returns the handler installed before.
using FatalExitHandler = void (*)(const char* message);
FatalExitHandler SetFatalExitHandler(FatalExitHandler handler);

// The code tree, the bit reader and the position code.
void ResetCodeTree();
int DecodeSymbol();            // 0..283, tree updated
void UpdateCodeTree(int symbol);
void RebuildCodeTree();
int DecodeMatchPosition();     // 0..4095
int ReadBit();                 // bits after the stored bytes read as 0
int ReadEightBits();

// Read-only view of the code tree's arrays (weight: 568 entries with the
// sentinel, child: 567, parent: 851), for checking its invariants.
struct CodeTreeView {
    const uint16_t* weight;
    const uint16_t* child;
    const uint16_t* parent;
};
CodeTreeView InspectCodeTree();

// Decodes one entry from `in` (on its first stored byte) to `out`. Both
// streams must have been reset. Returns the number of bytes produced, which
// can exceed unpacked_size by the tail of a last match in a malformed
// stream; those bytes never reach the file. unpacked_size 0 or negative
// reads and writes nothing and returns 0. The bit reader is set on the
// entry first in every case, so after an unpacked_size of 0 ReadBit,
// ReadEightBits and DecodeMatchPosition read the entry from its first bit.
int32_t DecodeEntryStream(std::FILE* in, std::FILE* out, int32_t unpacked_size,
                          uint32_t stored_size);

// Bits the last DecodeEntryStream took past its stored bytes (as zero
// bits): 0 for a stream that ends within its stored bytes.
uint32_t DecoderOverrunBits();

// Decodes one compressed entry of the running installer into a new file of
// exactly unpacked_size bytes at `target` (an existing file is replaced).
// `instance` names the installer for GetModuleFileNameA. Returns 1 when the
// entry was decoded; 0, with nothing created, when the installer's path
// cannot be had (or fills the 260-character buffer), its file cannot be
// opened or set to `offset`, or the target cannot be created.
struct HINSTANCE__;
int ExtractEntry(HINSTANCE__* instance, int32_t offset, uint32_t unpacked_size,
                 uint32_t stored_size, const char* target);
