// Icon files made in memory, for the tests of what pack makes of them.
#pragma once

#include <cstdint>
#include <vector>

namespace testpe {

// An icon image as a DIB: BITMAPINFOHEADER, palette, colour rows, mask rows.
std::vector<uint8_t> Dib(uint32_t size, uint16_t bits);

// A PNG of size x size RGBA pixels, its zlib stream in stored blocks.
std::vector<uint8_t> Png(uint32_t size);

struct ImageSpec {
    uint32_t size;
    uint16_t bits;   // 0 in the directory when `directory_bits` is false
    bool png;
    bool directory_bits = true;
};

// A .ico file of the images, in order; the directory's bit counts are
// left 0 where asked, as some icon editors leave them.
std::vector<uint8_t> IconFile(const std::vector<ImageSpec>& specs);

}  // namespace testpe
