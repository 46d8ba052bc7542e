// Icon files made in memory, for the tests of what pack makes of them.
#include "icon_file.h"

#include "reading/integrity.h"

#include <algorithm>

namespace testpe {

using Bytes = std::vector<uint8_t>;

namespace {

void Put16(Bytes* b, uint16_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}
void PutBig32(Bytes* b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b->push_back(uint8_t(v >> shift));
}

// The CRC covers the type and the data but not the length, so those two are first joined in one
// buffer.
Bytes Chunk(const char* type, const Bytes& data) {
    Bytes b;
    PutBig32(&b, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    b.insert(b.end(), typed.begin(), typed.end());
    PutBig32(&b, reading::Crc32(0, typed.data(), typed.size()));
    return b;
}

}  // namespace

Bytes Dib(uint32_t size, uint16_t bits) {
    Bytes b;
    Put32(&b, 40);
    // The height is doubled because it counts the colour rows and the mask rows together.
    Put32(&b, size);
    Put32(&b, 2 * size);
    Put16(&b, 1);
    Put16(&b, bits);
    // Six zero fields complete the 40 bytes; zero colours used means a full palette of 2^bits
    // entries, written next for 8 bits or fewer.
    for (int i = 0; i < 6; ++i) Put32(&b, 0);
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i) Put32(&b, i * 0x010101u);
    // Rows of both parts are padded to 32 bits: size 16 at 4 bits gives 8-byte colour rows (128
    // bytes) and 4-byte mask rows (64 bytes).
    uint32_t colour = (size * bits + 31) / 32 * 4 * size, mask = (size + 31) / 32 * 4 * size;
    for (uint32_t i = 0; i < colour; ++i) b.push_back(uint8_t(i * 7));
    b.insert(b.end(), mask, 0);
    return b;
}

Bytes Png(uint32_t size) {
    Bytes raw;
    for (uint32_t y = 0; y < size; ++y) {
        // Each row starts with filter type 0, so the pixel bytes stand as they are.
        raw.push_back(0);
        for (uint32_t x = 0; x < size; ++x)
            raw.insert(raw.end(), {uint8_t(x), uint8_t(y), 128, 255});
    }
    Bytes z = {0x78, 0x01};
    // A stored block's length has 16 bits, hence the split: size 256 makes 262400 raw bytes, four
    // full blocks and a last one of 260.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        // The low bit marks the last block; the zero bits above it say stored and pad to the byte
        // boundary the lengths need.
        z.push_back(at + n == raw.size());
        Put16(&z, uint16_t(n));
        Put16(&z, uint16_t(~n));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    }
    // Adler-32 of the uncompressed bytes, which ends a zlib stream, high byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(&z, b << 16 | a);
    Bytes header;
    PutBig32(&header, size);
    PutBig32(&header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : {Chunk("IHDR", header), Chunk("IDAT", z), Chunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

Bytes IconFile(const std::vector<ImageSpec>& specs) {
    Bytes file;
    Put16(&file, 0);
    Put16(&file, 1);
    Put16(&file, uint16_t(specs.size()));
    std::vector<Bytes> images;
    // Image data begins after the 6-byte header and all 16-byte entries: with two images, the
    // first is at 38.
    uint32_t offset = uint32_t(6 + 16 * specs.size());
    for (const ImageSpec& s : specs) {
        images.push_back(s.png ? Png(s.size) : Dib(s.size, s.bits));
        // Width and height have one byte each, and 256 is written as 0, which the mask gives.
        file.push_back(uint8_t(s.size & 0xFF));
        file.push_back(uint8_t(s.size & 0xFF));
        file.push_back(0);
        file.push_back(0);
        Put16(&file, 1);
        Put16(&file, s.directory_bits ? s.bits : 0);
        Put32(&file, uint32_t(images.back().size()));
        Put32(&file, offset);
        offset += uint32_t(images.back().size());
    }
    for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

}  // namespace testpe
