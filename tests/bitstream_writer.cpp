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
    unsigned n = tree.parent[symbol + NODE_COUNT];
    while (n != ROOT_NODE) {
        unsigned up = tree.parent[n];
        code.insert(code.begin(), n == tree.child[up] ? '0' : '1');
        n = up;
    }
    return code;
}

std::string PositionCode(int position) {
    // Upper values per prefix length 3..8; a prefix of L bits is the top of
    // 2^(8-L) consecutive 8-bit indexes.
    static const int values_per_length[6] = {1, 3, 8, 12, 24, 16};
    int upper = position >> 6;
    int index = 0;
    int first_upper = 0;
    for (int length = 3; length <= 8; ++length) {
        int values = values_per_length[length - 3];
        if (upper < first_upper + values) {
            index += (upper - first_upper) << (8 - length);
            BitstreamWriter w;
            w.Value(static_cast<uint32_t>(index >> (8 - length)), length);
            w.Value(static_cast<uint32_t>(position & 63), 6);
            std::string bits;
            for (int i = 0; i < length + 6; ++i)
                bits += (w.bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
            return bits;
        }
        index += values << (8 - length);
        first_upper += values;
    }
    throw std::out_of_range("position above 4095");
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
    if (length < 3 || length > MATCH_MAX || position < 0 || position >= WINDOW_SIZE)
        throw std::out_of_range("match out of range");
    Symbol(length + 253);
    std::string code = PositionCode(position);
    writer_.Bits(code);
    reads_.push_back(8);
    reads_.insert(reads_.end(), code.size() - 8, 1);
    unsigned source = (write_position_ + WINDOW_SIZE - position - 1) % WINDOW_SIZE;
    for (int i = 0; i < length; ++i) {
        Put(window_[source]);
        source = (source + 1) % WINDOW_SIZE;
    }
    item_ends_.push_back(ItemEnd{reads_.size(), expected_.size()});
}
