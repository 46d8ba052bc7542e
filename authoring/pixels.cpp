#include "authoring/pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace authoring {
namespace {

// The area filter along one axis, from `from` samples to `to`: old sample
// j spans [j * to, (j + 1) * to) and new sample i spans [i * from, (i + 1)
// * from), so every weight is a whole number and each new sample's add up
// to `from`; the new sample is their weighted sum over `from`, rounded.
// The weights are worked out once for every row or column, as many for
// each new sample (`taps`, zeros filling in) from a first old one that
// keeps them within the old samples, so that the loops over them are alike.
class AxisFilter {
public:
    AxisFilter(uint64_t from, uint64_t to) : from_(from) {
        auto first_of = [=](uint64_t i) { return i * from / to; };
        auto end_of = [=](uint64_t i) { return ((i + 1) * from + to - 1) / to; };
        for (uint64_t i = 0; i < to; ++i) taps_ = std::max(taps_, size_t(end_of(i) - first_of(i)));
        weights_.resize(size_t(to) * taps_);
        for (uint64_t i = 0; i < to; ++i) {
            uint64_t low = i * from, high = (i + 1) * from;
            uint64_t first = std::min(first_of(i), from - taps_);
            first_.push_back(uint32_t(first));
            for (uint64_t j = first_of(i); j < end_of(i); ++j)
                weights_[size_t(i) * taps_ + size_t(j - first)] =
                    uint32_t(std::min((j + 1) * to, high) - std::max(j * to, low));
        }
        // The division as a multiplication and a shift, exact for every sum
        // the filter makes (below 256 * from) once 2^shift exceeds 256 *
        // from^2; kept to a shift whose products fit 64 bits, else divided.
        while (shift_ < 64 && (uint64_t(1) << shift_) <= 256 * from * from) ++shift_;
        if (shift_ <= 55) multiplier_ = (uint64_t(1) << shift_) / from + 1;
    }
    size_t taps() const { return taps_; }
    size_t first(size_t i) const { return first_[i]; }
    const uint32_t* weights(size_t i) const { return &weights_[i * taps_]; }
    uint8_t Average(uint64_t sum) const {
        sum += from_ / 2;
        return uint8_t(multiplier_ ? sum * multiplier_ >> shift_ : sum / from_);
    }
    // Average of each of `count` sums; with `vector`, 32-bit sums and a
    // multiplier of 32 bits (a side below 8 million), 16 at a time, each
    // the same 32 by 32 bit product and shift.
    template <typename Sum>
    void AverageRow(const Sum* sums, size_t count, bool vector, uint8_t* out) const {
        size_t i = 0;
#if defined(__SSE2__)
        if (vector && sizeof(Sum) == 4 && multiplier_ && multiplier_ <= UINT32_MAX) {
            const __m128i half = _mm_set1_epi32(int(from_ / 2));
            const __m128i multiplier = _mm_set1_epi32(int(uint32_t(multiplier_)));
            const __m128i shift = _mm_cvtsi32_si128(shift_);
            auto four = [&](const Sum* at) { // the 4 averages, a lane each
                __m128i sum = _mm_add_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), half);
                __m128i even = _mm_srl_epi64(_mm_mul_epu32(sum, multiplier), shift);
                __m128i odd = _mm_srl_epi64(
                    _mm_mul_epu32(_mm_srli_epi64(sum, 32), multiplier), shift);
                return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
            };
            for (; i + 16 <= count; i += 16) {
                __m128i low = _mm_packs_epi32(four(sums + i), four(sums + i + 4));
                __m128i high = _mm_packs_epi32(four(sums + i + 8), four(sums + i + 12));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
            }
        }
#endif
        for (; i < count; ++i) out[i] = Average(sums[i]);
    }

private:
    uint64_t from_;
    size_t taps_ = 1;
    int shift_ = 0;
    uint64_t multiplier_ = 0;
    std::vector<uint32_t> first_, weights_;
};

// One row of `STEP`-byte pixels across into `line`, 3 bytes a pixel; with
// 4, the fourth byte is summed alongside, which lets the compiler keep
// the four sums in one vector register, and then left out.
template <typename Sum, size_t STEP>
void AcrossRow(const AxisFilter& across, const uint8_t* source, size_t width, uint8_t* line) {
    size_t taps = across.taps();
    for (size_t i = 0; i < width; ++i) {
        const uint32_t* weight = across.weights(i);
        const uint8_t* pixel = source + across.first(i) * STEP;
        Sum sum[STEP] = {};
        for (size_t k = 0; k < taps; ++k)
            for (size_t c = 0; c < STEP; ++c) sum[c] += Sum(weight[k]) * pixel[k * STEP + c];
        for (size_t c = 0; c < 3; ++c) line[i * 3 + c] = across.Average(sum[c]);
    }
}

#if defined(__SSE2__)
// AcrossRow's sums for 4-byte pixels, R, G, B (and the fourth byte) of
// new pixel i at sums[i * 3], each written 4 lanes wide over the next
// one's first (`sums` holds one more). Two taps at a time: the pair of
// pixels' bytes interleaved as 16 bits beside the pair of weights, so that
// one multiply-add gives four weighted sums; weights (at most the new
// width) must be below 2^15 for it.
void AcrossSums4(const AxisFilter& across, const uint8_t* source, size_t width, uint32_t* sums) {
    size_t taps = across.taps();
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < width; ++i) {
        const uint32_t* weight = across.weights(i);
        const uint8_t* pixel = source + across.first(i) * 4;
        __m128i sum = zero;
        for (size_t k = 0; k < taps; k += 2) {
            uint32_t first, second = 0, pair = weight[k];
            std::memcpy(&first, pixel + k * 4, 4);
            if (k + 1 < taps) {
                std::memcpy(&second, pixel + k * 4 + 4, 4);
                pair |= weight[k + 1] << 16;
            }
            __m128i both = _mm_unpacklo_epi8(
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(first)), _mm_cvtsi32_si128(int(second))),
                zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(both, _mm_set1_epi32(int(pair))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i * 3), sum);
    }
}
#endif

