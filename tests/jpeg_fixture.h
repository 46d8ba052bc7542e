// JPEGs of kinds the tool's own writer never makes, for tests of what make
// does with them: every 8 x 8 block one flat level, so that only the DC
// coefficients are coded and the frame type, the number of components and
// the Adobe colour transform can be anything the format allows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace test {

struct FlatJpeg {
    int width = 16, height = 16;
    int components = 3;        // 1 to 4, none subsampled
    uint8_t frame = 0xC0;      // SOF0 baseline, SOF2 progressive (one DC scan)...
    int precision = 8;         // written into the frame; the coding is 8-bit
    int adobe_transform = -1;  // an Adobe APP14 segment with it, when 0 or more
    // The level (0 to 255) of component `c` in the block at (bx, by).
    std::function<int(int c, int bx, int by)> level = [](int, int, int) { return 128; };
};

std::vector<uint8_t> MakeFlatJpeg(const FlatJpeg& kind);

}  // namespace test
