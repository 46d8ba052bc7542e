/*
 * Turns the bytes of one JPEG into rows of RGB pixels at a reduced size. Run walks the segments in
 * file order and keeps what they say in the Decoder: tables, the frame's geometry, then the
 * coefficients of each scan. A frame header must come before any scan, and the tables a scan uses
 * before that scan. Transform turns coefficients into one plane of samples for each component, and
 * Convert brings the planes to a common size and mixes their colours. A step that cannot go on
 * returns an outcome other than Decoded, which Run passes straight to DecodeJpeg.
 */
#include "authoring/jpeg_reader.h"

#include "authoring/jpeg_decoder.h"
#include "authoring/jpeg_idct.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace authoring {
namespace jpeg_decoder {
namespace {

// Zigzag position to natural (row-major) position in an 8 x 8 block.
constexpr uint8_t NATURAL[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The coefficients each reduction's transform uses, the lowest 8 >> r
// each way.
constexpr int KEPT_COUNT[4] = {8, 4, 2, 1};

#if defined(__SSE2__)
// Convert's YCbCr to 4-byte pixels, 8 at a time, for all but the last
// `width` % 8: the same fixed-point products, each factor split into 16-bit
// parts (91881 = 65536 + 26345, 116130 = 131072 - 14942, -46802 = -65536 +
// 18734) so that SSE2's 16-bit multiplies give them exactly, and the
// clamping to a byte by saturation. Returns the pixels done.
int YccToPixels(const uint8_t* y0, const uint8_t* cb, const uint8_t* cr, int width,
                uint8_t* pixel) {
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
    const __m128i round = _mm_set1_epi32(32768), alpha = _mm_set1_epi8(char(0xFF));
    const __m128i red_part = _mm_set1_epi16(26345), blue_part = _mm_set1_epi16(-14942);
    // For _mm_madd_epi16 on interleaved b, r pairs: the low half multiplies b by -22554, the high
    // half r by 18734. The remaining -65536 * r is subtracted later as r_low and r_high, since
    // -46802 does not fit 16 signed bits.
    const __m128i green_parts = _mm_set1_epi32(int(uint32_t(uint16_t(-22554)) | 18734u << 16));
    auto load = [&](const uint8_t* at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
    };
    // x * (factor * 65536 + part) + 32768 >> 16 for 8 x of 16 bits, as 16 bits.
    auto scaled = [&](__m128i x, __m128i part, __m128i high_low, __m128i high_high) {
        // The low and high halves of each 16 x 16 bit product, interleaved, make the full 32-bit
        // product. Adding x * 65536 as often as the factor needs it completes the multiplication
        // before the rounding shift, so no precision is lost.
        __m128i low = _mm_mullo_epi16(x, part), high = _mm_mulhi_epi16(x, part);
        __m128i first = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), high_low), round);
        __m128i second = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), high_high), round);
        return _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
    };
    int x = 0;
    // Each load reads 8 bytes, so a step is taken only while 8 samples of the row remain. The
    // caller does the rest from the x returned.
    for (; x + 8 <= width; x += 8, pixel += 32) {
        __m128i luma = load(y0 + x);
        __m128i b = _mm_sub_epi16(load(cb + x), centre), r = _mm_sub_epi16(load(cr + x), centre);
        // x * 65536 as 32 bits: x in the upper half.
        __m128i r_low = _mm_unpacklo_epi16(zero, r), r_high = _mm_unpackhi_epi16(zero, r);
        __m128i b_low = _mm_unpacklo_epi16(zero, b), b_high = _mm_unpackhi_epi16(zero, b);
        __m128i red = scaled(r, red_part, r_low, r_high);
        // Blue's factor holds 65536 twice (131072 - 14942 = 116130), hence the doubled upper part;
        // red's holds it once.
        __m128i blue = scaled(b, blue_part, _mm_add_epi32(b_low, b_low), _mm_add_epi32(b_high, b_high));
        __m128i green_low = _mm_sub_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, r), green_parts), round), r_low);
        __m128i green_high = _mm_sub_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, r), green_parts), round), r_high);
        __m128i green = _mm_packs_epi32(_mm_srai_epi32(green_low, 16), _mm_srai_epi32(green_high, 16));
        // Luma plus red's difference lies between -179 and 433, so the 16-bit sum cannot wrap, and
        // the unsigned packing clamps it to 0 to 255. The same holds for green and blue with their
        // own differences.
        __m128i r8 = _mm_packus_epi16(_mm_add_epi16(luma, red), zero);
        __m128i g8 = _mm_packus_epi16(_mm_add_epi16(luma, green), zero);
        __m128i b8 = _mm_packus_epi16(_mm_add_epi16(luma, blue), zero);
        // Bytes pair up as R G and B 255, then the pairs interleave into R G B 255 for each pixel,
        // four pixels to a register.
        __m128i rg = _mm_unpacklo_epi8(r8, g8), ba = _mm_unpacklo_epi8(b8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16), _mm_unpackhi_epi16(rg, ba));
    }
    return x;
}
#endif

