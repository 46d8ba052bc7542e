#include "authoring/jpeg_writer.h"

#include <algorithm>

namespace authoring {
namespace {

// The order in which a block's coefficients are written: entry k is the
// row-major index of the k-th coefficient along the zigzag.
constexpr uint8_t ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The example tables of the JPEG standard's Annex K, row-major, which
// quality 50 takes as they are.
constexpr uint8_t LUMA_QUANT[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t CHROMA_QUANT[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Huffman tables as a DHT segment holds them: how many codes of each
// length 1 to 16, then the symbols in code order.
struct HuffmanTable {
    uint8_t counts[16];
    uint8_t symbols[162];
    int symbol_count;
};

constexpr HuffmanTable LUMA_DC = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                 12};
constexpr HuffmanTable CHROMA_DC = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                   12};
constexpr HuffmanTable LUMA_AC = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};
constexpr HuffmanTable CHROMA_AC = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};

// Each symbol's code and its length, from a table's counts (the canonical
// codes of the standard's Annex C).
struct HuffmanCodes {
    uint16_t code[256] = {};
    uint8_t length[256] = {};
    explicit HuffmanCodes(const HuffmanTable& table) {
        int next = 0, k = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            for (int i = 0; i < table.counts[bits - 1]; ++i, ++k) {
                code[table.symbols[k]] = uint16_t(next++);
                length[table.symbols[k]] = uint8_t(bits);
            }
            next <<= 1;
        }
    }
};

// libjpeg's quality scaling: 50 the tables as given, 100 all ones, below
// 50 ever coarser; each entry kept within 1 to 255 for an 8-bit table.
void ScaleTable(const uint8_t* base, int quality, uint8_t* out) {
    quality = std::min(std::max(quality, 1), 100);
    int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    for (int i = 0; i < 64; ++i) out[i] = uint8_t(std::min(std::max((base[i] * scale + 50) / 100, 1), 255));
}

// libjpeg's jfdctint: the slow-but-accurate integer DCT, 13-bit constants,
// 2 extra bits between the passes. Its output is 8 times the true DCT,
// which the quantisation divides out. Signed right shifts are arithmetic
// with both compilers the tool is built with.
constexpr int CONST_BITS = 13, PASS1_BITS = 2;
constexpr int32_t FIX_0_298631336 = 2446, FIX_0_390180644 = 3196, FIX_0_541196100 = 4433,
                  FIX_0_765366865 = 6270, FIX_0_899976223 = 7373, FIX_1_175875602 = 9633,
                  FIX_1_501321110 = 12299, FIX_1_847759065 = 15137, FIX_1_961570560 = 16069,
                  FIX_2_053119869 = 16819, FIX_2_562915447 = 20995, FIX_3_072711026 = 25172;

int32_t Descale(int32_t x, int n) { return (x + (int32_t(1) << (n - 1))) >> n; }

// One 8-point transform of the samples `step` apart from `d`, in place.
// `shift` scales the terms with a constant back down; `even_down` does the
// same for the first and the fifth, which the first pass (0) scales up.
void Dct8(int32_t* d, int step, int shift, int even_down) {
    int32_t tmp0 = d[0] + d[7 * step], tmp7 = d[0] - d[7 * step];
    int32_t tmp1 = d[step] + d[6 * step], tmp6 = d[step] - d[6 * step];
    int32_t tmp2 = d[2 * step] + d[5 * step], tmp5 = d[2 * step] - d[5 * step];
    int32_t tmp3 = d[3 * step] + d[4 * step], tmp4 = d[3 * step] - d[4 * step];
    int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    if (even_down) {
        d[0] = Descale(tmp10 + tmp11, even_down);
        d[4 * step] = Descale(tmp10 - tmp11, even_down);
    } else {
        d[0] = (tmp10 + tmp11) * (1 << PASS1_BITS);
        d[4 * step] = (tmp10 - tmp11) * (1 << PASS1_BITS);
    }
    int32_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
    d[2 * step] = Descale(z1 + tmp13 * FIX_0_765366865, shift);
    d[6 * step] = Descale(z1 - tmp12 * FIX_1_847759065, shift);
    z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    int32_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp4 *= FIX_0_298631336;
    tmp5 *= FIX_2_053119869;
    tmp6 *= FIX_3_072711026;
    tmp7 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 = z3 * -FIX_1_961570560 + z5;
    z4 = z4 * -FIX_0_390180644 + z5;
    d[7 * step] = Descale(tmp4 + z1 + z3, shift);
    d[5 * step] = Descale(tmp5 + z2 + z4, shift);
    d[3 * step] = Descale(tmp6 + z2 + z3, shift);
    d[step] = Descale(tmp7 + z1 + z4, shift);
}

