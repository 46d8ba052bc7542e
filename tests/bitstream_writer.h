// Hand-made decoder input for tests: an MSB-first bit writer, the codes of
// the decoder's tree as it stands, and a builder that writes items the way
// an encoder would, keeping the output they stand for.
#pragma once

#include "decoder/decoder_internal.h"
#include "decoder/stream_format.h"

#include <cstdint>
#include <string>
#include <vector>

class BitstreamWriter {
public:
    // Bits given as '0' and '1'; spaces are ignored ("0010 1101 11").
    BitstreamWriter& Bits(const std::string& bits);
    // The low `count` bits of value, most significant first.
    BitstreamWriter& Value(uint32_t value, int count);
    size_t bit_count() const { return bit_count_; }
    // The bytes so far, the last one padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bit_count_ = 0;
};

// The bits from the root to the leaf of `symbol` in the tree as it stands.
std::string CodeOfSymbol(const CodeTreeView& tree, int symbol);

// A match position as a stream holds it: the prefix code of its upper 6
// bits, then its lower 6 bits.
std::string PositionCode(int position);

// Writes items in the codes of the decoder's own tree, updating that tree
// after each symbol as the decoder will, and keeps the output the items
// give. It works on the decoder's one tree: finish building before decoding.
class StreamBuilder {
public:
    StreamBuilder();  // resets the decoder's tree
    void Literal(uint8_t byte);
    // A match of 3..30 bytes at position 0..4095 (distance position + 1);
    // the source must lie in bytes the builder knows.
    void Match(int length, int position);
    const std::vector<uint8_t>& expected() const { return expected_; }
    BitstreamWriter& writer() { return writer_; }
    const std::vector<uint8_t>& bytes() const { return writer_.bytes(); }
    size_t symbol_count() const { return symbols_; }
    // The reads a decoder makes, in bits (1 per code bit, 8 then 1s for a
    // position), and after each item the number of reads so far with the
    // output size.
    const std::vector<uint8_t>& reads() const { return reads_; }
    struct ItemEnd {
        size_t reads;
        size_t output;
    };
    const std::vector<ItemEnd>& item_ends() const { return item_ends_; }

private:
    void Symbol(int symbol);
    void Put(uint8_t byte);

    BitstreamWriter writer_;
    std::vector<uint8_t> expected_;
    uint8_t window_[WINDOW_SIZE];
    unsigned write_position_ = FIRST_WRITE_POSITION;
    size_t symbols_ = 0;
    std::vector<uint8_t> reads_;
    std::vector<ItemEnd> item_ends_;
};
