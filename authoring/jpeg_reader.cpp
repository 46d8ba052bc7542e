#include "authoring/jpeg_reader.h"

#include "authoring/jpeg_idct.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace authoring {
namespace {

// Zigzag position to natural (row-major) position in an 8 x 8 block.
constexpr uint8_t NATURAL[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// 11 bits take most of a photograph's AC codes with their values at once at
// quality 95, and the tables of a picture's two AC codes still fit the
// first-level cache.
constexpr int FAST_BITS = 11;

// The coefficients each reduction's transform uses, the lowest 8 >> r
// each way.
constexpr int KEPT_COUNT[4] = {8, 4, 2, 1};

// A Huffman table: codes of up to FAST_BITS bits looked up at once, longer
// ones by the largest code of each length, as canonical codes allow.
struct Huffman {
    bool defined = false;
    uint16_t fast[1 << FAST_BITS]; // length << 8 | symbol, 0 for a longer code
    int32_t maxcode[17];           // the largest code of each length, -1 for none
    int32_t offset[17];            // a code of a length less this, its symbol's index
    uint8_t symbols[256];
    // An AC code of up to FAST_BITS bits, and its value where that fits
    // too: the bits to take (0 for a longer code), its symbol, and the
    // value, or the bits of it still to take.
    struct Ac {
        int16_t value;
        uint8_t length, symbol, extend;
    } fast_ac[1 << FAST_BITS];
};

// Builds `table` from a DHT segment's counts of codes of each length and
// their symbols; false when the counts claim more codes than fit.
bool BuildHuffman(const uint8_t* counts, const uint8_t* symbols, int total, Huffman* table) {
    std::memset(table->fast, 0, sizeof table->fast);
    std::memcpy(table->symbols, symbols, size_t(total));
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        table->offset[length] = code - index;
        for (int i = 0; i < counts[length - 1]; ++i, ++code, ++index) {
            if (code >= 1 << length) return false; // more codes than the length has
            if (length <= FAST_BITS) {
                int shift = FAST_BITS - length;
                for (int fill = 0; fill < 1 << shift; ++fill)
                    table->fast[(code << shift) + fill] =
                        uint16_t(length << 8 | table->symbols[index]);
            }
        }
        table->maxcode[length] = counts[length - 1] ? code - 1 : -1;
        code <<= 1;
    }
    for (int look = 0; look < 1 << FAST_BITS; ++look) {
        Huffman::Ac& ac = table->fast_ac[look];
        uint16_t entry = table->fast[look];
        int length = entry >> 8, size = entry & 15;
        ac = {0, uint8_t(length), uint8_t(entry), uint8_t(size)};
        if (!entry || size == 0 || length + size > FAST_BITS) continue;
        int bits = look >> (FAST_BITS - length - size) & ((1 << size) - 1);
        if (bits < 1 << (size - 1)) bits -= (1 << size) - 1;
        ac = {int16_t(bits), uint8_t(length + size), uint8_t(entry), 0};
    }
    table->defined = true;
    return true;
}

// The bits of one scan's entropy-coded data, stuffed zero bytes removed.
// At a marker or the end of the data it gives zero bytes and counts them,
// so that a decoder that needs more than the data holds is found out.
struct BitReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    uint64_t bits = 0; // the next `count` bits, from the top
    int count = 0;
    int padding = 0;   // zero bytes given past the data
    bool at_marker = false;

