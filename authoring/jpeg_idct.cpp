#include "authoring/jpeg_idct.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace authoring {
namespace {

uint8_t ClampByte(int value) { return uint8_t(std::min(255, std::max(0, value))); }

// libjpeg's constants: 13 bits after the point, 2 more bits kept between
// the passes. The first pass's results are held within what a picture of
// 8-bit samples can have, which with coefficients within
// JPEG_COEFFICIENT_LIMIT keeps every sum of a hostile block within 32 bits.
constexpr int CONST_BITS = 13, PASS1_BITS = 2;
constexpr int WORK_LIMIT = 32767;
constexpr int32_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373,
                  F1_175 = 9633, F1_501 = 12299, F1_847 = 15137, F1_961 = 16069,
                  F2_053 = 16819, F2_562 = 20995, F3_072 = 25172;

int32_t Descale(int32_t value, int bits) { return (value + (1 << (bits - 1))) >> bits; }
int32_t Bounded(int32_t work) { return std::min(WORK_LIMIT, std::max(-WORK_LIMIT, work)); }

// The 1-D transform of libjpeg's accurate IDCT on in[0], in[step], ...,
// into out[0..7], each still scaled by 2^CONST_BITS.
template <typename T>
void Idct8(const T* in, int step, int32_t* out) {
    int32_t z2 = in[2 * step], z3 = in[6 * step];
    int32_t z1 = (z2 + z3) * F0_541;
    int32_t tmp2 = z1 - z3 * F1_847, tmp3 = z1 + z2 * F0_765;
    int32_t tmp0 = (int32_t(in[0]) + in[4 * step]) * (1 << CONST_BITS);
    int32_t tmp1 = (int32_t(in[0]) - in[4 * step]) * (1 << CONST_BITS);
    int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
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
        Idct8(work + r * 8, 1, row);
        for (int c = 0; c < 8; ++c)
            out[r * stride + c] = ClampByte(Descale(row[c], CONST_BITS + PASS1_BITS + 3) + 128);
    }
}

#if defined(__SSE2__)
// Idct8x8 eight columns (then rows) at a time. Each output of the 1-D
// transform is a sum of its inputs times whole numbers, which are the
// scalar code's products multiplied out: every such factor fits 16 bits,
// so each pair of terms is one 16-bit multiply-add, exact in 32 bits; the
// sums are the scalar code's own and wrap alike if they were to overflow.
// The first pass's results, bounded to +-WORK_LIMIT, fit 16 bits for the
// second.
struct Wide {
    __m128i low, high; // 32-bit lanes of columns 0-3 and 4-7
};
Wide operator+(Wide a, Wide b) { return {_mm_add_epi32(a.low, b.low), _mm_add_epi32(a.high, b.high)}; }
Wide operator-(Wide a, Wide b) { return {_mm_sub_epi32(a.low, b.low), _mm_sub_epi32(a.high, b.high)}; }

// a * fa + b * fb, lane by lane.
Wide Terms(__m128i a, __m128i b, int32_t fa, int32_t fb) {
    __m128i factors = _mm_set1_epi32(int(uint32_t(uint16_t(fa)) | uint32_t(uint16_t(fb)) << 16));
    return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors),
            _mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors)};
}

void Idct8Lanes(const __m128i* x, Wide* out) {
    Wide tmp0 = Terms(x[0], x[4], 1 << CONST_BITS, 1 << CONST_BITS);
    Wide tmp1 = Terms(x[0], x[4], 1 << CONST_BITS, -(1 << CONST_BITS));
    Wide tmp2 = Terms(x[2], x[6], F0_541, F0_541 - F1_847);
    Wide tmp3 = Terms(x[2], x[6], F0_541 + F0_765, F0_541);
    Wide tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // z5's share of z3 (x7 + x3) and z4 (x5 + x1), as Idct8 adds them.
    constexpr int32_t Z3 = F1_175 - F1_961, Z4 = F1_175 - F0_390;
    Wide odd0 = Terms(x[1], x[3], F1_175 - F0_899, Z3) + Terms(x[5], x[7], F1_175, F0_298 - F0_899 + Z3);
    Wide odd1 = Terms(x[1], x[3], Z4, F1_175 - F2_562) + Terms(x[5], x[7], F2_053 - F2_562 + Z4, F1_175);
    Wide odd2 = Terms(x[1], x[3], F1_175, F3_072 - F2_562 + Z3) + Terms(x[5], x[7], F1_175 - F2_562, Z3);
    Wide odd3 = Terms(x[1], x[3], F1_501 - F0_899 + Z4, F1_175) + Terms(x[5], x[7], Z4, F1_175 - F0_899);
    out[0] = tmp10 + odd3;
    out[7] = tmp10 - odd3;
    out[1] = tmp11 + odd2;
    out[6] = tmp11 - odd2;
    out[2] = tmp12 + odd1;
    out[5] = tmp12 - odd1;
    out[3] = tmp13 + odd0;
    out[4] = tmp13 - odd0;
}