void ForwardDct(int32_t* block) {
    for (int row = 0; row < 8; ++row) Dct8(block + row * 8, 1, CONST_BITS - PASS1_BITS, 0);
    for (int column = 0; column < 8; ++column)
        Dct8(block + column, 8, CONST_BITS + PASS1_BITS, PASS1_BITS);
}

// The entropy-coded data, 0xFF bytes followed by the 0 the format wants.
// Bits gather in 64 and leave 32 at a time, which needs a look at each
// byte only when one of the four is 0xFF.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
    // `bits` (at most 32) low bits of `value`.
    void Put(uint32_t value, int bits) {
        buffer_ = buffer_ << bits | (value & (~uint64_t(0) >> (64 - bits)));
        count_ += bits;
        if (count_ >= 32) {
            count_ -= 32;
            uint32_t word = uint32_t(buffer_ >> count_);
            if (!HasFF(word)) {
                uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                                    uint8_t(word)};
                out_->insert(out_->end(), bytes, bytes + 4);
            } else {
                for (int shift = 24; shift >= 0; shift -= 8) PutByte(uint8_t(word >> shift));
            }
        }
    }
    // The last byte filled with ones, as the format pads.
    void Flush() {
        if (count_ % 8) Put(0x7F, 8 - count_ % 8);
        while (count_ > 0) {
            count_ -= 8;
            PutByte(uint8_t(buffer_ >> count_));
        }
    }

private:
    static bool HasFF(uint32_t word) {
        uint32_t inverse = ~word; // a zero byte where word has 0xFF
        return ((inverse - 0x01010101u) & ~inverse & 0x80808080u) != 0;
    }
    void PutByte(uint8_t byte) {
        out_->push_back(byte);
        if (byte == 0xFF) out_->push_back(0);
    }

    std::vector<uint8_t>* out_;
    uint64_t buffer_ = 0; // the last `count_` bits not yet written, at the bottom
    int count_ = 0;
};

int BitLength(uint32_t value) { return value ? 32 - __builtin_clz(value) : 0; }

struct ComponentCoder {
    const HuffmanCodes* dc;
    const HuffmanCodes* ac;
    // Each coefficient's divisor, 8 times its table entry (the DCT's own
    // scale), as half of it and the multiplier of an exact division:
    // floor(2^32 / divisor) + 1 gives every quotient of the values below
    // 2^15 that the DCT makes, divisors being at most 2040.
    uint32_t half[64], multiplier[64];
    int previous_dc = 0;
    ComponentCoder(const uint8_t* quant, const HuffmanCodes* dc_, const HuffmanCodes* ac_)
        : dc(dc_), ac(ac_) {
        for (int i = 0; i < 64; ++i) {
            uint32_t divisor = uint32_t(quant[i]) * 8;
            half[i] = divisor / 2;
            multiplier[i] = uint32_t((uint64_t(1) << 32) / divisor + 1);
        }
    }
    // libjpeg's rounding: half away from zero.
    int Quantise(int32_t value, int index) const {
        uint32_t magnitude = uint32_t(value < 0 ? -value : value) + half[index];
        int quotient = int(uint64_t(magnitude) * multiplier[index] >> 32);
        return value < 0 ? -quotient : quotient;
    }
};

