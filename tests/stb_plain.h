#pragma once

#include <cstdint>
#include <vector>

namespace test {

// The picture's pixels, `channels` bytes each (3: RGB, 4: RGBA), decoded
// by stb_image built without SIMD; empty when it does not decode.
std::vector<uint8_t> DecodeWithoutSimd(const std::vector<uint8_t>& file, int channels,
                                       int* width, int* height);

}  // namespace test
