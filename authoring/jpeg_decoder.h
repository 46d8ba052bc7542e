// Internal to the tool's JPEG decoder (jpeg_reader.h), shared by its two
// halves and used by nothing else: jpeg_reader.cpp reads the markers and
// segments, allocates, transforms and converts the colour; jpeg_entropy.cpp
// decodes the scans' Huffman-coded data into coefficients.
#pragma once

#include "authoring/jpeg_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace authoring::jpeg_decoder {

// 11 bits take most of a photograph's AC codes with their values at once at
// quality 95, and the tables of a picture's two AC codes still fit the
// first-level cache.
constexpr int FAST_BITS = 11;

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
bool BuildHuffman(const uint8_t* counts, const uint8_t* symbols, int total, Huffman* table);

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

// One component of the frame, with its coefficients and samples.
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

// One picture's decoding, from DecodeJpeg's arguments to its pixels. A
// member that only the file defining it calls is defined inline, so that the
// compiler may take it into its one caller as it would a function of that
// file alone.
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
    // Cold, as a damaged or oversized picture is rare: the paths to them,
    // which build the message, are then compiled for size, not speed.
    [[gnu::cold]] JpegOutcome Refuse(const std::string& why) {
        reason_ = why;
        return JpegOutcome::Refused;
    }
    [[gnu::cold]] JpegOutcome Exceed(JpegLimit limit, const std::string& why) {
        limit_ = limit;
        reason_ = why;
        return JpegOutcome::Beyond;
    }
    // jpeg_reader.cpp: the segments, the memory, the transform, the colour.
    JpegOutcome ReadFrame(const uint8_t* body, size_t length);
    JpegOutcome Allocate();
    bool ReadTables(uint8_t marker, const uint8_t* body, size_t length);
    JpegOutcome ReadScan(const uint8_t* body, size_t length);
    void Transform(Component& c, int first, int rows);
    void Store(Component& c, int rows);
    void Convert(std::vector<uint8_t>* rgb);
    size_t NextMarker(size_t at) const;
    // jpeg_entropy.cpp: a scan's data into coefficients.
    bool DecodeScan();
    bool DecodeBlock(Component& c, size_t row, size_t column);
    bool DecodeSequential(Component& c, int16_t* out);
    bool DecodeDcFirst(Component& c, int16_t* out);
    bool DecodeAcFirst(Component& c, int16_t* out, uint64_t* nonzero);
    bool DecodeAcRefine(Component& c, int16_t* out, uint64_t* nonzero);
    bool Refine(const Component& c, int16_t* out, int z);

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

}  // namespace authoring::jpeg_decoder