uint8_t ClampByte(int value) { return uint8_t(std::min(255, std::max(0, value))); }
// The product fits 32 bits even at the extremes of 16-bit input: -32768 * 65535 = -2147450880. The
// clamp then brings it into the range the inverse DCT's sums are made for, whatever a damaged file
// holds.
int32_t Dequantize(int16_t coefficient, int32_t quant) {
    return std::min(JPEG_COEFFICIENT_LIMIT,
                    std::max(-JPEG_COEFFICIENT_LIMIT, int32_t(coefficient) * quant));
}

// Rounds up for a not negative and b positive: CeilDiv(17, 8) is 3. The sum is made in 64 bits, so
// widths multiplied by factors do not overflow before the division.
int CeilDiv(int64_t a, int64_t b) { return int((a + b - 1) / b); }

}  // namespace

// Finds where the next segment starts after entropy-coded data. A 0xFF followed by 0 is a stuffed
// data byte, one followed by 0xFF is fill, and 0xD0 to 0xD7 are restart markers inside the scan,
// so all three are passed over. Returns size_ when nothing is found, which ends Run's loop.
inline size_t Decoder::NextMarker(size_t at) const {
    while (at + 1 < size_) {
        if (data_[at] == 0xFF && data_[at + 1] != 0 && data_[at + 1] != 0xFF &&
            !(data_[at + 1] >= 0xD0 && data_[at + 1] <= 0xD7))
            return at;
        ++at;
    }
    return size_;
}

inline bool Decoder::ReadTables(uint8_t marker, const uint8_t* body, size_t length) {
    size_t at = 0;
    if (marker == 0xDB) {
        while (at < length) {
            int precision = body[at] >> 4, id = body[at] & 15;
            // One byte of precision and id, then 64 entries of one or two bytes: 65 or 129 bytes.
            // The length is checked before any entry is read, and a segment may hold several
            // tables one after the other.
            size_t need = 1 + 64 * size_t(precision + 1);
            if (precision > 1 || id > 3 || length - at < need) return false;
            // Entries come in zigzag order and are stored in natural order, which is how Transform
            // picks out the lowest rows and columns.
            for (int z = 0; z < 64; ++z)
                quant_[id][NATURAL[z]] =
                    precision ? uint16_t(body[at + 1 + 2 * z] << 8 | body[at + 2 + 2 * z])
                              : body[at + 1 + z];
            quant_defined_[id] = true;
            at += need;
        }
        return true;
    }
    while (at < length) { // DHT
        // A table is one byte of kind and id, 16 counts of codes by length, then one symbol for
        // each code. The counts must be readable before their total can be checked against the
        // bytes left.
        if (length - at < 17) return false;
        int kind = body[at] >> 4, id = body[at] & 15;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += body[at + 1 + i];
        if (kind > 1 || id > 3 || total > 256 || length - at - 17 < size_t(total)) return false;
        if (!BuildHuffman(body + at + 1, body + at + 17, total, kind ? &ac_[id] : &dc_[id]))
            return false;
        at += 17 + size_t(total);
    }
    return true;
}