// (v + 2^(bits - 1)) >> bits of each lane, as 16 bits (saturated).
__m128i Descaled(Wide v, int bits) {
    __m128i round = _mm_set1_epi32(1 << (bits - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v.low, round), bits),
                           _mm_srai_epi32(_mm_add_epi32(v.high, round), bits));
}

void Transpose8(__m128i* r) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

void Idct8x8Vector(const int32_t* in, uint8_t* out, size_t stride) {
    __m128i rows[8];
    for (int r = 0; r < 8; ++r) // within +-JPEG_COEFFICIENT_LIMIT: 16 bits
        rows[r] = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8 + 4)));
    Wide wide[8];
    Idct8Lanes(rows, wide);
    const __m128i bound = _mm_set1_epi16(-WORK_LIMIT);
    for (int r = 0; r < 8; ++r)
        rows[r] = _mm_max_epi16(Descaled(wide[r], CONST_BITS - PASS1_BITS), bound);
    Transpose8(rows);
    Idct8Lanes(rows, wide);
    const __m128i level = _mm_set1_epi16(128);
    for (int c = 0; c < 8; ++c)
        rows[c] = _mm_adds_epi16(Descaled(wide[c], CONST_BITS + PASS1_BITS + 3), level);
    Transpose8(rows);
    for (int r = 0; r < 8; ++r)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride),
                         _mm_packus_epi16(rows[r], rows[r]));
}

