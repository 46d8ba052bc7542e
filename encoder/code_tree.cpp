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

void CodeTree::Update(int symbol) {
    if (weight_[ROOT_NODE] == WEIGHT_LIMIT) Rebuild();
    // Indices of the machine's width: no extension on the way to the root.
    size_t n = parent_[symbol + NODE_COUNT];
    do {
        uint16_t k = static_cast<uint16_t>(weight_[n] + 1);
        weight_[n] = k;
        if (k > weight_[n + 1]) {
            // Move the grown node past the last node of lower weight.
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
            n = m;
        }
        n = parent_[n];
    } while (n != 0);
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