    void Fill() {
        // Whole bytes at once while none of the next eight is 0xFF.
        if (count <= 56 && !at_marker && size - at >= 8) {
            uint64_t word;
            std::memcpy(&word, data + at, 8);
            word = __builtin_bswap64(word); // the first byte on top
            if (((~word - 0x0101010101010101u) & word & 0x8080808080808080u) == 0) {
                int take = (64 - count) >> 3;
                if (take < 8) word &= ~(~uint64_t(0) >> (take * 8));
                bits |= word >> count;
                count += take * 8;
                at += size_t(take);
                return;
            }
        }
        while (count <= 56) {
            uint64_t byte = 0;
            if (!at_marker && at < size) {
                byte = data[at];
                if (byte != 0xFF) {
                    ++at;
                } else if (at + 1 < size && data[at + 1] == 0) {
                    at += 2;
                } else {
                    at_marker = true;
                    byte = 0;
                    ++padding;
                }
            } else {
                ++padding;
            }
            bits |= byte << (56 - count);
            count += 8;
        }
    }
    // More zero bytes given than the bits held: some were decoded.
    bool Overrun() const { return padding * 8 > count; }
    uint32_t Peek(int n) const { return uint32_t(bits >> (64 - n)); }
    void Skip(int n) {
        bits <<= n;
        count -= n;
    }
    uint32_t Take(int n) {
        if (n == 0) return 0;
        if (count < n) Fill();
        uint32_t value = Peek(n);
        Skip(n);
        return value;
    }
    // `n` bits as a coefficient's signed value, as JPEG extends them.
    int Extend(int n) {
        if (n == 0) return 0;
        int value = int(Take(n));
        return value < 1 << (n - 1) ? value - (1 << n) + 1 : value;
    }
    // The next symbol of `table`, or -1 for a code it does not hold.
    int Decode(const Huffman& table) {
        if (count < 16) Fill();
        uint16_t entry = table.fast[Peek(FAST_BITS)];
        if (entry) {
            Skip(entry >> 8);
            return entry & 0xFF;
        }
        for (int length = FAST_BITS + 1; length <= 16; ++length) {
            int32_t code = int32_t(Peek(length));
            if (code <= table.maxcode[length]) {
                int index = code - table.offset[length];
                if (index < 0 || index > 255) return -1;
                Skip(length);
                return table.symbols[index];
            }
        }
        return -1;
    }
    // Starts again after the marker at `at`, for a new interval or scan.
    void Restart() {
        bits = 0;
        count = 0;
        padding = 0;
        at_marker = false;
    }
};

struct Component {
    int id = 0, h = 1, v = 1, quant = 0;
    int dc_table = 0, ac_table = 0;
    int dc = 0;         // the prediction of the next block's DC
    int blocks_across = 0, blocks_down = 0; // as stored, whole MCUs
    int used_across = 0, used_down = 0;     // that the picture covers
    int width = 0, height = 0;              // samples at the reduced size
    // Its own reduction: a component sampled at half the rate both ways is
    // reduced half as much, which leaves it at the picture's reduced size.
    int reduction = 0, side = 8, kept = 8;
    // Where zigzag z is kept in a block's kept * kept coefficients; those
    // not kept go to one more after them, which nothing reads.
    uint8_t stored[64] = {};
    std::vector<int16_t> coefficients;      // kept * kept + 1 of each block
    int first_row = 0;                      // the block row coefficients start at
    std::vector<uint64_t> nonzero;          // progressive: bit z for zigzag z
    std::vector<uint8_t> plane;             // blocks_across * side across
};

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
    const __m128i green_parts = _mm_set1_epi32(int(uint32_t(uint16_t(-22554)) | 18734u << 16));
    auto load = [&](const uint8_t* at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
    };
    // x * (factor * 65536 + part) + 32768 >> 16 for 8 x of 16 bits, as 16 bits.
    auto scaled = [&](__m128i x, __m128i part, __m128i high_low, __m128i high_high) {
        __m128i low = _mm_mullo_epi16(x, part), high = _mm_mulhi_epi16(x, part);
        __m128i first = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), high_low), round);
        __m128i second = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), high_high), round);
        return _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
    };
    int x = 0;
    for (; x + 8 <= width; x += 8, pixel += 32) {
        __m128i luma = load(y0 + x);
        __m128i b = _mm_sub_epi16(load(cb + x), centre), r = _mm_sub_epi16(load(cr + x), centre);
        // x * 65536 as 32 bits: x in the upper half.
        __m128i r_low = _mm_unpacklo_epi16(zero, r), r_high = _mm_unpackhi_epi16(zero, r);
        __m128i b_low = _mm_unpacklo_epi16(zero, b), b_high = _mm_unpackhi_epi16(zero, b);
        __m128i red = scaled(r, red_part, r_low, r_high);
        __m128i blue = scaled(b, blue_part, _mm_add_epi32(b_low, b_low), _mm_add_epi32(b_high, b_high));
        __m128i green_low = _mm_sub_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b, r), green_parts), round), r_low);
        __m128i green_high = _mm_sub_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b, r), green_parts), round), r_high);
        __m128i green = _mm_packs_epi32(_mm_srai_epi32(green_low, 16), _mm_srai_epi32(green_high, 16));
        __m128i r8 = _mm_packus_epi16(_mm_add_epi16(luma, red), zero);
        __m128i g8 = _mm_packus_epi16(_mm_add_epi16(luma, green), zero);
        __m128i b8 = _mm_packus_epi16(_mm_add_epi16(luma, blue), zero);
        __m128i rg = _mm_unpacklo_epi8(r8, g8), ba = _mm_unpacklo_epi8(b8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16), _mm_unpackhi_epi16(rg, ba));
    }
    return x;
}
#endif

