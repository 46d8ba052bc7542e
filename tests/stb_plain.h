#pragma once

#include <cstdint>
#include <vector>

namespace test {

// The picture's pixels as RGB, decoded by stb_image built without SIMD;
// empty when it does not decode.
std::vector<uint8_t> DecodeWithoutSimd(const std::vector<uint8_t>& file, int* width,
                                       int* height);

}  // namespace test
