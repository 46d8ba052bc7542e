/*
 * Builds a JPEG in memory from header segments and one entropy-coded scan. The segments declare
 * the tables that the scan then uses, so the Huffman codes are derived from the same counts that
 * are written to the file. For each block the scan codes the change in DC level since the previous
 * block of that component, through a bit writer that appends straight to the output. That writer
 * must be flushed before the end marker is added.
 */
#include "jpeg_fixture.h"

namespace test {
namespace {

// The standard luminance DC table (the JPEG standard's Annex K).
const uint8_t DC_COUNTS[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// Packs bits from the highest down. A 0xFF byte is followed by a zero so that a decoder doesn't
// take it for a marker.
struct Bits {
    std::vector<uint8_t>* out;
    uint32_t buffer = 0;
    int count = 0;
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            buffer = buffer << 1 | (value >> i & 1);
            if (++count == 8) {
                out->push_back(uint8_t(buffer));
                if (uint8_t(buffer) == 0xFF) out->push_back(0);
                buffer = 0;
                count = 0;
            }
        }
    }
    // Pads the last byte with ones; writes nothing when already on a byte boundary.
    void Flush() {
        while (count) Put(1, 1);
    }
};

void Segment(std::vector<uint8_t>* out, uint8_t marker, const std::vector<uint8_t>& body) {
    // The length counts its own two bytes but not the marker.
    size_t length = body.size() + 2;
    out->insert(out->end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out->insert(out->end(), body.begin(), body.end());
}

}  // namespace

std::vector<uint8_t> MakeFlatJpeg(const FlatJpeg& kind) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    if (kind.adobe_transform >= 0)
        Segment(&out, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0,
                             uint8_t(kind.adobe_transform)});
    // One table of ones: a block's DC coefficient is 8 times its level.
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    Segment(&out, 0xDB, quant);
    std::vector<uint8_t> frame = {uint8_t(kind.precision), uint8_t(kind.height >> 8),
                                  uint8_t(kind.height), uint8_t(kind.width >> 8),
                                  uint8_t(kind.width), uint8_t(kind.components)};
    for (int c = 0; c < kind.components; ++c) frame.insert(frame.end(), {uint8_t(c + 1), 0x11, 0});
    Segment(&out, kind.frame, frame);
    std::vector<uint8_t> tables = {0x00};
    tables.insert(tables.end(), DC_COUNTS, DC_COUNTS + 16);
    for (int s = 0; s < 12; ++s) tables.push_back(uint8_t(s));
    // An AC table of one code, the end of block.
    tables.insert(tables.end(), {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    Segment(&out, 0xC4, tables);
    bool progressive = kind.frame == 0xC2;
    std::vector<uint8_t> scan = {uint8_t(kind.components)};
    for (int c = 0; c < kind.components; ++c) scan.insert(scan.end(), {uint8_t(c + 1), 0x00});
    // A progressive DC scan covers coefficient 0 alone, a sequential one 0 to 63.
    scan.insert(scan.end(), {0, uint8_t(progressive ? 0 : 63), 0});
    Segment(&out, 0xDA, scan);

    // The codes of the standard DC table by size category.
    uint16_t codes[12];
    uint8_t lengths[12];
    // Canonical codes: count up within a length and append a zero bit for the next, giving 00,
    // then 010 to 110, then 1110.
    for (int bits = 1, next = 0, k = 0; bits <= 16; ++bits, next <<= 1)
        for (int i = 0; i < DC_COUNTS[bits - 1]; ++i, ++k) {
            codes[k] = uint16_t(next++);
            lengths[k] = uint8_t(bits);
        }
    Bits bits{&out};
    std::vector<int> previous(size_t(kind.components), 0);
    for (int by = 0; by < (kind.height + 7) / 8; ++by)
        for (int bx = 0; bx < (kind.width + 7) / 8; ++bx)
            for (int c = 0; c < kind.components; ++c) {
                int dc = (kind.level(c, bx, by) - 128) * 8;
                // Levels 0 to 255 keep the difference within 2040 either way, so its size is at
                // most 11, the table's last category.
                int diff = dc - previous[size_t(c)];
                previous[size_t(c)] = dc;
                int magnitude = diff < 0 ? -diff : diff, size = 0;
                while (magnitude >> size) ++size;
                bits.Put(codes[size], lengths[size]);
                // Negative differences are sent less one, in the low bits: -8 has size 4 and is
                // sent as 0111.
                if (size) bits.Put(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1), size);
                if (!progressive) bits.Put(0, 1); // the end of block
            }
    bits.Flush();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace test