// Takes the picture's size and components from the header and ends in Allocate, so a picture too
// large is turned away before any of its scans is read. Kinds that are valid but not handled here
// give Declined, so that another decoder may try; contradictions give Refused.
inline JpegOutcome Decoder::ReadFrame(const uint8_t* body, size_t length) {
    if (frame_) return Refuse("has two frame headers");
    if (length < 6) return Refuse("has a damaged frame header");
    if (body[0] != 8) return JpegOutcome::Declined;
    height_ = body[1] << 8 | body[2];
    width_ = body[3] << 8 | body[4];
    int count = body[5];
    if (height_ == 0) return JpegOutcome::Declined; // its height comes after the scan
    if (width_ == 0) return Refuse("has a frame of width 0");
    if (count != 1 && count != 3) return JpegOutcome::Declined;
    if (length < 6 + 3 * size_t(count)) return Refuse("has a damaged frame header");
    for (int i = 0; i < count; ++i) {
        Component c;
        c.id = body[6 + 3 * i];
        c.h = body[7 + 3 * i] >> 4;
        c.v = body[7 + 3 * i] & 15;
        c.quant = body[8 + 3 * i];
        // Factors of 1 and 2 alone are accepted, and Convert relies on it: a component is then
        // either at the output's rate or at half of it in each direction.
        if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2) return JpegOutcome::Declined;
        if (c.quant > 3) return Refuse("names a quantization table that cannot be");
        hmax_ = std::max(hmax_, c.h);
        vmax_ = std::max(vmax_, c.v);
        components_.push_back(c);
    }
    frame_ = true;
    return Allocate();
}

// Works out every component's block layout and reduction, and checks the cost against the limits
// before Store allocates anything. Needs components_, hmax_, vmax_ and progressive_ set.
inline JpegOutcome Decoder::Allocate() {
    // A lone component's sampling factors have no effect on its size, as there is nothing to be
    // sampled against. Setting them to 1 makes an MCU a single block.
    if (components_.size() == 1) hmax_ = vmax_ = components_[0].h = components_[0].v = 1;
    mcus_across_ = CeilDiv(width_, 8 * hmax_);
    mcus_down_ = CeilDiv(height_, 8 * vmax_);
    uint64_t memory = 0, blocks = 0;
    for (Component& c : components_) {
        // A component coarser both ways is reduced one step less. With luma 2 x 2 and chroma 1 x 1
        // at reduction 1, finer is 1: chroma takes reduction 0 and side 8, luma side 4, and both
        // planes come out at the same scale. Coarser in one direction only gives finer 0, and
        // Convert upsamples.
        int finer = std::min(hmax_ / c.h, vmax_ / c.v) - 1; // 0 or 1
        c.reduction = std::max(0, reduction_ - finer);
        c.side = 8 >> c.reduction;
        c.kept = KEPT_COUNT[c.reduction];
        for (int z = 0; z < 64; ++z) {
            int row = NATURAL[z] >> 3, column = NATURAL[z] & 7;
            // Maps a zigzag position to its slot among the kept coefficients. Every position
            // outside the kept corner shares one spare slot at the end of the block, which
            // Transform never reads.
            c.stored[z] = uint8_t(row < c.kept && column < c.kept ? row * c.kept + column
                                                                  : c.kept * c.kept);
        }
        // used_ counts the blocks that hold the component's own samples, blocks_ those padded to
        // whole MCUs. For a width of 17 with 2 x 2 luma there are 2 MCUs across, so luma uses 3
        // blocks but has 4.
        c.used_across = CeilDiv(CeilDiv(int64_t(width_) * c.h, hmax_), 8);
        c.used_down = CeilDiv(CeilDiv(int64_t(height_) * c.v, vmax_), 8);
        c.blocks_across = mcus_across_ * c.h;
        c.blocks_down = mcus_down_ * c.v;
        c.width = CeilDiv(int64_t(width_) * c.h * c.side, int64_t(hmax_) * 8);
        c.height = CeilDiv(int64_t(height_) * c.v * c.side, int64_t(vmax_) * 8);
        uint64_t count = uint64_t(c.blocks_across) * uint64_t(c.blocks_down);
        blocks += uint64_t(c.used_across) * uint64_t(c.used_down);
        // Counts coefficients for the whole picture, spare slot included, though a streamed
        // picture stores fewer; the estimate errs on the high side.
        memory += count * (uint64_t(c.kept * c.kept + 1) * sizeof(int16_t) +
                           uint64_t(c.side * c.side));
        if (progressive_) memory += count * sizeof(uint64_t);
    }
    int out_width = CeilDiv(int64_t(width_) * side_, 8), out_height = CeilDiv(int64_t(height_) * side_, 8);
    memory += uint64_t(out_width) * uint64_t(out_height) * uint64_t(pixel_bytes_);
    // Every block codes at least its DC's difference, a bit at the least,
    // and a sequential one its end of block too.
    if (blocks > uint64_t(size_) * 8)
        return Refuse("is cut short: " + std::to_string(size_) + " bytes cannot hold its " +
                      std::to_string(width_) + " x " + std::to_string(height_) + " pixels");
    if (memory > limits_.memory)
        return Exceed(JpegLimit::Memory,
                      "needs " + std::to_string((memory + (1 << 20) - 1) >> 20) +
                          " MiB to decode, more than the " + std::to_string(limits_.memory >> 20) +
                          " MiB make allows a picture");
    visit_limit_ = blocks * uint64_t(limits_.passes);
    return JpegOutcome::Decoded;
}

