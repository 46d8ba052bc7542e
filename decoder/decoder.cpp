// LZSS with an adaptive Huffman code for literals and match lengths. The
// tree's update and rebuild are part of the stream format: an encoder
// mirrors them step for step, so the rounding, the insertion point and the
// tie-break below must never change.
#include "decoder/decoder.h"

#include <cstring>

namespace {

constexpr unsigned WINDOW_MASK = WINDOW_SIZE - 1;
constexpr int LITERAL_COUNT = 256;

// Nodes 0..566 are ordered by weight; the root is the last. child[n] >= 567
// marks a leaf for symbol child[n] - 567, otherwise nodes child[n] and
// child[n] + 1 are the children. parent[567 + s] is the leaf of symbol s.
struct CodeTree {
    uint16_t weight[NODE_COUNT + 1];  // weight[567]: sentinel 0xFFFF
    uint16_t child[NODE_COUNT];
    uint16_t parent[NODE_COUNT + LEAF_COUNT];
};

struct Window {
    uint8_t bytes[WINDOW_SIZE];
    unsigned write_position;
};

// Bits still to be taken sit at the top of `buffer`, followed by a single 1
// bit that marks where they end. The stream's reader holds at most 16 bits
// and takes another byte only when 8 or fewer are left, so the number of
// bytes taken from the input at any point, and with it every read of the
// file, is that of a plain 16-bit buffer with a bit count.
struct BitReader {
    std::FILE* in;
    uint32_t buffer;
    uint32_t input_remaining;  // stored bytes not yet taken from ReadPtr
    uint32_t zero_bytes;       // bytes supplied as 0 after the stored ones
    uint32_t overrun_bits;     // result of the last DecodeEntryStream
};

constexpr uint32_t EMPTY_BIT_BUFFER = 0x80000000u;

CodeTree tree;
Window window;
BitReader bits;

// Upper 6 bits of a match position and the length of their prefix code, by
// the first 8 bits of the position code. Shorter codes go to the nearer
// positions: 1 value with 3 bits, then 3 with 4, 8 with 5, 12 with 6, 24
// with 7 and 16 with 8; a code of L bits covers 2^(8-L) indexes.
struct PositionTables {
    uint8_t high[256];
    uint8_t bits[256];
};

constexpr PositionTables MakePositionTables() {
    PositionTables t{};
    constexpr int values_per_length[6] = {1, 3, 8, 12, 24, 16};
    int index = 0;
    int high = 0;
    for (int length = 3; length <= 8; ++length) {
        for (int v = 0; v < values_per_length[length - 3]; ++v, ++high) {
            for (int r = 0; r < (1 << (8 - length)); ++r, ++index) {
                t.high[index] = static_cast<uint8_t>(high);
                t.bits[index] = static_cast<uint8_t>(length);
            }
        }
    }
    return t;
}

constexpr PositionTables position_tables = MakePositionTables();
constexpr const uint8_t (&position_high)[256] = position_tables.high;
constexpr const uint8_t (&position_bits)[256] = position_tables.bits;

static_assert(position_high[0x1F] == 0 && position_bits[0x1F] == 3, "");
static_assert(position_high[0x2D] == 1 && position_bits[0x2D] == 4, "");
static_assert(position_high[0x50] == 4 && position_bits[0x8F] == 5, "");
static_assert(position_high[0x90] == 12 && position_high[0xBF] == 23, "");
static_assert(position_high[0xC0] == 24 && position_high[0xEF] == 47, "");
static_assert(position_high[0xF0] == 48 && position_high[0xFF] == 63, "");
static_assert(position_bits[0xFF] == 8, "");

void ResetBitReader(std::FILE* in, uint32_t stored_size) {
    bits.in = in;
    bits.buffer = EMPTY_BIT_BUFFER;
    bits.input_remaining = stored_size;
    bits.zero_bytes = 0;
}

unsigned BitsHeld(uint32_t buffer) {
    return 31u - static_cast<unsigned>(__builtin_ctz(buffer));
}

// At least `n` bits are held (n <= 31): the end mark lies at bit 31 - n or
// lower.
bool HoldsAtLeast(uint32_t buffer, unsigned n) {
    return (buffer & ((2u << (31 - n)) - 1)) != 0;
}

// Tops the buffer up to 9..16 bits, a byte at a time; past the stored bytes
// the bytes are 0 and nothing is read.
__attribute__((noinline)) uint32_t RefillBits(uint32_t buffer) {
    unsigned held = BitsHeld(buffer);
    buffer ^= 1u << (31 - held);
    while (held <= 8) {
        uint32_t b = 0;
        if (bits.input_remaining > 0) {
            b = static_cast<uint32_t>(ReadPtr(bits.in, bits.input_remaining));
            --bits.input_remaining;
        } else {
            ++bits.zero_bytes;
        }
        buffer |= b << (24 - held);
        held += 8;
    }
    return buffer | (1u << (31 - held));
}

// One read of 1 or 8 bits, after the refill every read starts with.
inline uint32_t Take(uint32_t& buffer, unsigned count) {
    if (!HoldsAtLeast(buffer, 9))
        buffer = RefillBits(buffer);
    uint32_t value = buffer >> (32 - count);
    buffer <<= count;
    return value;
}

inline uint32_t TakeBit(uint32_t& buffer) { return Take(buffer, 1); }
inline uint32_t TakeEightBits(uint32_t& buffer) { return Take(buffer, 8); }

// `count` bits (0..6) as one value. When the buffer holds count + 8 bits no
// refill would happen between them, so they are taken in one step.
inline uint32_t TakeBits(uint32_t& buffer, unsigned count) {
    if (HoldsAtLeast(buffer, count + 8)) {
        uint32_t value = (buffer >> 1) >> (31 - count);
        buffer <<= count;
        return value;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = value * 2 + TakeBit(buffer);
    return value;
}

inline int WalkCodeTree(uint32_t& buffer) {
    unsigned n = tree.child[ROOT_NODE];
    while (n < NODE_COUNT)
        n = tree.child[n + TakeBit(buffer)];
    return static_cast<int>(n - NODE_COUNT);
}

inline int TakeMatchPosition(uint32_t& buffer) {
    uint32_t v = TakeEightBits(buffer);
    unsigned high = position_high[v];
    unsigned extra = position_bits[v] - 2u;
    v = (v << extra) | TakeBits(buffer, extra);
    return static_cast<int>(high * 64 + (v & 63));
}

// Moves node n past the last node of lower weight than its new weight k,
// the highest-numbered one among equals; returns where n's contents went.
unsigned MoveUp(unsigned n, uint16_t k) {
    unsigned m = n + 1;
    while (k > tree.weight[m + 1])
        ++m;
    tree.weight[n] = tree.weight[m];
    tree.weight[m] = k;
    unsigned a = tree.child[n];
    unsigned b = tree.child[m];
    tree.child[m] = static_cast<uint16_t>(a);
    tree.child[n] = static_cast<uint16_t>(b);
    tree.parent[a] = static_cast<uint16_t>(m);
    if (a < NODE_COUNT)
        tree.parent[a + 1] = static_cast<uint16_t>(m);
    tree.parent[b] = static_cast<uint16_t>(n);
    if (b < NODE_COUNT)
        tree.parent[b + 1] = static_cast<uint16_t>(n);
    return m;
}

inline void Update(int symbol) {
    if (tree.weight[ROOT_NODE] == WEIGHT_LIMIT)
        RebuildCodeTree();
    unsigned n = tree.parent[symbol + NODE_COUNT];
    do {
        uint16_t k = static_cast<uint16_t>(tree.weight[n] + 1);
        tree.weight[n] = k;
        if (k > tree.weight[n + 1])
            n = MoveUp(n, k);
        n = tree.parent[n];
    } while (n != 0);
}

void ResetWindow() {
    std::memset(window.bytes, ' ', FIRST_WRITE_POSITION);
    window.write_position = FIRST_WRITE_POSITION;
}

// Bits taken as 0 after the stored bytes ran out: those of the zero bytes
// less the ones still held.
uint32_t OverrunBits(uint32_t buffer) {
    uint32_t supplied = bits.zero_bytes * 8;
    uint32_t held = BitsHeld(buffer);
    return supplied > held ? supplied - held : 0;
}

}  // namespace

void ResetCodeTree() {
    for (int n = 0; n < LEAF_COUNT; ++n) {
        tree.weight[n] = 1;
        tree.child[n] = static_cast<uint16_t>(n + NODE_COUNT);
        tree.parent[n + NODE_COUNT] = static_cast<uint16_t>(n);
    }
    for (int i = 0, j = LEAF_COUNT; j < NODE_COUNT; i += 2, ++j) {
        tree.child[j] = static_cast<uint16_t>(i);
        tree.weight[j] = static_cast<uint16_t>(tree.weight[i] + tree.weight[i + 1]);
        tree.parent[i] = tree.parent[i + 1] = static_cast<uint16_t>(j);
    }
    tree.weight[NODE_COUNT] = 0xFFFF;
    tree.parent[ROOT_NODE] = 0;
}

void UpdateCodeTree(int symbol) {
    Update(symbol);
}

void RebuildCodeTree() {
    // Leaves to the bottom in their order, each weight halved rounding up.
    int j = 0;
    for (int n = 0; n < NODE_COUNT; ++n) {
        if (tree.child[n] >= NODE_COUNT) {
            tree.weight[j] = static_cast<uint16_t>((tree.weight[n] + 1) / 2);
            tree.child[j] = tree.child[n];
            ++j;
        }
    }
    // Pairs joined in order; each new node goes above every node of its
    // weight or less.
    for (int i = 0, j = LEAF_COUNT; j < NODE_COUNT; i += 2, ++j) {
        uint16_t f = static_cast<uint16_t>(tree.weight[i] + tree.weight[i + 1]);
        int k = j - 1;
        while (f < tree.weight[k])
            --k;
        ++k;
        std::memmove(&tree.weight[k + 1], &tree.weight[k], (j - k) * sizeof tree.weight[0]);
        std::memmove(&tree.child[k + 1], &tree.child[k], (j - k) * sizeof tree.child[0]);
        tree.weight[k] = f;
        tree.child[k] = static_cast<uint16_t>(i);
    }
    for (int n = 0; n < NODE_COUNT; ++n) {
        unsigned c = tree.child[n];
        tree.parent[c] = static_cast<uint16_t>(n);
        if (c < NODE_COUNT)
            tree.parent[c + 1] = static_cast<uint16_t>(n);
    }
}

int DecodeSymbol() {
    int symbol = WalkCodeTree(bits.buffer);
    Update(symbol);
    return symbol;
}

int DecodeMatchPosition() {
    return TakeMatchPosition(bits.buffer);
}

int ReadBit() {
    return static_cast<int>(TakeBit(bits.buffer));
}

int ReadEightBits() {
    return static_cast<int>(TakeEightBits(bits.buffer));
}

CodeTreeView InspectCodeTree() {
    return CodeTreeView{tree.weight, tree.child, tree.parent};
}

int32_t DecodeEntryStream(std::FILE* in, std::FILE* out, int32_t unpacked_size,
                          uint32_t stored_size) {
    ResetBitReader(in, stored_size);
    bits.overrun_bits = 0;
    if (unpacked_size == 0)
        return 0;
    ResetCodeTree();
    ResetWindow();
    if (unpacked_size < 0)
        return 0;

    // Every item yields at least one byte, so the loop ends after at most
    // unpacked_size items whatever the stream holds.
    const uint32_t total = static_cast<uint32_t>(unpacked_size);
    uint32_t output_count = 0;
    uint32_t buffer = bits.buffer;
    unsigned position = window.write_position;
    do {
        int symbol = WalkCodeTree(buffer);
        Update(symbol);
        if (symbol < LITERAL_COUNT) {
            WritePtr(out, symbol, total);
            window.bytes[position] = static_cast<uint8_t>(symbol);
            position = (position + 1) & WINDOW_MASK;
            ++output_count;
        } else {
            unsigned source = (position - TakeMatchPosition(buffer) - 1) & WINDOW_MASK;
            int length = symbol - (LITERAL_COUNT - MATCH_THRESHOLD - 1);
            // Byte by byte: a source that overlaps the bytes being written
            // repeats them.
            for (int i = 0; i < length; ++i) {
                uint8_t b = window.bytes[source];
                WritePtr(out, b, total);
                window.bytes[position] = b;
                position = (position + 1) & WINDOW_MASK;
                source = (source + 1) & WINDOW_MASK;
            }
            output_count += static_cast<uint32_t>(length);
        }
    } while (output_count < total);
    bits.buffer = buffer;
    window.write_position = position;
    bits.overrun_bits = OverrunBits(buffer);
    return static_cast<int32_t>(output_count);
}

uint32_t DecoderOverrunBits() {
    return bits.overrun_bits;
}
