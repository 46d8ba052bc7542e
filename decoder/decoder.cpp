// LZSS with an adaptive Huffman code for literals and match lengths. The
// tree's update and rebuild are part of the stream format: an encoder
// mirrors them step for step, so the rounding, the insertion point and the
// tie-break below must never change.
#include "decoder/decoder.h"

#include "decoder/decoder_internal.h"
#include "decoder/stream_format.h"
#include "decoder/streams.h"

#include <cstring>

namespace {

// Nodes 0..566 are ordered by weight; the root is the last. child[n] >= 567
// marks a leaf for symbol child[n] - 567, otherwise nodes child[n] and
// child[n] + 1 are the children. parent[567 + s] is the leaf of symbol s.
struct CodeTree {
    uint16_t weight[NODE_COUNT + 1];  // weight[567]: sentinel 0xFFFF
    uint16_t child[NODE_COUNT];
    uint16_t parent[NODE_COUNT + LEAF_COUNT];
    // The rebuild's leaves and joined nodes while it orders them.
    uint16_t leaf_weight[LEAF_COUNT];
    uint16_t leaf_child[LEAF_COUNT];
    uint16_t joined_weight[LEAF_COUNT - 1];
};

struct Window {
    uint8_t bytes[WINDOW_SIZE];
    unsigned write_position;
};

// The bit reader. Bits still to be taken sit at the top of `buffer`,
// followed by a single 1 bit that marks where they end, so no count is kept.
//
// The stream's reader holds at most 16 bits and takes another byte only when
// 8 or fewer are left; what can be seen of that is when the input file is
// read, which is when the first byte past the input stream's block is taken.
// Bytes come a block at a time (next..end delivered, not yet taken), and
// while the block lasts they can be taken early with no visible difference.
// So the inner loop tops the buffer up from the block, and takes the first
// byte of the next block, or a 0 past the stored bytes, only as that reader
// would: while the held bits, all from the block, are 8 or fewer before a
// read of 1 or 8 bits.
struct BitReader {
    std::FILE* in;
    uint64_t buffer;
    const uint8_t* next;
    const uint8_t* end;
    uint32_t input_remaining;  // stored bytes not yet delivered
    uint32_t zero_bytes;       // bytes supplied as 0 after the stored ones
};

constexpr uint64_t EMPTY_BIT_BUFFER = uint64_t(1) << 63;

CodeTree tree;
Window window;
BitReader bits;

constexpr const uint8_t (&position_high)[256] = POSITION_TABLES.high;
constexpr const uint8_t (&position_bits)[256] = POSITION_TABLES.bits;

void ResetBitReader(std::FILE* in, uint32_t stored_size) {
    bits.in = in;
    bits.buffer = EMPTY_BIT_BUFFER;
    bits.next = bits.end = nullptr;
    bits.input_remaining = stored_size;
    bits.zero_bytes = 0;
}

unsigned EndMark(uint64_t buffer) {
    return static_cast<unsigned>(__builtin_ctzll(buffer));
}

unsigned BitsHeld(uint64_t buffer) {
    return 63 - EndMark(buffer);
}

// At least `n` bits are held (1 <= n <= 63): the end mark lies at bit
// 63 - n or lower.
constexpr uint64_t AtLeast(unsigned n) {
    return (uint64_t(2) << (63 - n)) - 1;
}

bool HoldsAtLeast(uint64_t buffer, unsigned n) {
    return (buffer & AtLeast(n)) != 0;
}

// ---- the exact reader

// The next byte once the block's bytes are all taken: the first of the next
// block, or past the stored bytes 0 with nothing read.
__attribute__((noinline)) uint32_t NextBlockByte() {
    if (bits.input_remaining == 0) {
        ++bits.zero_bytes;
        return 0;
    }
    uint32_t count = ReadBlock(bits.in, bits.input_remaining, &bits.next);
    bits.input_remaining -= count;
    bits.end = bits.next + count;
    return *bits.next++;
}

uint64_t PutByte(uint64_t buffer, uint32_t byte) {
    unsigned shift = EndMark(buffer) - 8;
    return (buffer & (buffer - 1)) | (uint64_t((byte << 1) | 1) << shift);
}

// One read of 1..8 bits as the stream's reader makes it: first topped up to
// 9 or more bits a byte at a time.
uint32_t Take(uint64_t& buffer, unsigned count) {
    while (!HoldsAtLeast(buffer, 9))
        buffer = PutByte(buffer, bits.next != bits.end ? *bits.next++ : NextBlockByte());
    uint32_t value = static_cast<uint32_t>(buffer >> (64 - count));
    buffer <<= count;
    return value;
}

struct Read {
    uint64_t buffer;
    int value;
};

__attribute__((noinline)) Read WalkCodeTreeExactly(uint64_t buffer) {
    size_t n = tree.child[ROOT_NODE];
    do
        n = tree.child[n + Take(buffer, 1)];
    while (n < NODE_COUNT);
    return Read{buffer, static_cast<int>(n - NODE_COUNT)};
}

__attribute__((noinline)) Read TakeMatchPositionExactly(uint64_t buffer) {
    uint32_t v = Take(buffer, 8);
    unsigned high = position_high[v];
    for (unsigned extra = position_bits[v] - 2u; extra > 0; --extra)
        v = v * 2 + Take(buffer, 1);
    return Read{buffer, static_cast<int>(high * 64 + (v & 63))};
}

// ---- the inner loop's reader

// Fills the buffer from the block as far as it goes, leaving room for the
// end mark.
inline uint64_t TopUp(uint64_t buffer) {
    unsigned mark = EndMark(buffer);
    const uint8_t* p = bits.next;
    if (bits.end - p >= 8) {
        unsigned count = mark / 8;  // 1..7 bytes
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i)
            word = (word << 8) | p[i];
        word = (((word >> (64 - 8 * count)) << 1) | 1) << (mark - 8 * count);
        bits.next = p + count;
        return (buffer & (buffer - 1)) | word;
    }
    buffer &= buffer - 1;
    while (p != bits.end && mark >= 8) {
        mark -= 8;
        buffer |= uint64_t(*p++) << (mark + 1);
    }
    bits.next = p;
    return buffer | (uint64_t(1) << mark);
}