// Room for the coefficients of `rows` rows of blocks of `c`, zero, and
// for its samples.
inline void Decoder::Store(Component& c, int rows) {
    size_t count = size_t(c.blocks_across) * size_t(rows);
    c.coefficients.assign(count * size_t(c.kept * c.kept + 1), 0);
    if (progressive_) c.nonzero.assign(count, 0);
    // The plane spans the whole component even when the coefficients cover only a few rows,
    // because Transform writes samples at their final block row.
    c.plane.resize(size_t(c.blocks_across) * size_t(c.blocks_down) * size_t(c.side * c.side));
}

inline JpegOutcome Decoder::ReadScan(const uint8_t* body, size_t length) {
    if (!frame_) return Refuse("has a scan before its frame header");
    if (++scans_ > limits_.scans)
        return Exceed(JpegLimit::Scans, "has more than " + std::to_string(limits_.scans) +
                                            " scans, more than make decodes in one picture");
    if (length < 1) return Refuse("has a damaged scan header");
    scan_count_ = body[0];
    if (scan_count_ < 1 || scan_count_ > int(components_.size()) ||
        length != 4 + 2 * size_t(scan_count_))
        return Refuse("has a damaged scan header");
    for (int i = 0; i < scan_count_; ++i) {
        int id = body[1 + 2 * i];
        Component* found = nullptr;
        for (Component& c : components_)
            if (c.id == id) found = &c;
        // A component listed twice in one scan is treated as not found, so scan_ never holds the
        // same pointer twice.
        for (int j = 0; j < i; ++j)
            if (scan_[j] == found) found = nullptr;
        if (!found) return Refuse("has a scan of a component it does not have");
        found->dc_table = body[2 + 2 * i] >> 4;
        found->ac_table = body[2 + 2 * i] & 15;
        if (found->dc_table > 3 || found->ac_table > 3)
            return Refuse("has a scan that names a Huffman table that cannot be");
        scan_[i] = found;
    }
    const uint8_t* tail = body + 1 + 2 * scan_count_;
    ss_ = tail[0];
    se_ = tail[1];
    ah_ = tail[2] >> 4;
    al_ = tail[2] & 15;
    if (progressive_) {
        bool dc = ss_ == 0;
        // DC and AC coefficients go in separate scans, and an AC scan codes a single component. A
        // refinement scan adds exactly one bit, so its ah_ must be al_ + 1; ah_ 0 marks a first
        // pass.
        if (ss_ > se_ || se_ > 63 || (dc && se_ != 0) || (!dc && scan_count_ != 1) || al_ > 13 ||
            (ah_ != 0 && ah_ != al_ + 1))
            return Refuse("has a progressive scan that cannot be");
    } else if (ss_ != 0 || se_ != 63 || ah_ != 0 || al_ != 0) {
        return Refuse("has a sequential scan that cannot be");
    }
    for (int i = 0; i < scan_count_; ++i) {
        Component& c = *scan_[i];
        if (!quant_defined_[c.quant]) return Refuse("uses a quantization table it does not define");
        // A DC refinement scan carries plain bits and needs no Huffman table, so a DC table is
        // demanded only of a first pass.
        bool needs_dc = ss_ == 0 && ah_ == 0, needs_ac = se_ > 0;
        if ((needs_dc && !dc_[c.dc_table].defined) || (needs_ac && !ac_[c.ac_table].defined))
            return Refuse("uses a Huffman table it does not define");
    }
    // A sequential picture whose first scan codes every component is made
    // into samples a row of MCUs at a time, which needs coefficients for
    // that row alone; any other keeps all until its last scan.
    if (scans_ == 1) {
        streaming_ = !progressive_ && scan_count_ == int(components_.size());
        for (Component& c : components_) Store(c, streaming_ ? c.v : c.blocks_down);
    } else if (streaming_) {
        // Streaming stored room for one row of MCUs only, so there are no coefficients left for a
        // later scan to add to.
        return Refuse("has a second scan of components its first scan coded");
    }
    uint64_t blocks = 0;
    // A scan of one component visits only its used blocks; an interleaved one visits the padding
    // of its MCUs as well. The running total bounds the work many scans can ask for, even when
    // each is nearly empty.
    for (int i = 0; i < scan_count_; ++i)
        blocks += scan_count_ == 1 ? uint64_t(scan_[i]->used_across) * scan_[i]->used_down
                                   : uint64_t(scan_[i]->blocks_across) * scan_[i]->blocks_down;
    visits_ += blocks;
    if (visits_ > visit_limit_)
        return Exceed(JpegLimit::Scans, "has scans that visit its blocks more than " +
                                            std::to_string(limits_.passes) +
                                            " times over, more than make decodes");
    return JpegOutcome::Decoded;
}

