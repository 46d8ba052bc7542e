// The two buffered byte streams between the decoder and its files: the
// decoder's plumbing, used by decoder.cpp and the stream tests. Each keeps
// its state in one module-level instance; neither owns its file (the caller
// opens it, passes it on every call and closes it) nor checks it. Not
// re-entrant.
#pragma once

#include <cstdint>
#include <cstdio>

// Input stream. Returns the next stored byte of the entry (0..255),
// refilling from `in` with at most min(remaining, 16384) bytes, so the file
// is never read past the entry's last stored byte. `remaining` counts the
// entry's stored bytes the caller has not taken yet, the buffered ones
// included; call only while it is above 0. A short read delivers what it
// got; a read that returns nothing (the file ended) delivers the first byte
// of the last block (0 after a reset) and reads again next call.
// ReadPtr(nullptr, 0) resets the stream and returns 0.
int ReadPtr(std::FILE* in, uint32_t remaining);

// Output stream. Takes one byte of an output of `total` bytes (the same
// total on every call) and writes the bytes to `out` in chunks of 16384,
// the last shorter chunk as byte `total` arrives; bytes past `total` are
// dropped, so the file never gets more than `total` bytes, and needs no
// closing call. Returns 1; 0 when a chunk was not written in full, in this
// call or an earlier one: the stream has then failed, and writes nothing
// more until it is reset. WritePtr(nullptr, 0, 0) resets the stream.
int WritePtr(std::FILE* out, int byte, uint32_t total);

// The same streams a block at a time, for the decoder's inner loop.
// ReadBlock takes at once every byte ReadPtr would deliver before it reads
// the file again (refilling first as ReadPtr would): points *bytes at them
// and returns their count, at least 1. Call it only while remaining is
// above 0, and lower remaining by each byte used. WriteBlock hands over
// `count` bytes, the same as WritePtr for each in turn: returns 1, or 0
// as soon as the stream fails (or when it had failed), taking no more.
uint32_t ReadBlock(std::FILE* in, uint32_t remaining, const uint8_t** bytes);
int WriteBlock(std::FILE* out, const uint8_t* bytes, uint32_t count, uint32_t total);
