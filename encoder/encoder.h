// The entry encoder: writes the stream that decoder/ turns back into the
// input. Never part of the installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace encoder {

enum class Level {
    Fast,    // greedy parse, hash-chain match finder
    Default, // lazy evaluation
    Best,    // near-optimal parse priced with the adaptive code's real lengths
};

// Compresses `size` bytes into a stream of the decoder's format, bits most
// significant first, the last byte padded with zero bits. The same input and
// level give the same bytes on every machine. Memory beyond the output is
// bounded, whatever the input size. size 0 gives an empty stream.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level);

}  // namespace encoder