// Block rows `first` to `first + rows` of `c` into its samples.
void Decoder::Transform(Component& c, int first, int rows) {
    size_t area = size_t(c.kept * c.kept), stride = size_t(c.blocks_across) * size_t(c.side);
    JpegBlockTransform transform = JpegInverseDct(c.reduction);
    // The quantization of each coefficient kept, in the order kept.
    int32_t quant[64];
    for (int r = 0; r < c.kept; ++r)
        for (int k = 0; k < c.kept; ++k) quant[r * c.kept + k] = quant_[c.quant][r * 8 + k];
    int32_t block[64];
    for (size_t by = size_t(first); by < size_t(first + rows); ++by)
        for (size_t bx = 0; bx < size_t(c.blocks_across); ++bx) {
            // Coefficients are indexed from first_row, the block row at which the stored ones
            // begin, while samples are indexed from the top of the plane. Each block takes area +
            // 1 entries because of the spare slot.
            const int16_t* in =
                &c.coefficients[((by - size_t(c.first_row)) * size_t(c.blocks_across) + bx) * (area + 1)];
            uint8_t* samples = &c.plane[by * size_t(c.side) * stride + bx * size_t(c.side)];
            int any = 0;
            // Blocks without AC coefficients are filled with one level instead of being
            // transformed. The spare slot is left out of the test, so detail that the reduction
            // discards does not prevent the shortcut.
            for (size_t i = 1; i < area; ++i) any |= in[i];
            if (!any) { // as the transform gives a block of its DC alone
                uint8_t value = JpegFlatLevel(Dequantize(in[0], quant[0]), c.reduction);
                for (int r = 0; r < c.side; ++r)
                    std::memset(samples + size_t(r) * stride, value, size_t(c.side));
                continue;
            }
            for (size_t i = 0; i < area; ++i)
                block[i] = Dequantize(in[i], quant[i]);
            transform(block, samples, stride);
        }
}