int Clamp16(int value) { return std::min(32767, std::max(-32768, value)); }
uint8_t ClampByte(int value) { return uint8_t(std::min(255, std::max(0, value))); }
int32_t Dequantize(int16_t coefficient, int32_t quant) {
    return std::min(JPEG_COEFFICIENT_LIMIT,
                    std::max(-JPEG_COEFFICIENT_LIMIT, int32_t(coefficient) * quant));
}

class Decoder {
public:
    Decoder(const uint8_t* data, size_t size, int reduction, int pixel_bytes,
            const JpegLimits& limits)
        : data_(data), size_(size), side_(8 >> reduction), reduction_(reduction),
          pixel_bytes_(pixel_bytes), limits_(limits) {}
    JpegOutcome Run(std::vector<uint8_t>* rgb, int* width, int* height);
    const std::string& reason() const { return reason_; }
    JpegLimit limit() const { return limit_; }

private:
    JpegOutcome Refuse(const std::string& why) {
        reason_ = why;
        return JpegOutcome::Refused;
    }
    JpegOutcome Exceed(JpegLimit limit, const std::string& why) {
        limit_ = limit;
        reason_ = why;
        return JpegOutcome::Beyond;
    }
    JpegOutcome ReadFrame(const uint8_t* body, size_t length);
    JpegOutcome Allocate();
    bool ReadTables(uint8_t marker, const uint8_t* body, size_t length);
    JpegOutcome ReadScan(const uint8_t* body, size_t length);
    bool DecodeScan();
    bool DecodeBlock(Component& c, size_t row, size_t column);
    bool DecodeSequential(Component& c, int16_t* out);
    bool DecodeDcFirst(Component& c, int16_t* out);
    bool DecodeAcFirst(Component& c, int16_t* out, uint64_t* nonzero);
    bool DecodeAcRefine(Component& c, int16_t* out, uint64_t* nonzero);
    bool Refine(const Component& c, int16_t* out, int z);
    void Transform(Component& c, int first, int rows);
    void Store(Component& c, int rows);
    void Convert(std::vector<uint8_t>* rgb);
    size_t NextMarker(size_t at) const;

    const uint8_t* data_;
    size_t size_;
    int side_; // samples of a block each way at the reduced size
    int reduction_;
    int pixel_bytes_;
    JpegLimits limits_;
    std::string reason_;
    JpegLimit limit_ = JpegLimit::None;

