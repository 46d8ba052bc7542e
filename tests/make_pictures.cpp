// Writes the pictures the tool tests give make, of the kinds people's
// folders hold, into the folder named: an oversized photograph, one a
// camera marked as turned, a CMYK JPEG, a PNG with alpha. Made here, with
// the tool's own writer and the tests' own, so their bytes never depend on
// another program's version.
//
//   make_pictures FOLDER
#include "authoring/jpeg_writer.h"
#include "jpeg_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth light across the frame with fine grain, as a photograph has.
std::vector<uint8_t> Photo(int width, int height) {
    std::vector<uint8_t> rgb;
    uint32_t state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245 + 12345;
            int grain = int(state >> 28) - 8;
            rgb.push_back(uint8_t(std::min(255, std::max(0, x * 200 / width + 30 + grain))));
            rgb.push_back(uint8_t(std::min(255, std::max(0, y * 180 / height + 40 + grain))));
            rgb.push_back(uint8_t(std::min(255, std::max(0, (x + y) * 100 / (width + height) +
                                                                 90 + grain))));
        }
    return rgb;
}

// An Exif APP1 segment whose IFD0 holds only the orientation.
Bytes ExifOrientation(uint16_t orientation) {
    Bytes segment = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                     1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0,
                     0};
    return segment;
}

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures FOLDER\n");
        return 2;
    }
    std::string folder = std::string(argv[1]) + "/";
    std::vector<uint8_t> large = Photo(2600, 1700), small = Photo(320, 240);
    Bytes photo = authoring::EncodeJpeg(large.data(), 2600, 1700, 2600 * 3, 92);
    Bytes turned = authoring::EncodeJpeg(small.data(), 320, 240, 320 * 3, 92);
    Bytes exif = ExifOrientation(6);
    turned.insert(turned.begin() + 2, exif.begin(), exif.end());
    test::FlatJpeg cmyk;
    cmyk.width = 64;
    cmyk.height = 48;
    cmyk.components = 4;
    cmyk.adobe_transform = 0;
    cmyk.level = [](int c, int bx, int by) { return c == 3 ? 255 : (bx * 30 + by * 40 + c * 70) % 256; };
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 5), 200, uint8_t(y * 8), uint8_t(255 - x * 5)});
    Bytes png;
    stbi_write_png_to_func(Append, &png, 48, 32, 4, rgba.data(), 48 * 4);
    bool ok = Write(folder + "photo.jpg", photo) && Write(folder + "turned.jpg", turned) &&
              Write(folder + "cmyk.jpg", test::MakeFlatJpeg(cmyk)) &&
              Write(folder + "alpha.png", png);
    return ok ? 0 : 1;
}