inline void Decoder::Convert(std::vector<uint8_t>* rgb) {
    int width = CeilDiv(int64_t(width_) * side_, 8), height = CeilDiv(int64_t(height_) * side_, 8);
    size_t step = size_t(pixel_bytes_);
    // The fourth byte of each pixel, when there is one, 255 throughout.
    rgb->assign(size_t(width) * size_t(height) * step, 255);
    size_t count = components_.size();
    // One entry more than the width, for the repeated last sample that the horizontal upsampling
    // reads.
    std::vector<int> sums(static_cast<size_t>(width) + 1);
    std::vector<uint8_t> rows(size_t(width) * count);
    const uint8_t* lines[3] = {}; // each component's samples of the row
    bool as_rgb = count == 3 && ((components_[0].id == 'R' && components_[1].id == 'G' &&
                                  components_[2].id == 'B') ||
                                 (adobe_transform_ == 0 && !jfif_));
    // libjpeg's fixed-point factors, 16 bits after the point.
    int red_cr[256], green[256][2], blue_cb[256];
    for (int i = 0; i < 256; ++i) {
        int x = i - 128;
        red_cr[i] = (91881 * x + 32768) >> 16;
        blue_cb[i] = (116130 * x + 32768) >> 16;
        // Green's two products are added before the shift, so the rounding term 32768 stands in
        // only one of the two tables.
        green[i][0] = -22554 * x;
        green[i][1] = -46802 * x + 32768;
    }
    // Each sum a sample and a colour difference can make, clamped.
    uint8_t limit[1024];
    // Indices run from 384 - 227 = 157 to 384 + 255 + 225 = 864, blue having the widest
    // differences, so the lookup stays inside the table.
    for (int i = 0; i < 1024; ++i) limit[i] = ClampByte(i - 384);
    const uint8_t* clamp = limit + 384;
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < count; ++i) {
            const Component& c = components_[i];
            size_t stride = size_t(c.blocks_across) * size_t(c.side);
            uint8_t* out = &rows[i * size_t(width)];
            lines[i] = out;
            int cw = std::min(c.width, int(stride)), ch = c.height;
            // Sampled at the picture's rate, or half it, at its own reduction.
            bool twice_across = hmax_ / c.h * side_ > c.side, twice_down = vmax_ / c.v * side_ > c.side;
            if (!twice_across && !twice_down) {
                lines[i] = &c.plane[size_t(y) * stride]; // as it is
                continue;
            }
            int* sum = sums.data();
            if (!twice_down) {
                const uint8_t* row = &c.plane[size_t(y) * stride];
                // Scaled by 4 to match the vertical blend below, whose weights 3 and 1 also add up
                // to 4. The horizontal step can then divide by 16 in both cases.
                for (int x = 0; x < cw; ++x) sum[x] = row[x] * 4;
            } else {
                // Row y lies in old row y / 2 and leans to the neighbour on its side: row 4 blends
                // old rows 2 and 1, row 5 rows 2 and 3. At the top and bottom edges the row is
                // blended with itself.
                int near = y >> 1, far = y & 1 ? std::min(near + 1, ch - 1) : std::max(near - 1, 0);
                const uint8_t* a = &c.plane[size_t(near) * stride];
                const uint8_t* b = &c.plane[size_t(far) * stride];
                for (int x = 0; x < cw; ++x) sum[x] = a[x] * 3 + b[x];
            }
            if (!twice_across) {
                for (int x = 0; x < width; ++x) out[x] = uint8_t((sum[x] + 2) >> 2);
            } else {
                // Each old sample makes two new: the first leaning to the one
                // before it, the second to the one after.
                sum[cw] = sum[cw - 1];
                int before = sum[0];
                // Samples 10 and 20 without vertical blending give sums 40 and 80, and the outputs
                // 10, 12, 18 and 20. The rounding terms 8 and 7 alternate so that ties do not all
                // go the same way.
                for (int i = 0; 2 * i < width; ++i) {
                    int here = sum[i] * 3;
                    out[2 * i] = uint8_t((here + before + 8) >> 4);
                    if (2 * i + 1 < width) out[2 * i + 1] = uint8_t((here + sum[i + 1] + 7) >> 4);
                    before = sum[i];
                }
            }
        }
        uint8_t* pixel = &(*rgb)[size_t(y) * size_t(width) * step];
        const uint8_t* y0 = lines[0];
        if (count == 1) {
            for (int x = 0; x < width; ++x, pixel += step) pixel[0] = pixel[1] = pixel[2] = y0[x];
            continue;
        }
        const uint8_t *cb = lines[1], *cr = lines[2];
        if (as_rgb) {
            for (int x = 0; x < width; ++x, pixel += step) {
                pixel[0] = y0[x];
                pixel[1] = cb[x];
                pixel[2] = cr[x];
            }
            continue;
        }
        int x = 0;
