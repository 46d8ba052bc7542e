/*
 * Turns a block of JPEG coefficients into 8-bit samples at full, half, quarter or eighth size.
 * JpegInverseDct picks the transform for a reduction, and the caller runs it through the returned
 * pointer. The two larger transforms work on columns, then rows, keeping PASS1_BITS of extra
 * precision in between; the two smaller ones need a single step. Input is packed to the output's
 * width, so the 4 x 4 transform steps by 4 between rows, not 8. JpegFlatLevel gives the sample of
 * a DC-only block without running a transform.
 */
#include "cli/jpeg_idct.h"

#include <algorithm>

namespace cli {
namespace {

uint8_t ClampByte(int value) { return uint8_t(std::min(255, std::max(0, value))); }

// libjpeg's constants: 13 bits after the point, 2 more bits kept between
// the passes. The first pass's results are held within what a picture of
// 8-bit samples can have, which with coefficients within
// JPEG_COEFFICIENT_LIMIT keeps every sum of a hostile block within 32 bits.
constexpr int CONST_BITS = 13, PASS1_BITS = 2;
constexpr int WORK_LIMIT = 32767;
// Multipliers scaled by 2^CONST_BITS: F0_541 is 4433 / 8192, about 0.541.
constexpr int32_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373,
                  F1_175 = 9633, F1_501 = 12299, F1_847 = 15137, F1_961 = 16069,
                  F2_053 = 16819, F2_562 = 20995, F3_072 = 25172;

// Adding half the divisor first rounds to nearest, halves upwards: Descale(5, 1) is 3 and
// Descale(-5, 1) is -2.
int32_t Descale(int32_t value, int bits) { return (value + (1 << (bits - 1))) >> bits; }
int32_t Bounded(int32_t work) { return std::min(WORK_LIMIT, std::max(-WORK_LIMIT, work)); }

// The 1-D transform of libjpeg's accurate IDCT on in[0], in[step], ...,
// into out[0..7], each still scaled by 2^CONST_BITS.
template <typename T>
void Idct8(const T* in, int step, int32_t* out) {
    // Even inputs: z1 is a product both rotated terms share, which saves a multiplication.
    int32_t z2 = in[2 * step], z3 = in[6 * step];
    int32_t z1 = (z2 + z3) * F0_541;
    int32_t tmp2 = z1 - z3 * F1_847, tmp3 = z1 + z2 * F0_765;
    // Multiplied, not shifted, because left-shifting a negative value is undefined before C++20.
    int32_t tmp0 = (int32_t(in[0]) + in[4 * step]) * (1 << CONST_BITS);
    int32_t tmp1 = (int32_t(in[0]) - in[4 * step]) * (1 << CONST_BITS);
    int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // The even half now sits in tmp10 to tmp13, so tmp0 to tmp3 are reused for the odd inputs.
    tmp0 = in[7 * step];
    tmp1 = in[5 * step];
    tmp2 = in[3 * step];
    tmp3 = in[1 * step];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    int32_t z4 = tmp1 + tmp3;
    int32_t z5 = (z3 + z4) * F1_175;
    tmp0 *= F0_298;
    tmp1 *= F2_053;
    tmp2 *= F3_072;
    tmp3 *= F1_501;
    z1 *= -F0_899;
    z2 *= -F2_562;
    z3 = z3 * -F1_961 + z5;
    z4 = z4 * -F0_390 + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    // Outputs k and 7 - k share an even term and differ in the sign of the odd one.
    out[0] = tmp10 + tmp3;
    out[7] = tmp10 - tmp3;
    out[1] = tmp11 + tmp2;
    out[6] = tmp11 - tmp2;
    out[2] = tmp12 + tmp1;
    out[5] = tmp12 - tmp1;
    out[3] = tmp13 + tmp0;
    out[4] = tmp13 - tmp0;
}

void Idct8x8(const int32_t* in, uint8_t* out, size_t stride) {
    int32_t work[64], column[8];
    for (int c = 0; c < 8; ++c) {
        const int32_t* x = in + c;
        // With just the first coefficient set, the column is constant. The shortcut equals the
        // full path: 5 gives 5 * 8192, descaled by 11 bits to 20, which is 5 * 4.
        if (!(x[8] | x[16] | x[24] | x[32] | x[40] | x[48] | x[56])) {
            for (int r = 0; r < 8; ++r) work[r * 8 + c] = x[0] * (1 << PASS1_BITS);
            continue;
        }
        Idct8(x, 8, column);
        for (int r = 0; r < 8; ++r)
            work[r * 8 + c] = Bounded(Descale(column[r], CONST_BITS - PASS1_BITS));
    }
    for (int r = 0; r < 8; ++r) {
        int32_t row[8];
        // The shift after this pass drops both scalings and 3 bits more, the factor of 8 the two
        // passes add; 128 then recentres signed results on the byte range.
        Idct8(work + r * 8, 1, row);
        for (int c = 0; c < 8; ++c)
            out[r * stride + c] = ClampByte(Descale(row[c], CONST_BITS + PASS1_BITS + 3) + 128);
    }
}

// libjpeg's 4 x 4 transform of the lowest 4 x 4 coefficients: the picture
// at half the size, as sharp as those frequencies make it.
void Idct4x4(const int32_t* in, uint8_t* out, size_t stride) {
    int32_t work[16];
    for (int c = 0; c < 4; ++c) {
        const int32_t* x = in + c;
        int32_t tmp10 = (x[0] + x[8]) * (1 << PASS1_BITS), tmp12 = (x[0] - x[8]) * (1 << PASS1_BITS);
        // The rounding half goes into z1 once and so reaches both tmp0 and tmp2.
        int32_t z1 = (x[4] + x[12]) * F0_541 + (1 << (CONST_BITS - PASS1_BITS - 1));
        int32_t tmp0 = (z1 + x[4] * F0_765) >> (CONST_BITS - PASS1_BITS);
        int32_t tmp2 = (z1 - x[12] * F1_847) >> (CONST_BITS - PASS1_BITS);
        work[c] = Bounded(tmp10 + tmp0);
        work[12 + c] = Bounded(tmp10 - tmp0);
        work[4 + c] = Bounded(tmp12 + tmp2);
        work[8 + c] = Bounded(tmp12 - tmp2);
    }
    for (int r = 0; r < 4; ++r) {
        const int32_t* w = work + r * 4;
        // 16 here becomes 2^17 after the multiplication by 2^13, half of the final 2^18 divisor,
        // so all four outputs are rounded.
        int32_t tmp0 = w[0] + (1 << (PASS1_BITS + 2));
        int32_t tmp10 = (tmp0 + w[2]) * (1 << CONST_BITS), tmp12 = (tmp0 - w[2]) * (1 << CONST_BITS);
        int32_t z1 = (w[1] + w[3]) * F0_541;
        int32_t odd0 = z1 + w[1] * F0_765, odd2 = z1 - w[3] * F1_847;
        constexpr int SHIFT = CONST_BITS + PASS1_BITS + 3;
        uint8_t* o = out + r * stride;
        o[0] = ClampByte(((tmp10 + odd0) >> SHIFT) + 128);
        o[3] = ClampByte(((tmp10 - odd0) >> SHIFT) + 128);
        o[1] = ClampByte(((tmp12 + odd2) >> SHIFT) + 128);
        o[2] = ClampByte(((tmp12 - odd2) >> SHIFT) + 128);
    }
}

void Idct2x2(const int32_t* in, uint8_t* out, size_t stride) {
    // Level shift and rounding are added before the division by 8: a DC of 80 alone gives 1108 >>
    // 3 = 138, that is 128 + 10.
    int32_t dc = in[0] + (128 << 3) + (1 << 2);
    int32_t tmp0 = dc + in[2], tmp2 = dc - in[2], tmp1 = in[1] + in[3], tmp3 = in[1] - in[3];
    out[0] = ClampByte((tmp0 + tmp1) >> 3);
    out[1] = ClampByte((tmp0 - tmp1) >> 3);
    out[stride] = ClampByte((tmp2 + tmp3) >> 3);
    out[stride + 1] = ClampByte((tmp2 - tmp3) >> 3);
}

// The unused stride keeps the signature the same as the other transforms'.
void Idct1x1(const int32_t* in, uint8_t* out, size_t) {
    out[0] = ClampByte((in[0] + (128 << 3) + (1 << 2)) >> 3);
}

}  // namespace

// Any reduction other than 0, 1 or 2 selects the single-sample transform.
JpegBlockTransform JpegInverseDct(int reduction) {
    return reduction == 0 ? Idct8x8 : reduction == 1 ? Idct4x4 : reduction == 2 ? Idct2x2 : Idct1x1;
}

// Must stay in step with the transforms' rounding. A dc of 20 gives 24 >> 3 = 3, so 131, at any
// reduction.
uint8_t JpegFlatLevel(int32_t dc, int reduction) {
    // What each transform's passes make of the DC alone.
    int32_t level = reduction == 0 ? Descale(dc * (1 << (CONST_BITS + PASS1_BITS)),
                                             CONST_BITS + PASS1_BITS + 3)
                                   : (dc + (1 << 2)) >> 3;
    return ClampByte(level + 128);
}

}  // namespace cli