// Idct4x4 four columns, then four rows, at a time, with Idct8x8Vector's
// multiply-adds: each pass's values as 16 bits in the lower half.
void Idct4x4Vector(const int32_t* in, uint8_t* out, size_t stride) {
    __m128i x[4];
    for (int r = 0; r < 4; ++r) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 4));
        x[r] = _mm_packs_epi32(row, row);
    }
    auto terms = [](__m128i a, __m128i b, int32_t fa, int32_t fb) { return Terms(a, b, fa, fb).low; };
    // The rows as columns: lane k of row r to lane r of vector k.
    auto transpose = [](__m128i* v) {
        __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]), t1 = _mm_unpacklo_epi16(v[2], v[3]);
        __m128i u0 = _mm_unpacklo_epi32(t0, t1), u1 = _mm_unpackhi_epi32(t0, t1);
        v[0] = u0;
        v[1] = _mm_srli_si128(u0, 8);
        v[2] = u1;
        v[3] = _mm_srli_si128(u1, 8);
    };
    constexpr int SHIFT1 = CONST_BITS - PASS1_BITS;
    const __m128i round1 = _mm_set1_epi32(1 << (SHIFT1 - 1)), bound = _mm_set1_epi16(-WORK_LIMIT);
    __m128i tmp10 = terms(x[0], x[2], 1 << PASS1_BITS, 1 << PASS1_BITS);
    __m128i tmp12 = terms(x[0], x[2], 1 << PASS1_BITS, -(1 << PASS1_BITS));
    __m128i tmp0 = _mm_srai_epi32(_mm_add_epi32(terms(x[1], x[3], F0_541 + F0_765, F0_541), round1), SHIFT1);
    __m128i tmp2 = _mm_srai_epi32(_mm_add_epi32(terms(x[1], x[3], F0_541, F0_541 - F1_847), round1), SHIFT1);
    auto bounded = [&](__m128i v) { return _mm_max_epi16(_mm_packs_epi32(v, v), bound); };
    __m128i w[4] = {bounded(_mm_add_epi32(tmp10, tmp0)), bounded(_mm_add_epi32(tmp12, tmp2)),
                    bounded(_mm_sub_epi32(tmp12, tmp2)), bounded(_mm_sub_epi32(tmp10, tmp0))};
    transpose(w);
    // The second pass's rounding, 2^(PASS1_BITS + 2) added to w[0].
    const __m128i round2 = _mm_set1_epi32((1 << (PASS1_BITS + 2)) << CONST_BITS);
    tmp10 = _mm_add_epi32(terms(w[0], w[2], 1 << CONST_BITS, 1 << CONST_BITS), round2);
    tmp12 = _mm_add_epi32(terms(w[0], w[2], 1 << CONST_BITS, -(1 << CONST_BITS)), round2);
    __m128i odd0 = terms(w[1], w[3], F0_541 + F0_765, F0_541);
    __m128i odd2 = terms(w[1], w[3], F0_541, F0_541 - F1_847);
    constexpr int SHIFT2 = CONST_BITS + PASS1_BITS + 3;
    auto level = [](__m128i v) { return _mm_srai_epi32(v, SHIFT2); };
    __m128i columns01 = _mm_packs_epi32(level(_mm_add_epi32(tmp10, odd0)), level(_mm_add_epi32(tmp12, odd2)));
    __m128i columns23 = _mm_packs_epi32(level(_mm_sub_epi32(tmp12, odd2)), level(_mm_sub_epi32(tmp10, odd0)));
    const __m128i centre = _mm_set1_epi16(128);
    // Bytes of column 0 (rows 0-3), then columns 1, 2 and 3, into rows.
    __m128i bytes = _mm_packus_epi16(_mm_add_epi16(columns01, centre), _mm_add_epi16(columns23, centre));
    __m128i pairs01 = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    __m128i pairs23 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_srli_si128(bytes, 12));
    __m128i rows = _mm_unpacklo_epi16(pairs01, pairs23);
    for (int r = 0; r < 4; ++r) {
        uint32_t row = uint32_t(_mm_cvtsi128_si32(rows));
        rows = _mm_srli_si128(rows, 4);
        std::memcpy(out + r * stride, &row, 4);
    }
}
#endif

// libjpeg's 4 x 4 transform of the lowest 4 x 4 coefficients: the picture
// at half the size, as sharp as those frequencies make it.
void Idct4x4(const int32_t* in, uint8_t* out, size_t stride) {
    int32_t work[16];
    for (int c = 0; c < 4; ++c) {
        const int32_t* x = in + c;
        int32_t tmp10 = (x[0] + x[8]) * (1 << PASS1_BITS), tmp12 = (x[0] - x[8]) * (1 << PASS1_BITS);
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
    int32_t dc = in[0] + (128 << 3) + (1 << 2);
    int32_t tmp0 = dc + in[2], tmp2 = dc - in[2], tmp1 = in[1] + in[3], tmp3 = in[1] - in[3];
    out[0] = ClampByte((tmp0 + tmp1) >> 3);
    out[1] = ClampByte((tmp0 - tmp1) >> 3);
    out[stride] = ClampByte((tmp2 + tmp3) >> 3);
    out[stride + 1] = ClampByte((tmp2 - tmp3) >> 3);
}

void Idct1x1(const int32_t* in, uint8_t* out, size_t) {
    out[0] = ClampByte((in[0] + (128 << 3) + (1 << 2)) >> 3);
}

}  // namespace

JpegBlockTransform JpegInverseDct(int reduction, bool vector) {
#if defined(__SSE2__)
    if (reduction == 0 && vector) return Idct8x8Vector;
    if (reduction == 1 && vector) return Idct4x4Vector;
#else
    (void)vector;
#endif
    return reduction == 0 ? Idct8x8 : reduction == 1 ? Idct4x4 : reduction == 2 ? Idct2x2 : Idct1x1;
}

uint8_t JpegFlatLevel(int32_t dc, int reduction) {
    // What each transform's passes make of the DC alone.
    int32_t level = reduction == 0 ? Descale(dc * (1 << (CONST_BITS + PASS1_BITS)),
                                             CONST_BITS + PASS1_BITS + 3)
                                   : (dc + (1 << 2)) >> 3;
    return ClampByte(level + 128);
}

}  // namespace authoring