#if defined(__SSE2__)
        if (step == 4) { // the plain loop below, for 3 bytes a pixel, is what it must match
            x = YccToPixels(y0, cb, cr, width, pixel);
            pixel += size_t(x) * 4;
        }
#endif
        for (; x < width; ++x, pixel += step) {
            int luma = y0[x];
            pixel[0] = clamp[luma + red_cr[cr[x]]];
            pixel[1] = clamp[luma + ((green[cb[x]][0] + green[cr[x]][1]) >> 16)];
            pixel[2] = clamp[luma + blue_cb[cb[x]]];
        }
    }
}

inline JpegOutcome Decoder::Run(std::vector<uint8_t>* rgb, int* width, int* height) {
    if (size_ < 4 || data_[0] != 0xFF || data_[1] != 0xD8) return Refuse("is no JPEG");
    // The scans are counted before any is decoded, so that a file of many
    // empty ones is refused at once: outside entropy-coded data, where
    // every 0xFF is followed by 0 or a restart marker, each is a marker.
    int scans = 0;
    // The search length leaves out the file's last byte, so p[1] can be read after every match.
    for (const uint8_t* p = data_; (p = static_cast<const uint8_t*>(
                                        std::memchr(p, 0xFF, size_t(data_ + size_ - p - 1)))) != nullptr;
         ++p)
        if (p[1] == 0xDA && ++scans > limits_.scans)
            return Exceed(JpegLimit::Scans, "has more than " + std::to_string(limits_.scans) +
                                                " scans, more than make decodes in one picture");
    size_t at = 2;
    bool ended = false;
    while (at + 1 < size_) {
        if (data_[at] != 0xFF) return Refuse("has damaged data between its segments");
        uint8_t marker = data_[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            ended = true;
            break;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (size_ - at < 4) break;
        size_t length = size_t(data_[at + 2]) << 8 | data_[at + 3];
        // The length counts its own two bytes but not the marker's, hence the minimum of 2 and the
        // 2 taken from what remains.
        if (length < 2 || length > size_ - at - 2)
            return Refuse("is cut short: its segment at offset " + std::to_string(at) +
                          " runs past the end of the file");
        const uint8_t* body = data_ + at + 4;
        size_t body_length = length - 2;
        JpegOutcome outcome = JpegOutcome::Decoded;
        switch (marker) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
            // Set before ReadFrame, because Allocate counts the extra memory of a progressive
            // picture.
            progressive_ = marker == 0xC2;
            outcome = ReadFrame(body, body_length);
            break;
        case 0xC4:
        case 0xDB:
            if (!ReadTables(marker, body, body_length))
                return Refuse(marker == 0xC4 ? "has a damaged Huffman table"
                                             : "has a damaged quantization table");
            break;
        case 0xDD:
            if (body_length < 2) return Refuse("has a damaged restart interval");
            restart_interval_ = body[0] << 8 | body[1];
            break;
        case 0xDA:
            outcome = ReadScan(body, body_length);
            if (outcome != JpegOutcome::Decoded) return outcome;
            // Each scan starts with a fresh bit reader just after its header. The loop then
            // resumes at the next marker from where reading stopped, since entropy-coded data has
            // no length field.
            bits_ = BitReader();
            bits_.data = data_;
            bits_.size = size_;
            bits_.at = at + 2 + length;
            if (!DecodeScan()) return Refuse(damage_);
            for (int i = 0; i < scan_count_; ++i) scanned_[scan_[i] - components_.data()] = true;
            at = NextMarker(bits_.at);
            continue;
        case 0xDC: return JpegOutcome::Declined; // a height given after the scan
        case 0xE0:
            if (body_length >= 5 && std::memcmp(body, "JFIF", 5) == 0) jfif_ = true;
            break;
        case 0xEE:
            if (body_length >= 12 && std::memcmp(body, "Adobe", 5) == 0)
                adobe_transform_ = body[11];
            break;
        default:
            if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC)
                return JpegOutcome::Declined; // lossless, hierarchical, arithmetic
            break;
        }
        if (outcome != JpegOutcome::Decoded) return outcome;
        at += 2 + length;
    }
    if (!frame_) return Refuse("is cut short before its frame header");
    // A missing end marker alone is no error: once every component has been scanned the picture is
    // decoded, and `ended` only chooses the message when one has not.
    for (size_t i = 0; i < components_.size(); ++i)
        if (!scanned_[i])
            return Refuse(ended ? "has a component that no scan codes"
                                : "is cut short: its data ends before its picture does");
    for (Component& c : components_) {
        if (!streaming_) Transform(c, 0, c.blocks_down);
        // Swapping with an empty vector gives the memory back, which clear() would not, before
        // Convert allocates the output.
        std::vector<int16_t>().swap(c.coefficients);
        std::vector<uint64_t>().swap(c.nonzero);
    }
    Convert(rgb);
    *width = CeilDiv(int64_t(width_) * side_, 8);
    *height = CeilDiv(int64_t(height_) * side_, 8);
    return JpegOutcome::Decoded;
}

}  // namespace jpeg_decoder