// Walks the tree with no check per bit; a walk that ran past the held bits
// leaves no end mark. Returns the leaf's child entry, 567 + symbol.
inline size_t WalkCodeTree(uint64_t& buffer) {
    size_t n = tree.child[ROOT_NODE];
    do {
        bool bit = __builtin_add_overflow(buffer, buffer, &buffer);
        n = tree.child[n + bit];
    } while (n < NODE_COUNT);
    return n;
}

// Needs the 14 bits of the longest position code held.
inline int TakeMatchPosition(uint64_t& buffer) {
    unsigned v = static_cast<unsigned>(buffer >> 56);
    unsigned length = position_bits[v] + 6u;
    unsigned low = static_cast<unsigned>(buffer >> (64 - length)) & 63;
    buffer <<= length;
    return static_cast<int>(position_high[v] * 64 + low);
}

// The update adds 1 to each node from the leaf up; a node about to weigh
// more than the next one first changes places with the last node lighter
// than its new weight, the highest-numbered among equals. Weights are in
// order, so that is the case exactly when node n + 1 weighs what n does,
// and the node it changes with is the last of that weight: the one coming
// down keeps n's old weight. Returns where n's contents went.
__attribute__((noinline)) size_t MoveUp(size_t n, uint16_t weight) {
    size_t m = n + 1;
    while (tree.weight[m + 1] == weight)
        ++m;
    tree.weight[m] = static_cast<uint16_t>(weight + 1);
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

// The update for the symbol whose leaf's child entry is `leaf`.
inline void Update(size_t leaf) {
    if (tree.weight[ROOT_NODE] == WEIGHT_LIMIT)
        RebuildCodeTree();
    size_t n = tree.parent[leaf];
    do {
        uint16_t weight = tree.weight[n];
        if (__builtin_expect(weight == tree.weight[n + 1], 0))
            n = MoveUp(n, weight);
        else
            tree.weight[n] = static_cast<uint16_t>(weight + 1);
        n = tree.parent[n];
    } while (n != 0);  // the root's parent
}

// Decoded bytes go to the output stream from the window in runs of this
// many or a little more (at most a match longer), well before the window
// wraps round onto them.
constexpr uint32_t HANDOVER_SIZE = 2048;

// Hands the `count` bytes before window position `end` to the output
// stream. Returns 0 when the stream has failed.
int HandOver(std::FILE* out, unsigned end, uint32_t count, uint32_t total) {
    unsigned start = (end - count) & WINDOW_MASK;
    if (start + count > WINDOW_SIZE) {
        uint32_t first = WINDOW_SIZE - start;
        return WriteBlock(out, window.bytes + start, first, total) &&
               WriteBlock(out, window.bytes, count - first, total);
    }
    return WriteBlock(out, window.bytes + start, count, total);
}

template <size_t N>
inline void CopyBytes(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, N);
}