// `pixels`, `w` x `h` of `step` bytes (R, G, B and, with 4, a byte left
// alone), scaled to `out` with the area filter: each row across first,
// rounded, then down the columns. The rows across are made one at a time as
// the rows down need them, so beside the result memory holds one row.
// `Sum` holds 255 times the longer side.
template <typename Sum>
void ResizeRows(const uint8_t* pixels, size_t step, size_t w, size_t h, bool vector, Image* out) {
    size_t width = size_t(out->width), row = width * 3;
    AxisFilter across(w, width), down(h, size_t(out->height));
    std::vector<uint8_t> line(row);
#if defined(__SSE2__)
    std::vector<uint32_t> across_sums;
    if (vector && step == 4 && sizeof(Sum) == 4 && width < 32768) across_sums.resize(row + 1);
#endif
    size_t made = SIZE_MAX; // the source row `line` holds
    auto across_row = [&](size_t j) -> const uint8_t* {
        const uint8_t* source = pixels + j * w * step;
        if (width == w && step == 3) return source; // each new pixel the old one
        if (made == j) return line.data();
        made = j;
        if (width == w) {
            for (size_t i = 0; i < width; ++i) std::memcpy(&line[i * 3], source + i * step, 3);
#if defined(__SSE2__)
        } else if (!across_sums.empty()) {
            AcrossSums4(across, source, width, across_sums.data());
            across.AverageRow(across_sums.data(), row, true, line.data());
#endif
        } else if (step == 4) {
            AcrossRow<Sum, 4>(across, source, width, line.data());
        } else {
            AcrossRow<Sum, 3>(across, source, width, line.data());
        }
        return line.data();
    };
    std::vector<Sum> sums(row);
    for (size_t i = 0; i < size_t(out->height); ++i) {
        std::fill(sums.begin(), sums.end(), Sum(0));
        const uint32_t* weight = down.weights(i);
        for (size_t k = 0; k < down.taps(); ++k) {
            if (weight[k] == 0) continue;
            const uint8_t* source = across_row(down.first(i) + k);
            Sum factor = weight[k];
            for (size_t x = 0; x < row; ++x) sums[x] += factor * source[x];
        }
        down.AverageRow(sums.data(), row, vector, &out->rgb[i * row]);
    }
}

}  // namespace

Image ResizePixels(const uint8_t* pixels, int step, int w, int h, int width, int height,
                   bool vector) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height) * 3);
    // A weight is at most the new side, and all of a sample's add up to the
    // old side; 32 bits hold 255 times a side of up to 16 million.
    if (std::max(w, h) <= 16000000)
        ResizeRows<uint32_t>(pixels, size_t(step), size_t(w), size_t(h), vector, &out);
    else
        ResizeRows<uint64_t>(pixels, size_t(step), size_t(w), size_t(h), vector, &out);
    return out;
}

namespace {

// Over the background in proportion to its transparency.
uint8_t Mix(int colour, int alpha, int background) {
    return uint8_t((colour * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace

Image Orient(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    int w = image.width, h = image.height;
    bool swap = orientation >= 5;
    Image out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.rgb.resize(image.rgb.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx, sy; // the old pixel shown at (x, y)
            switch (orientation) {
            case 2: sx = w - 1 - x; sy = y; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sx = x; sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            default: sx = w - 1 - y; sy = x; break; // 8
            }
            std::memcpy(&out.rgb[(size_t(y) * out.width + x) * 3],
                        &image.rgb[(size_t(sy) * w + sx) * 3], 3);
        }
    return out;
}

Image Resize(const Image& image, int width, int height) {
    return ResizePixels(image.rgb.data(), 3, image.width, image.height, width, height);
}

void FitWithin(int width, int height, int max_width, int max_height, int* out_width,
               int* out_height) {
    *out_width = width;
    *out_height = height;
    if (width <= max_width && height <= max_height) return;
    // Wider in shape than the box: its width is the box's.
    if (int64_t(width) * max_height > int64_t(height) * max_width) {
        *out_width = max_width;
        *out_height = int((int64_t(height) * max_width * 2 + width) / (int64_t(width) * 2));
    } else {
        *out_height = max_height;
        *out_width = int((int64_t(width) * max_height * 2 + height) / (int64_t(height) * 2));
    }
    if (*out_width < 1) *out_width = 1;
    if (*out_height < 1) *out_height = 1;
}

void OverBackground(uint8_t* pixels, size_t count, uint32_t background) {
    int red = int(background >> 16 & 0xFF), green = int(background >> 8 & 0xFF),
        blue = int(background & 0xFF);
    for (uint8_t *pixel = pixels, *end = pixels + count * 4; pixel != end; pixel += 4) {
        pixel[0] = Mix(pixel[0], pixel[3], red);
        pixel[1] = Mix(pixel[1], pixel[3], green);
        pixel[2] = Mix(pixel[2], pixel[3], blue);
    }
}

Image ImageOf(const uint8_t* pixels, int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    size_t count = size_t(width) * size_t(height);
    image.rgb.resize(count * 3);
    for (size_t i = 0; i < count; ++i) std::memcpy(&image.rgb[i * 3], pixels + i * 4, 3);
    return image;
}

}  // namespace authoring
