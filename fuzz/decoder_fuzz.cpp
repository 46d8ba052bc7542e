// The entry decoder on arbitrary streams. The first bytes of the input choose
// the entry's unpacked and stored sizes, the rest is the stream. Whatever the
// stream holds, the output must be exactly unpacked_size bytes (none for a
// negative size), the input must not be read past its stored bytes, and
// every byte, count and position must be those of the plain decoder in
// reference_decoder.h.
#include "decoder/decoder.h"
#include "decoder/stream_format.h"
#include "fuzz/reference_decoder.h"
#include "fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Most runs stay below 64 KiB of output, which already crosses the
// 16384-byte chunks and the tree's first rebuild (32485 symbols); an
// eighth of them scale it up to 1 MiB.
constexpr uint32_t SCALE_SHIFT = 4;
constexpr size_t SIZE_BYTES = 5;

}  // namespace

// Input: flags, 2 bytes of unpacked size, 2 bytes of stored-size
// adjustment, then the stream.
//   flags & 3: stored = stream length; stream length minus the adjustment
//              (the stream continues with bytes the decoder must not read);
//              stream length plus the adjustment (the file ends early);
//              0xFFFFFFFF minus the adjustment (a size far past the file).
//   flags & 4: unpacked size with the top bit set (counts as negative).
//   flags & 8: small unpacked size (the low byte only), where a last match
//              overrunning the size matters most.
//   flags & 0x70 == 0x70: unpacked size times 16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < SIZE_BYTES) return 0;
    const uint8_t flags = data[0];
    uint32_t unpacked = uint32_t(data[1]) | (uint32_t(data[2]) << 8);
    if ((flags & 0x70) == 0x70) unpacked <<= SCALE_SHIFT;
    if (flags & 8) unpacked &= 0xFF;
    const uint32_t adjust = uint32_t(data[3]) | (uint32_t(data[4]) << 8);
    const uint8_t* stream = data + SIZE_BYTES;
    const uint32_t length = uint32_t(size - SIZE_BYTES);

    uint32_t stored = length;
    switch (flags & 3) {
    case 1: stored = adjust < length ? length - adjust : 0; break;
    case 2: stored = length + adjust; break;
    case 3: stored = 0xFFFFFFFFu - adjust; break;
    }
    const bool negative = (flags & 4) != 0;
    const int32_t unpacked_size = negative ? int32_t(unpacked | 0x80000000u) : int32_t(unpacked);
    const uint32_t expected = negative ? 0 : unpacked;

    std::vector<uint8_t> in_bytes(stream, stream + length);
    in_bytes.push_back(0); // fmemopen needs a buffer of at least one byte
    std::FILE* in = fmemopen(in_bytes.data(), length ? length : 1, "rb");
    Require(in != nullptr, "fmemopen input");
    if (length == 0) std::fgetc(in); // an empty input: at its end from the start

    // Room for a whole cycle of chunks past the size, so an overlong output
    // is measured instead of failing the write.
    std::vector<uint8_t> out_bytes(size_t(expected) + 2 * STREAM_BUFFER_SIZE + 1);
    std::FILE* out = fmemopen(out_bytes.data(), out_bytes.size(), "wb");
    Require(out != nullptr, "fmemopen output");

    ResetEntryStreams();
    const long start = std::ftell(in);
    const DecodeResult result = DecodeEntryStream(in, out, unpacked_size, stored);
    const int32_t produced = result.produced;
    const long consumed = std::ftell(in) - start;
    std::fflush(out);
    const long written = std::ftell(out);
    std::fclose(in);
    std::fclose(out);

    static reference::Decoder plain;
    const reference::Result want = plain.Decode(stream, length, unpacked_size, stored);
    Require(written == long(want.output.size()) &&
                (want.output.empty() ||
                 std::memcmp(out_bytes.data(), want.output.data(), want.output.size()) == 0),
            "output differs from the plain decoder's");
    Require(result.status == DecodeStatus::Done, "a write into room enough failed");
    Require(produced == want.produced, "item count differs from the plain decoder's");
    Require(uint64_t(consumed) == want.consumed, "input read differs from the plain decoder's");

    Require(written == long(expected), "output is not exactly unpacked_size bytes");
    Require(uint64_t(consumed) <= stored, "input read past the stored bytes");
    if (expected == 0) {
        Require(produced == 0, "an empty or negative size produced bytes");
        Require(consumed == 0, "an empty or negative size read input");
    } else {
        Require(produced >= int32_t(expected) && produced < int32_t(expected) + MATCH_MAX,
                "item count past the size by more than one match");
    }
    return 0;
}
