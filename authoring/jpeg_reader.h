// The tool's own JPEG decoder, for the photographs make scales down: it
// decodes in the DCT domain at 1/1, 1/2, 1/4 or 1/8 of the size, so that a
// photograph is never decoded much larger than it is shown. It reads
// baseline, extended and progressive Huffman coding of 8-bit samples, grey
// or three components (YCbCr, or RGB where an Adobe segment or the
// components' names say so), each sampled 1 or 2 times across and down,
// with or without restart markers. Colour sampled at half the rate both
// ways is reduced half as much, so that it needs no upsampling. Every step
// is integer arithmetic (libjpeg's accurate integer inverse DCT and its
// reduced sizes, its triangular chroma upsampling, fixed-point colour
// conversion), so both builds of the tool decode the same pixels. It never reads outside the
// bytes given, allocates nothing before the memory the picture needs is
// known to be within the limit, and every loop is bounded by the input's
// size or by a limit. Nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

struct JpegLimits {
    uint64_t memory = uint64_t(512) << 20; // bytes decoding may allocate
    int scans = 1000;   // scans of one picture
    int passes = 100;   // times the scans may visit each block, on average
};

enum class JpegOutcome {
    Decoded,
    Declined, // a kind this decoder leaves to another (CMYK, unusual sampling)
    Refused,  // damaged; `reason` says how
    Beyond,   // beyond one of the limits; `reason` names it
};

// The limit a picture Beyond them is beyond.
enum class JpegLimit { None, Memory, Scans };

// The size a side of `size` pixels decodes at with `reduction` (0 to 3):
// 1/2^reduction of it, rounded up.
int JpegReducedSide(int size, int reduction);

// The JPEG `data`, `size` bytes, decoded at 1/2^`reduction` of its size
// (0 to 3) into `rgb`, `pixel_bytes` a pixel (3: R, G, B; 4: R, G, B and
// 255), rows top down, and its size into `width` and `height`. Declined without a reason for a kind it
// does not read; Refused, with `reason` saying what is wrong for a message
// after the file's name, for a damaged picture (data that breaks off, bad
// tables or codes); Beyond, with `reason` naming the limit and `limit`
// (when given) saying which, for one beyond `limits`.
JpegOutcome DecodeJpeg(const uint8_t* data, size_t size, int reduction, int pixel_bytes,
                       const JpegLimits& limits, std::vector<uint8_t>* rgb, int* width,
                       int* height, std::string* reason, JpegLimit* limit = nullptr);

}  // namespace authoring
