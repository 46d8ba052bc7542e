// The entry encoder: writes the stream that decoder/ turns back into the
// input. Never part of the installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace encoder {

enum class Level {
    Fast,    // lazy parse priced at the adaptive code's lengths, hash-chain
             // match finder
    Default, // optimal parse per 1 KB block, with the next 1 KB in view, at
             // the adaptive code's lengths; binary-tree match finder
    Best,    // the same as Default: no other parse measured gains more than
             // 0.04% in this format
};

// Compresses `size` bytes into a stream of the decoder's format, bits most
// significant first, the last byte padded with zero bits. The same input and
// level give the same bytes on every machine. Memory beyond the output is
// bounded, whatever the input size. size 0 gives an empty stream, and so
// does a size above INT32_MAX, which no entry's unpacked size can hold.
//
// `progress`, when given, is called with the count of input bytes encoded
// so far each time PROGRESS_STEP more are done, rising, and never with 0 or
// after Compress returns; the last call may fall short of `size`. It only
// watches: the output is the same with or without it.
constexpr size_t PROGRESS_STEP = 64 * 1024;
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level,
                              const std::function<void(size_t done)>& progress = nullptr);

// The same stream from an input read as the encoder goes and written as it
// is made, so that memory stays the same whatever the size: the encoder
// keeps about 1 MiB of input and 4 KiB of output. `read` fills its buffer
// with the next input bytes and returns how many it gave, fewer only when
// the input failed; `write` takes the next stream bytes and returns false
// when it cannot. Returns true once all `size` bytes are encoded and the
// whole stream written; false as soon as the input fell short or `write`
// refused, the stream then incomplete. `progress` as above.
using InputReader = std::function<size_t(uint8_t* buffer, size_t size)>;
using OutputWriter = std::function<bool(const uint8_t* bytes, size_t size)>;
bool Compress(size_t size, const InputReader& read, const OutputWriter& write, Level level,
              const std::function<void(size_t done)>& progress = nullptr);

}  // namespace encoder
