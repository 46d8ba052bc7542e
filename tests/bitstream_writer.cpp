/*
 * Builds decoder input for tests bit by bit. StreamBuilder looks up each symbol's code in the
 * decoder's own tree, writes it through BitstreamWriter and only then updates that tree, since the
 * code must come from the tree as the decoder will have it at that point. Beside the bits it
 * records the output they stand for, the reads a decoder makes and where each item ends.
 */
#include "bitstream_writer.h"

#include <cstring>
#include <stdexcept>

BitstreamWriter& BitstreamWriter::Bits(const std::string& bits) {
    for (char c : bits) {
        if (c == ' ')
            continue;
        if (c != '0' && c != '1')
            throw std::invalid_argument("bit string holds " + std::string(1, c));
        Value(c == '1', 1);
    }
    return *this;
}

BitstreamWriter& BitstreamWriter::Value(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (bit_count_ % 8 == 0)
            bytes_.push_back(0);
        if ((value >> i) & 1)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
        ++bit_count_;
    }
    return *this;
}

std::string CodeOfSymbol(const CodeTreeView& tree, int symbol) {
    std::string code;
    // The leaf of a symbol is found at its number plus NODE_COUNT. The walk goes from leaf to
    // root, so each bit is put in front of those found before it.
    unsigned n = tree.parent[symbol + NODE_COUNT];
    while (n != ROOT_NODE) {
        unsigned up = tree.parent[n];
        code.insert(code.begin(), n == tree.child[up] ? '0' : '1');
        n = up;
    }
    return code;
}

std::string PositionCode(int position) {
    if (position < 0 || position >= WINDOW_SIZE)
        throw std::out_of_range("position outside the window");
    int upper = position >> POSITION_LOW_BITS;
    int length = POSITION_PREFIXES.length[upper];
    std::string bits;
    for (int i = length - 1; i >= 0; --i)
        bits += (POSITION_PREFIXES.code[upper] >> i) & 1 ? '1' : '0';
    for (int i = POSITION_LOW_BITS - 1; i >= 0; --i)
        bits += (position >> i) & 1 ? '1' : '0';
    return bits;
}

StreamBuilder::StreamBuilder() {
    ResetCodeTree();
    std::memset(window_, ' ', FIRST_WRITE_POSITION);
    std::memset(window_ + FIRST_WRITE_POSITION, 0, WINDOW_SIZE - FIRST_WRITE_POSITION);
}

void StreamBuilder::Symbol(int symbol) {
    std::string code = CodeOfSymbol(InspectCodeTree(), symbol);
    writer_.Bits(code);
    reads_.insert(reads_.end(), code.size(), 1);
    UpdateCodeTree(symbol);
    ++symbols_;
}

void StreamBuilder::Put(uint8_t byte) {
    expected_.push_back(byte);
    window_[write_position_] = byte;
    write_position_ = (write_position_ + 1) % WINDOW_SIZE;
}

void StreamBuilder::Literal(uint8_t byte) {
    Symbol(byte);
    Put(byte);
    item_ends_.push_back(ItemEnd{reads_.size(), expected_.size()});
}

void StreamBuilder::Match(int length, int position) {
    if (length < MATCH_MIN || length > MATCH_MAX || position < 0 || position >= WINDOW_SIZE)
        throw std::out_of_range("match out of range");
    Symbol(MatchSymbol(length));
    std::string code = PositionCode(position);
    writer_.Bits(code);
    // The first 8 bits of the code count as one read, so the code must hold at least 8.
    reads_.push_back(8);
    reads_.insert(reads_.end(), code.size() - 8, 1);
    // Position 0 is the byte written last. Copying byte by byte lets a match read its own output:
    // position 0 with length 5 repeats that byte five times.
    unsigned source = (write_position_ + WINDOW_SIZE - position - 1) % WINDOW_SIZE;
    for (int i = 0; i < length; ++i) {
        Put(window_[source]);
        source = (source + 1) % WINDOW_SIZE;
    }
    item_ends_.push_back(ItemEnd{reads_.size(), expected_.size()});
}
