// Baseline JPEG files of the tool's own making, for the pictures make
// scales or turns: every step is integer arithmetic (libjpeg's colour
// conversion and its slow-but-exact integer DCT, its quality scaling of the
// standard quantisation tables, the standard Huffman tables), so both builds
// of the tool make the same bytes from the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace authoring {

constexpr int DEFAULT_JPEG_QUALITY = 90;
// The largest width or height a JPEG frame records.
constexpr int JPEG_SIZE_LIMIT = 65535;

// The picture `rgb`, `width` x `height` pixels of 3 bytes (R, G, B), rows
// top down and `stride` bytes apart, as a baseline JFIF file: YCbCr, the
// colour at half the size each way (4:2:0). `quality` 1 (smallest) to 100
// (best) scales the standard tables as libjpeg's quality does; a value
// outside is taken as the nearest end. Empty for a width or height outside
// 1 to JPEG_SIZE_LIMIT.
std::vector<uint8_t> EncodeJpeg(const uint8_t* rgb, int width, int height, size_t stride,
                                int quality);

}  // namespace authoring