// An 8x8 block of samples (`stride` apart) transformed, quantised as
// libjpeg rounds, and written.
void EncodeBlock(const uint8_t* samples, size_t stride, ComponentCoder* coder, BitWriter* bits) {
    int32_t block[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) block[y * 8 + x] = int32_t(samples[size_t(y) * stride + size_t(x)]) - 128;
    ForwardDct(block);
    // In zigzag order, with a bit for each coefficient that is not zero,
    // so that the runs of zeros are counted a word at a time.
    // Quantised in the block's own order first, a loop the compiler does
    // in vector registers.
    int natural[64], quantised[64];
    for (int i = 0; i < 64; ++i) natural[i] = coder->Quantise(block[i], i);
    uint64_t nonzero = 0;
    for (int k = 0; k < 64; ++k) {
        quantised[k] = natural[ZIGZAG[k]];
        nonzero |= uint64_t(quantised[k] != 0) << k;
    }
    int diff = quantised[0] - coder->previous_dc;
    coder->previous_dc = quantised[0];
    // A value is its size category's code, then its bits (one less for a
    // negative one, in ones' complement).
    auto put_value = [&](const HuffmanCodes& codes, int run, int value) {
        uint32_t magnitude = uint32_t(value < 0 ? -value : value);
        int size = BitLength(magnitude);
        int symbol = run << 4 | size;
        uint32_t extra = uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1);
        bits->Put(uint32_t(codes.code[symbol]) << size | extra, codes.length[symbol] + size);
    };
    put_value(*coder->dc, 0, diff);
    int last = 0;
    for (uint64_t left = nonzero & ~uint64_t(1); left; left &= left - 1) {
        int k = __builtin_ctzll(left);
        int run = k - last - 1;
        for (; run > 15; run -= 16) bits->Put(coder->ac->code[0xF0], coder->ac->length[0xF0]);
        put_value(*coder->ac, run, quantised[k]);
        last = k;
    }
    if (last != 63) bits->Put(coder->ac->code[0x00], coder->ac->length[0x00]);
}

void PutMarker(std::vector<uint8_t>* out, uint8_t marker, size_t length) {
    out->insert(out->end(), {0xFF, marker});
    if (length) out->insert(out->end(), {uint8_t(length >> 8), uint8_t(length)});
}

void PutHuffmanTable(std::vector<uint8_t>* out, int klass_and_id, const HuffmanTable& table) {
    out->push_back(uint8_t(klass_and_id));
    out->insert(out->end(), table.counts, table.counts + 16);
    out->insert(out->end(), table.symbols, table.symbols + table.symbol_count);
}