// `length` (3..30) bytes from `from` to `to` in ascending words. The same
// as a copy byte by byte, each byte read after the one before it has been
// stored, when the source lies at least 8 bytes behind (every byte a word
// reads has been stored before, or lies before the match) or wholly ahead.
inline void CopyWords(uint8_t* to, const uint8_t* from, unsigned length) {
    if (length < 4) {
        CopyBytes<2>(to, from);
        CopyBytes<2>(to + 1, from + 1);
    } else if (length < 8) {
        CopyBytes<4>(to, from);
        CopyBytes<4>(to + length - 4, from + length - 4);
    } else {
        for (unsigned i = 8; i < length; i += 8)
            CopyBytes<8>(to + i - 8, from + i - 8);
        CopyBytes<8>(to + length - 8, from + length - 8);
    }
}

// A match of 3..30 bytes from `distance` (1..4096) back. The copy goes
// byte by byte, each byte read after the one before it has been stored, so
// a source that overlaps the bytes being written repeats them.
inline void CopyMatch(unsigned position, unsigned distance, unsigned length) {
    unsigned source = (position - distance) & WINDOW_MASK;
    uint8_t* to = window.bytes + position;
    const uint8_t* from = window.bytes + source;
    if (position + length <= WINDOW_SIZE && source + length <= WINDOW_SIZE) {
        if (source + 8 <= position || position + length <= source) {
            CopyWords(to, from, length);
            return;
        }
        if (source < position) {
            for (unsigned i = 0; i < length; ++i)
                to[i] = from[i];
            return;
        }
    }
    for (unsigned i = 0; i < length; ++i) {
        window.bytes[position] = window.bytes[source];
        position = (position + 1) & WINDOW_MASK;
        source = (source + 1) & WINDOW_MASK;
    }
}

void ResetWindow() {
    std::memset(window.bytes, ' ', FIRST_WRITE_POSITION);
    window.write_position = FIRST_WRITE_POSITION;
}

// Bits taken as 0 after the stored bytes ran out: those of the zero bytes
// less the ones still held.
uint32_t OverrunBits(uint64_t buffer) {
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
    Update(static_cast<size_t>(symbol) + NODE_COUNT);
}

// The leaves, each weight halved rounding up, keep their order. Then the
// nodes are joined in pairs from the bottom, 2k with 2k + 1, and each joined
// node is placed above every node of its weight or less. The joined weights
// never fall (each pair is the lightest two not yet joined), so the result
// is the merge of the leaves with the joined nodes in the order they arise,
// a leaf first where weights are equal, and node 284 + k's pair is in place
// before it is needed.
void RebuildCodeTree() {
    int leaves = 0;
    for (int n = 0; n < NODE_COUNT; ++n) {
        if (tree.child[n] >= NODE_COUNT) {
            tree.leaf_weight[leaves] = static_cast<uint16_t>((tree.weight[n] + 1) / 2);
            tree.leaf_child[leaves] = tree.child[n];
            ++leaves;
        }
    }
    int next_leaf = 0;
    int joined = 0;
    int next_joined = 0;
    for (int n = 0; n < NODE_COUNT; ++n) {
        while (joined < LEAF_COUNT - 1 && 2 * joined + 1 < n) {
            tree.joined_weight[joined] =
                static_cast<uint16_t>(tree.weight[2 * joined] + tree.weight[2 * joined + 1]);
            ++joined;
        }
        if (next_leaf < LEAF_COUNT &&
            (next_joined == joined || tree.leaf_weight[next_leaf] <= tree.joined_weight[next_joined])) {
            tree.weight[n] = tree.leaf_weight[next_leaf];
            tree.child[n] = tree.leaf_child[next_leaf];
            ++next_leaf;
        } else {
            tree.weight[n] = tree.joined_weight[next_joined];
            tree.child[n] = static_cast<uint16_t>(2 * next_joined);
            ++next_joined;
        }
    }
    for (int n = 0; n < NODE_COUNT; ++n) {
        unsigned c = tree.child[n];
        tree.parent[c] = static_cast<uint16_t>(n);
        if (c < NODE_COUNT)
            tree.parent[c + 1] = static_cast<uint16_t>(n);
    }
}