int JpegReducedSide(int size, int reduction) {
    // 1001 at reduction 2 gives (1001 + 3) >> 2 = 251. The sum is made in 64 bits, so a size near
    // the top of int does not overflow.
    return int((int64_t(size) + (int64_t(1) << reduction) - 1) >> reduction);
}

JpegOutcome DecodeJpeg(const uint8_t* data, size_t size, int reduction, int pixel_bytes,
                       const JpegLimits& limits, std::vector<uint8_t>* rgb, int* width,
                       int* height, std::string* reason, JpegLimit* limit) {
    // Out-of-range arguments are brought into range rather than refused: reduction to 0 to 3, and
    // any pixel size but 4 to 3.
    jpeg_decoder::Decoder decoder(data, size, std::min(3, std::max(0, reduction)),
                                  pixel_bytes == 4 ? 4 : 3, limits);
    JpegOutcome outcome = decoder.Run(rgb, width, height);
    if (outcome == JpegOutcome::Refused || outcome == JpegOutcome::Beyond) *reason = decoder.reason();
    if (limit) *limit = decoder.limit();
    // No partly made picture reaches the caller. Width and height are written only on success, so
    // they keep their old values otherwise.
    if (outcome != JpegOutcome::Decoded) rgb->clear();
    return outcome;
}

}  // namespace authoring