    uint16_t quant_[4][64] = {}; // natural order
    bool quant_defined_[4] = {};
    Huffman dc_[4], ac_[4];
    int restart_interval_ = 0;
    bool jfif_ = false;
    int adobe_transform_ = -1;

    bool frame_ = false, progressive_ = false;
    int width_ = 0, height_ = 0, hmax_ = 1, vmax_ = 1, mcus_across_ = 0, mcus_down_ = 0;
    std::vector<Component> components_;
    uint64_t visits_ = 0, visit_limit_ = 0;
    int scans_ = 0;
    bool streaming_ = false;
    bool scanned_[3] = {};

    // The scan being decoded.
    Component* scan_[4] = {};
    int scan_count_ = 0, ss_ = 0, se_ = 63, ah_ = 0, al_ = 0;
    int eobrun_ = 0;
    BitReader bits_;
    std::string damage_; // what was wrong with the scan's data
};

size_t Decoder::NextMarker(size_t at) const {
    while (at + 1 < size_) {
        if (data_[at] == 0xFF && data_[at + 1] != 0 && data_[at + 1] != 0xFF &&
            !(data_[at + 1] >= 0xD0 && data_[at + 1] <= 0xD7))
            return at;
        ++at;
    }
    return size_;
}

bool Decoder::ReadTables(uint8_t marker, const uint8_t* body, size_t length) {
    size_t at = 0;
    if (marker == 0xDB) {
        while (at < length) {
            int precision = body[at] >> 4, id = body[at] & 15;
            size_t need = 1 + 64 * size_t(precision + 1);
            if (precision > 1 || id > 3 || length - at < need) return false;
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

JpegOutcome Decoder::ReadFrame(const uint8_t* body, size_t length) {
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
        if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2) return JpegOutcome::Declined;
        if (c.quant > 3) return Refuse("names a quantization table that cannot be");
        hmax_ = std::max(hmax_, c.h);
        vmax_ = std::max(vmax_, c.v);
        components_.push_back(c);
    }
    frame_ = true;
    return Allocate();
}

int CeilDiv(int64_t a, int64_t b) { return int((a + b - 1) / b); }

JpegOutcome Decoder::Allocate() {
    if (components_.size() == 1) hmax_ = vmax_ = components_[0].h = components_[0].v = 1;
    mcus_across_ = CeilDiv(width_, 8 * hmax_);
    mcus_down_ = CeilDiv(height_, 8 * vmax_);
    uint64_t memory = 0, blocks = 0;
    for (Component& c : components_) {
        int finer = std::min(hmax_ / c.h, vmax_ / c.v) - 1; // 0 or 1
        c.reduction = std::max(0, reduction_ - finer);
        c.side = 8 >> c.reduction;
        c.kept = KEPT_COUNT[c.reduction];
        for (int z = 0; z < 64; ++z) {
            int row = NATURAL[z] >> 3, column = NATURAL[z] & 7;
            c.stored[z] = uint8_t(row < c.kept && column < c.kept ? row * c.kept + column
                                                                  : c.kept * c.kept);
        }
        c.used_across = CeilDiv(CeilDiv(int64_t(width_) * c.h, hmax_), 8);
        c.used_down = CeilDiv(CeilDiv(int64_t(height_) * c.v, vmax_), 8);
        c.blocks_across = mcus_across_ * c.h;
        c.blocks_down = mcus_down_ * c.v;
        c.width = CeilDiv(int64_t(width_) * c.h * c.side, int64_t(hmax_) * 8);
        c.height = CeilDiv(int64_t(height_) * c.v * c.side, int64_t(vmax_) * 8);
        uint64_t count = uint64_t(c.blocks_across) * uint64_t(c.blocks_down);
        blocks += uint64_t(c.used_across) * uint64_t(c.used_down);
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
void Decoder::Store(Component& c, int rows) {
    size_t count = size_t(c.blocks_across) * size_t(rows);
    c.coefficients.assign(count * size_t(c.kept * c.kept + 1), 0);
    if (progressive_) c.nonzero.assign(count, 0);
    c.plane.resize(size_t(c.blocks_across) * size_t(c.blocks_down) * size_t(c.side * c.side));
}

JpegOutcome Decoder::ReadScan(const uint8_t* body, size_t length) {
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
        if (ss_ > se_ || se_ > 63 || (dc && se_ != 0) || (!dc && scan_count_ != 1) || al_ > 13 ||
            (ah_ != 0 && ah_ != al_ + 1))
            return Refuse("has a progressive scan that cannot be");
    } else if (ss_ != 0 || se_ != 63 || ah_ != 0 || al_ != 0) {
        return Refuse("has a sequential scan that cannot be");
    }
    for (int i = 0; i < scan_count_; ++i) {
        Component& c = *scan_[i];
        if (!quant_defined_[c.quant]) return Refuse("uses a quantization table it does not define");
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
        return Refuse("has a second scan of components its first scan coded");
    }
    uint64_t blocks = 0;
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

bool Decoder::DecodeSequential(Component& c, int16_t* out) {
    // The reader copied into locals, which the compiler keeps in registers.
    BitReader bits = bits_;
    int16_t* block = out;
    for (int i = 0, end = c.kept * c.kept; i < end; ++i) block[i] = 0;
    bool ok = true;
    int s = bits.Decode(dc_[c.dc_table]);
    if (s < 0 || s > 11) return false;
    c.dc = Clamp16(c.dc + bits.Extend(s));
    block[0] = int16_t(c.dc);
    const Huffman& ac = ac_[c.ac_table];
    for (int z = 1; z < 64;) {
        if (bits.count < 32) bits.Fill();
        const Huffman::Ac& fast = ac.fast_ac[bits.Peek(FAST_BITS)];
        int rs, value;
        if (fast.length) {
            bits.Skip(fast.length);
            rs = fast.symbol;
            value = fast.extend ? bits.Extend(fast.extend) : fast.value;
        } else {
            rs = bits.Decode(ac);
            if (rs < 0) {
                ok = false;
                break;
            }
            value = bits.Extend(rs & 15);
        }
        int run = rs >> 4;
        if ((rs & 15) == 0) {
            if (run != 15) break;
            z += 16;
            continue;
        }
        z += run;
        if (z > 63) {
            ok = false;
            break;
        }
        block[c.stored[z]] = int16_t(value);
        ++z;
    }
    bits_ = bits;
    return ok;
}

bool Decoder::DecodeDcFirst(Component& c, int16_t* out) {
    int s = bits_.Decode(dc_[c.dc_table]);
    if (s < 0 || s > 11) return false;
    c.dc = Clamp16(c.dc + bits_.Extend(s));
    out[0] = int16_t(Clamp16(c.dc * (1 << al_)));
    return true;
}

bool Decoder::DecodeAcFirst(Component& c, int16_t* out, uint64_t* nonzero) {
    if (eobrun_ > 0) {
        --eobrun_;
        return true;
    }
    const Huffman& ac = ac_[c.ac_table];
    for (int z = ss_; z <= se_;) {
        int rs = bits_.Decode(ac);
        if (rs < 0) return false;
        int run = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (run < 15) {
                eobrun_ = (1 << run) - 1 + int(bits_.Take(run));
                break;
            }
            z += 16;
            continue;
        }
        z += run;
        if (z > se_) return false;
        *nonzero |= uint64_t(1) << z;
        out[c.stored[z]] = int16_t(Clamp16(bits_.Extend(size) * (1 << al_)));
        ++z;
    }
    return true;
}

// The correction bit of coefficient `z`, already nonzero.
bool Decoder::Refine(const Component& c, int16_t* out, int z) {
    if (bits_.Take(1)) {
        int16_t& value = out[c.stored[z]];
        int bit = 1 << al_;
        if ((value & bit) == 0) value = int16_t(Clamp16(value >= 0 ? value + bit : value - bit));
    }
    return true;
}

bool Decoder::DecodeAcRefine(Component& c, int16_t* out, uint64_t* nonzero) {
    int z = ss_;
    if (eobrun_ == 0) {
        const Huffman& ac = ac_[c.ac_table];
        for (; z <= se_; ++z) {
            int rs = bits_.Decode(ac);
            if (rs < 0) return false;
            int run = rs >> 4, size = rs & 15, value = 0;
            if (size) {
                if (size != 1) return false;
                value = bits_.Take(1) ? 1 << al_ : -(1 << al_);
            } else if (run != 15) {
                eobrun_ = (1 << run) + int(bits_.Take(run));
                break;
            }
            // Past `run` coefficients still zero, correcting those that are not.
            for (; z <= se_; ++z) {
                if (*nonzero >> z & 1) {
                    Refine(c, out, z);
                } else if (--run < 0) {
                    break;
                }
            }
            if (value) {
                if (z > se_) return false;
                *nonzero |= uint64_t(1) << z;
                out[c.stored[z]] = int16_t(value);
            }
        }
    }
    if (eobrun_ > 0) {
        for (; z <= se_; ++z)
            if (*nonzero >> z & 1) Refine(c, out, z);
        --eobrun_;
    }
    return true;
}

bool Decoder::DecodeBlock(Component& c, size_t row, size_t column) {
    size_t block = (row - size_t(c.first_row)) * size_t(c.blocks_across) + column;
    int16_t* out = &c.coefficients[block * size_t(c.kept * c.kept + 1)];
    bool ok;
    if (!progressive_) {
        ok = DecodeSequential(c, out);
    } else if (ss_ == 0) {
        if (ah_ == 0) {
            ok = DecodeDcFirst(c, out);
        } else {
            if (bits_.Take(1)) out[0] = int16_t(out[0] | 1 << al_);
            ok = true;
        }
    } else if (ah_ == 0) {
        ok = DecodeAcFirst(c, out, &c.nonzero[block]);
    } else {
        ok = DecodeAcRefine(c, out, &c.nonzero[block]);
    }
    if (!ok) {
        damage_ = "has a damaged Huffman code in its data";
        return false;
    }
    if (bits_.padding > 8) { // past the data by more than the bits held
        damage_ = bits_.at_marker ? "has data that breaks off before its picture ends (damaged)"
                                  : "is cut short: its data ends before its picture does";
        return false;
    }
    return true;
}

bool Decoder::DecodeScan() {
    for (int i = 0; i < scan_count_; ++i) scan_[i]->dc = 0;
    eobrun_ = 0;
    bool single = scan_count_ == 1;
    int across = single ? scan_[0]->used_across : mcus_across_;
    int down = single ? scan_[0]->used_down : mcus_down_;
    int left = restart_interval_, restarts = 0;
    for (int y = 0; y < down; ++y) {
        for (int x = 0; x < across; ++x) {
            if (restart_interval_ && left-- == 0) {
                // The interval's marker, after what is left of its last byte.
                size_t at = bits_.at;
                while (at + 1 < size_ && !(data_[at] == 0xFF && data_[at + 1] != 0 && data_[at + 1] != 0xFF))
                    ++at;
                if (at + 1 >= size_ || data_[at + 1] != 0xD0 + (restarts & 7)) {
                    damage_ = "has a restart marker missing from its data (damaged)";
                    return false;
                }
                bits_.at = at + 2;
                bits_.Restart();
                for (int i = 0; i < scan_count_; ++i) scan_[i]->dc = 0;
                eobrun_ = 0;
                left = restart_interval_ - 1;
                ++restarts;
            }
            if (single) {
                Component& c = *scan_[0];
                if (!DecodeBlock(c, size_t(y), size_t(x))) return false;
                continue;
            }
            for (int i = 0; i < scan_count_; ++i) {
                Component& c = *scan_[i];
                for (int v = 0; v < c.v; ++v)
                    for (int h = 0; h < c.h; ++h) {
                        size_t row = size_t(y) * size_t(c.v) + size_t(v);
                        size_t column = size_t(x) * size_t(c.h) + size_t(h);
                        if (!DecodeBlock(c, row, column)) return false;
                    }
            }
        }
        if (streaming_) // the row of MCUs done: into samples
            for (int i = 0; i < scan_count_; ++i) {
                Component& c = *scan_[i];
                Transform(c, c.first_row, c.v);
                c.first_row += c.v;
            }
    }
    if (bits_.Overrun()) {
        damage_ = bits_.at_marker ? "has data that breaks off before its picture ends (damaged)"
                                  : "is cut short: its data ends before its picture does";
        return false;
    }
    return true;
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
            const int16_t* in =
                &c.coefficients[((by - size_t(c.first_row)) * size_t(c.blocks_across) + bx) * (area + 1)];
            uint8_t* samples = &c.plane[by * size_t(c.side) * stride + bx * size_t(c.side)];
            int any = 0;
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

void Decoder::Convert(std::vector<uint8_t>* rgb) {
    int width = CeilDiv(int64_t(width_) * side_, 8), height = CeilDiv(int64_t(height_) * side_, 8);
    size_t step = size_t(pixel_bytes_);
    // The fourth byte of each pixel, when there is one, 255 throughout.
    rgb->assign(size_t(width) * size_t(height) * step, 255);
    size_t count = components_.size();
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
        green[i][0] = -22554 * x;
        green[i][1] = -46802 * x + 32768;
    }
    // Each sum a sample and a colour difference can make, clamped.
    uint8_t limit[1024];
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
                for (int x = 0; x < cw; ++x) sum[x] = row[x] * 4;
            } else {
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

JpegOutcome Decoder::Run(std::vector<uint8_t>* rgb, int* width, int* height) {
    if (size_ < 4 || data_[0] != 0xFF || data_[1] != 0xD8) return Refuse("is no JPEG");
    // The scans are counted before any is decoded, so that a file of many
    // empty ones is refused at once: outside entropy-coded data, where
    // every 0xFF is followed by 0 or a restart marker, each is a marker.
    int scans = 0;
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
    for (size_t i = 0; i < components_.size(); ++i)
        if (!scanned_[i])
            return Refuse(ended ? "has a component that no scan codes"
                                : "is cut short: its data ends before its picture does");
    for (Component& c : components_) {
        if (!streaming_) Transform(c, 0, c.blocks_down);
        std::vector<int16_t>().swap(c.coefficients);
        std::vector<uint64_t>().swap(c.nonzero);
    }
    Convert(rgb);
    *width = CeilDiv(int64_t(width_) * side_, 8);
    *height = CeilDiv(int64_t(height_) * side_, 8);
    return JpegOutcome::Decoded;
}

}  // namespace

int JpegReducedSide(int size, int reduction) {
    return int((int64_t(size) + (int64_t(1) << reduction) - 1) >> reduction);
}

JpegOutcome DecodeJpeg(const uint8_t* data, size_t size, int reduction, int pixel_bytes,
                       const JpegLimits& limits, std::vector<uint8_t>* rgb, int* width,
                       int* height, std::string* reason, JpegLimit* limit) {
    Decoder decoder(data, size, std::min(3, std::max(0, reduction)), pixel_bytes == 4 ? 4 : 3,
                    limits);
    JpegOutcome outcome = decoder.Run(rgb, width, height);
    if (outcome == JpegOutcome::Refused || outcome == JpegOutcome::Beyond) *reason = decoder.reason();
    if (limit) *limit = decoder.limit();
    if (outcome != JpegOutcome::Decoded) rgb->clear();
    return outcome;
}

}  // namespace authoring
