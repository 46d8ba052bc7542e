#include "encoder/code_tree.h"

#include <cstddef>

namespace encoder {

void CodeTree::Reset() {
    for (int n = 0; n < LEAF_COUNT; ++n) {
        weight_[n] = 1;
        child_[n] = static_cast<uint16_t>(n + NODE_COUNT);
        parent_[n + NODE_COUNT] = static_cast<uint16_t>(n);
    }
    for (int i = 0, j = LEAF_COUNT; j < NODE_COUNT; i += 2, ++j) {
        child_[j] = static_cast<uint16_t>(i);
        weight_[j] = static_cast<uint16_t>(weight_[i] + weight_[i + 1]);
        parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
    }
    weight_[NODE_COUNT] = 0xFFFF;
    parent_[ROOT_NODE] = 0;
}

void CodeTree::Rebuild() {
    int j = 0;
    for (int n = 0; n < NODE_COUNT; ++n) {
        if (child_[n] >= NODE_COUNT) {
            weight_[j] = static_cast<uint16_t>((weight_[n] + 1) / 2);
            child_[j] = child_[n];
            ++j;
        }
    }
    // Each joined node goes above every node of its weight or less, so the
    // weights stay in order and later nodes win ties.
    for (int i = 0, j = LEAF_COUNT; j < NODE_COUNT; i += 2, ++j) {
        uint16_t f = static_cast<uint16_t>(weight_[i] + weight_[i + 1]);
        int k = j - 1;
        while (f < weight_[k]) --k;
        ++k;
        for (int m = j; m > k; --m) {
            weight_[m] = weight_[m - 1];
            child_[m] = child_[m - 1];
        }
        weight_[k] = f;
        child_[k] = static_cast<uint16_t>(i);
    }
    for (int n = 0; n < NODE_COUNT; ++n) {
        int c = child_[n];
        parent_[c] = static_cast<uint16_t>(n);
        if (c < NODE_COUNT) parent_[c + 1] = static_cast<uint16_t>(n);
    }
}

// Indices of the machine's width: no extension on the way to the root.
inline size_t CodeTree::Move(size_t n, uint16_t k) {
    // The grown node goes past the last node of lower weight.
    size_t m = n + 1;
    while (weight_[m + 1] < k) ++m;
    weight_[n] = weight_[m];
    weight_[m] = k;
    size_t a = child_[n];
    size_t b = child_[m];
    child_[m] = static_cast<uint16_t>(a);
    child_[n] = static_cast<uint16_t>(b);
    parent_[a] = static_cast<uint16_t>(m);
    if (a < NODE_COUNT) parent_[a + 1] = static_cast<uint16_t>(m);
    parent_[b] = static_cast<uint16_t>(n);
    if (b < NODE_COUNT) parent_[b + 1] = static_cast<uint16_t>(n);
    return m;
}

// Node 0 is a leaf's place: the root's parent, 0, ends the climb after the
// root.
inline void CodeTree::Climb(size_t n) {
    do {
        uint16_t k = static_cast<uint16_t>(weight_[n] + 1);
        weight_[n] = k;
        if (k > weight_[n + 1]) n = Move(n, k);
        n = parent_[n];
    } while (n != 0);
}

void CodeTree::Update(int symbol) {
    if (weight_[ROOT_NODE] == WEIGHT_LIMIT) Rebuild();
    Climb(parent_[symbol + NODE_COUNT]);
}

uint32_t CodeTree::CodeAndUpdate(int symbol, int* length) {
    if (weight_[ROOT_NODE] == WEIGHT_LIMIT) {
        uint32_t code = Code(symbol, length);
        Update(symbol);
        return code;
    }
    // Until a node moves, the update climbs the code's path and takes each
    // node's bit on the way. A move leaves the ancestors of the node's old
    // place where they are, so the rest of the code is read from there
    // before the update goes on from the new place.
    uint32_t code = 0;
    int bits = 0;
    size_t n = parent_[symbol + NODE_COUNT];
    while (n != ROOT_NODE) {
        code |= static_cast<uint32_t>(n & 1) << bits;
        ++bits;
        uint16_t k = static_cast<uint16_t>(weight_[n] + 1);
        weight_[n] = k;
        if (k > weight_[n + 1]) {
            for (size_t up = parent_[n]; up != ROOT_NODE; up = parent_[up]) {
                code |= static_cast<uint32_t>(up & 1) << bits;
                ++bits;
            }
            *length = bits;
            Climb(parent_[Move(n, k)]);
            return code;
        }
        n = parent_[n];
    }
    ++weight_[ROOT_NODE];
    *length = bits;
    return code;
}

void CodeTree::CodeLengths(uint8_t* lengths) const {
    // Children sit below their parent (a parent outweighs each child and the
    // weights ascend with the index), so one downward pass sees every parent
    // before its children.
    uint8_t depth[NODE_COUNT];
    depth[ROOT_NODE] = 0;
    for (int n = ROOT_NODE; n >= 0; --n) {
        int c = child_[n];
        if (c >= NODE_COUNT) {
            lengths[c - NODE_COUNT] = depth[n];
        } else {
            depth[c] = depth[c + 1] = static_cast<uint8_t>(depth[n] + 1);
        }
    }
}

}  // namespace encoder
