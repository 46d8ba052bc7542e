// Pictures as pixels, and the loops over them where make's speed lies:
// the area filter that scales them, turning them upright, laying a
// picture with transparency onto the background. Built for speed where the
// rest of the tool is built for size; integer arithmetic only, so both
// builds give the same bytes. No state: pictures may be prepared on several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace authoring {

// Pixels, 3 bytes (R, G, B) each, rows top down, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The picture as orientation `orientation` (1 to 8) says it is to be seen:
// 3 turned half round, 6 a quarter clockwise, 8 a quarter anticlockwise,
// 2, 4, 5 and 7 mirrored as well. Any other value leaves it as it is.
Image Orient(const Image& image, int orientation);

// The picture scaled to `width` x `height` (each 1 or more) with an area
// filter: each new pixel the average of the old ones it covers, each
// weighted by how much of it it covers; across each row first, rounded to
// a byte, then down the columns, each rounded half up.
Image Resize(const Image& image, int width, int height);

// Resize's filter on `w` x `h` pixels of `step` bytes (3, or 4 with a
// byte after R, G and B that is left out), rows `w * step` bytes apart,
// into `width` x `height` of 3 bytes. `vector` false keeps to the plain
// loops, which the vector ones must match byte for byte.
Image ResizePixels(const uint8_t* pixels, int step, int w, int h, int width, int height,
                   bool vector = true);

// The largest size of the shape of `width` x `height` within `max_width` x
// `max_height`, rounded, at least 1 x 1; the size itself when it is within.
void FitWithin(int width, int height, int max_width, int max_height, int* out_width,
               int* out_height);

// `count` pixels of 4 bytes (R, G, B, alpha) each laid onto `background`
// (0xRRGGBB) in proportion to their transparency, in place.
void OverBackground(uint8_t* pixels, size_t count, uint32_t background);

// `width` x `height` pixels of 4 bytes (R, G, B and a byte left out) as an
// Image.
Image ImageOf(const uint8_t* pixels, int width, int height);

}  // namespace authoring