void PutHeaders(std::vector<uint8_t>* out, int width, int height, const uint8_t* luma,
                const uint8_t* chroma) {
    PutMarker(out, 0xD8, 0);
    // JFIF 1.01, square pixels, no thumbnail.
    PutMarker(out, 0xE0, 16);
    out->insert(out->end(), {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    PutMarker(out, 0xDB, 2 + 2 * 65);
    for (int table = 0; table < 2; ++table) {
        out->push_back(uint8_t(table));
        for (int k = 0; k < 64; ++k) out->push_back((table ? chroma : luma)[ZIGZAG[k]]);
    }
    // Y at twice the colour's sampling each way, table 0; Cb and Cr table 1.
    PutMarker(out, 0xC0, 17);
    out->insert(out->end(), {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                             uint8_t(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    PutMarker(out, 0xC4, 2 + 4 * 17 + 2 * 12 + 2 * 162);
    PutHuffmanTable(out, 0x00, LUMA_DC);
    PutHuffmanTable(out, 0x10, LUMA_AC);
    PutHuffmanTable(out, 0x01, CHROMA_DC);
    PutHuffmanTable(out, 0x11, CHROMA_AC);
    PutMarker(out, 0xDA, 12);
    out->insert(out->end(), {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

// libjpeg's RGB to YCbCr (jccolor.c): the factors in 16-bit fixed point
// (0.299, 0.587, 0.114; 0.16874, 0.33126; 0.41869, 0.08131), Cb and Cr
// rounded a hair down so that they never reach 256.
constexpr int32_t R_Y = 19595, G_Y = 38470, B_Y = 7471;
constexpr int32_t R_CB = 11059, G_CB = 21709;
constexpr int32_t G_CR = 27439, B_CR = 5329;
constexpr int32_t HALF = 32768, CENTRE = 128 << 16;

}  // namespace

std::vector<uint8_t> EncodeJpeg(const uint8_t* rgb, int width, int height, size_t stride,
                                int quality) {
    std::vector<uint8_t> out;
    if (width < 1 || height < 1 || width > JPEG_SIZE_LIMIT || height > JPEG_SIZE_LIMIT) return out;
    uint8_t luma[64], chroma[64];
    ScaleTable(LUMA_QUANT, quality, luma);
    ScaleTable(CHROMA_QUANT, quality, chroma);
    PutHeaders(&out, width, height, luma, chroma);
    // Made for each picture, a few hundred steps: nothing is shared between
    // the threads that make pictures at once.
    const HuffmanCodes luma_dc(LUMA_DC), luma_ac(LUMA_AC), chroma_dc(CHROMA_DC),
        chroma_ac(CHROMA_AC);
    ComponentCoder coders[3] = {ComponentCoder(luma, &luma_dc, &luma_ac),
                                ComponentCoder(chroma, &chroma_dc, &chroma_ac),
                                ComponentCoder(chroma, &chroma_dc, &chroma_ac)};
    BitWriter bits(&out);
    // One row of 16 x 16 units at a time: the picture's last column and
    // row repeated out to the whole unit, as libjpeg pads.
    size_t columns = (size_t(width) + 15) / 16, padded = columns * 16;
    std::vector<uint8_t> y_plane(padded * 16), cb_full(padded * 16), cr_full(padded * 16);
    std::vector<uint8_t> cb(padded / 2 * 8), cr(padded / 2 * 8);
    for (int top = 0; top < height; top += 16) {
        for (int line = 0; line < 16; ++line) {
            const uint8_t* row = rgb + size_t(std::min(top + line, height - 1)) * stride;
            size_t at = size_t(line) * padded;
            for (size_t x = 0; x < padded; ++x) {
                const uint8_t* pixel = row + std::min(x, size_t(width) - 1) * 3;
                int32_t r = pixel[0], g = pixel[1], b = pixel[2];
                y_plane[at + x] = uint8_t((R_Y * r + G_Y * g + B_Y * b + HALF) >> 16);
                cb_full[at + x] = uint8_t((-R_CB * r - G_CB * g + HALF * b + CENTRE + HALF - 1) >> 16);
                cr_full[at + x] = uint8_t((HALF * r - G_CR * g - B_CR * b + CENTRE + HALF - 1) >> 16);
            }
        }
        // libjpeg's 2 x 2 averaging, its rounding bias 1 and 2 by turns so
        // that it leans neither way.
        for (size_t line = 0; line < 8; ++line)
            for (size_t x = 0; x < padded / 2; ++x) {
                size_t a = line * 2 * padded + x * 2, b = a + padded;
                int bias = 1 + int(x & 1);
                cb[line * (padded / 2) + x] = uint8_t(
                    (cb_full[a] + cb_full[a + 1] + cb_full[b] + cb_full[b + 1] + bias) >> 2);
                cr[line * (padded / 2) + x] = uint8_t(
                    (cr_full[a] + cr_full[a + 1] + cr_full[b] + cr_full[b + 1] + bias) >> 2);
            }
        for (size_t unit = 0; unit < columns; ++unit) {
            for (size_t block = 0; block < 4; ++block)
                EncodeBlock(&y_plane[(block / 2) * 8 * padded + unit * 16 + (block % 2) * 8],
                            padded, &coders[0], &bits);
            EncodeBlock(&cb[unit * 8], padded / 2, &coders[1], &bits);
            EncodeBlock(&cr[unit * 8], padded / 2, &coders[2], &bits);
        }
    }
    bits.Flush();
    PutMarker(&out, 0xD9, 0);
    return out;
}

}  // namespace authoring