int DecodeSymbol() {
    Read r = WalkCodeTreeExactly(bits.buffer);
    bits.buffer = r.buffer;
    Update(static_cast<size_t>(r.value) + NODE_COUNT);
    return r.value;
}

int DecodeMatchPosition() {
    Read r = TakeMatchPositionExactly(bits.buffer);
    bits.buffer = r.buffer;
    return r.value;
}

int ReadBit() {
    return static_cast<int>(Take(bits.buffer, 1));
}

int ReadEightBits() {
    return static_cast<int>(Take(bits.buffer, 8));
}

CodeTreeView InspectCodeTree() {
    return CodeTreeView{tree.weight, tree.child, tree.parent};
}

uint32_t StoredBytesUnread() {
    uint32_t held = BitsHeld(bits.buffer), zero_bits = bits.zero_bytes * 8;
    if (held < zero_bits) return 0;
    uint32_t not_delivered = bits.input_remaining + uint32_t(bits.end - bits.next);
    return not_delivered + (held - zero_bits) / 8;
}

void ResetDecoderWindow() {
    std::memset(window.bytes, 0, sizeof window.bytes);
}

DecodeResult DecodeEntryStream(std::FILE* in, std::FILE* out, int32_t unpacked_size,
                               uint32_t stored_size) {
    ResetBitReader(in, stored_size);
    if (unpacked_size == 0)
        return DecodeResult{DecodeStatus::Done, 0, 0};
    ResetCodeTree();
    ResetWindow();
    if (unpacked_size < 0)
        return DecodeResult{DecodeStatus::Done, 0, 0};

    // Every item yields at least one byte, so the loop ends after at most
    // unpacked_size items whatever the stream holds.
    const uint32_t total = static_cast<uint32_t>(unpacked_size);
    DecodeStatus status = DecodeStatus::Done;
    uint32_t output_count = 0;
    uint32_t handed_over = 0;
    uint32_t next_stop = total < HANDOVER_SIZE ? total : HANDOVER_SIZE;
    unsigned position = window.write_position;
    uint64_t buffer = bits.buffer;
    // Bits an item may leave without a second look: any while the block
    // lasts (a walk past the end mark shows), else the 8 below which the
    // exact reader would have read on.
    uint64_t must_hold = AtLeast(8);
    for (;;) {
        if (!HoldsAtLeast(buffer, 32) && bits.next != bits.end) {
            buffer = TopUp(buffer);
            must_hold = bits.next != bits.end ? AtLeast(1) : AtLeast(8);
        }
        uint64_t before = buffer;
        size_t leaf = WalkCodeTree(buffer);
        if ((buffer & must_hold) == 0) {
            Read r = WalkCodeTreeExactly(before);
            buffer = r.buffer;
            leaf = static_cast<size_t>(r.value) + NODE_COUNT;
            must_hold = bits.next != bits.end ? AtLeast(1) : AtLeast(8);
        }
        Update(leaf);
        unsigned symbol = static_cast<unsigned>(leaf - NODE_COUNT);
        if (symbol < LITERAL_COUNT) {
            window.bytes[position] = static_cast<uint8_t>(symbol);
            position = (position + 1) & WINDOW_MASK;
            ++output_count;
        } else {
            before = buffer;
            int p = 0;
            if (!HoldsAtLeast(buffer, 14) ||
                (p = TakeMatchPosition(buffer), (buffer & must_hold) == 0)) {
                Read r = TakeMatchPositionExactly(before);
                buffer = r.buffer;
                p = r.value;
                must_hold = bits.next != bits.end ? AtLeast(1) : AtLeast(8);
            }
            unsigned length = unsigned(MatchLength(int(symbol)));
            CopyMatch(position, static_cast<unsigned>(p) + 1, length);
            position = (position + length) & WINDOW_MASK;
            output_count += length;
        }
        if (output_count >= next_stop) {
            if (output_count >= total)
                break;
            if (!HandOver(out, position, output_count - handed_over, total)) {
                status = DecodeStatus::WriteFailed;
                break;
            }
            handed_over = output_count;
            next_stop = total - output_count < HANDOVER_SIZE ? total : output_count + HANDOVER_SIZE;
        }
    }
    if (status == DecodeStatus::Done && !HandOver(out, position, output_count - handed_over, total))
        status = DecodeStatus::WriteFailed;
    bits.buffer = buffer;
    window.write_position = position;
    return DecodeResult{status, static_cast<int32_t>(output_count), OverrunBits(buffer)};
}
