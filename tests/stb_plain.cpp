// stb_image with its C paths only, for the test that its SSE2 paths, which
// the tool uses, decode to the same bytes.
#include "stb_plain.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_SIMD
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

namespace test {

std::vector<uint8_t> DecodeWithoutSimd(const std::vector<uint8_t>& file, int channels,
                                       int* width, int* height) {
    int got;
    stbi_uc* pixels =
        stbi_load_from_memory(file.data(), int(file.size()), width, height, &got, channels);
    if (!pixels) return {};
    std::vector<uint8_t> out(pixels, pixels + size_t(*width) * size_t(*height) * size_t(channels));
    stbi_image_free(pixels);
    return out;
}

}  // namespace test
