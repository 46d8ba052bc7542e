#include "encoder/code_tree.h"

namespace encoder {

void CodeTree::Reset() {
    for (int n = 0; n < kLeafCount; ++n) {
        weight_[n] = 1;
        child_[n] = static_cast<uint16_t>(n + kNodeCount);
        parent_[n + kNodeCount] = static_cast<uint16_t>(n);
    }
    for (int i = 0, j = kLeafCount; j < kNodeCount; i += 2, ++j) {
        child_[j] = static_cast<uint16_t>(i);
        weight_[j] = static_cast<uint16_t>(weight_[i] + weight_[i + 1]);
        parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
    }
    weight_[kNodeCount] = 0xFFFF;
    parent_[kRootNode] = 0;
}

void CodeTree::Rebuild() {
    int j = 0;
    for (int n = 0; n < kNodeCount; ++n) {
        if (child_[n] >= kNodeCount) {
            weight_[j] = static_cast<uint16_t>((weight_[n] + 1) / 2);
            child_[j] = child_[n];
            ++j;
        }
    }
    // Each joined node goes above every node of its weight or less, so the
    // weights stay in order and later nodes win ties.
    for (int i = 0, j = kLeafCount; j < kNodeCount; i += 2, ++j) {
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
    for (int n = 0; n < kNodeCount; ++n) {
        int c = child_[n];
        parent_[c] = static_cast<uint16_t>(n);
        if (c < kNodeCount) parent_[c + 1] = static_cast<uint16_t>(n);
    }
}

void CodeTree::Update(int symbol) {
    if (weight_[kRootNode] == kWeightLimit) Rebuild();
    int n = parent_[symbol + kNodeCount];
    do {
        uint16_t k = static_cast<uint16_t>(weight_[n] + 1);
        weight_[n] = k;
        if (k > weight_[n + 1]) {
            // Move the grown node past the last node of lower weight.
            int m = n + 1;
            while (weight_[m + 1] < k) ++m;
            weight_[n] = weight_[m];
            weight_[m] = k;
            int a = child_[n];
            int b = child_[m];
            child_[m] = static_cast<uint16_t>(a);
            child_[n] = static_cast<uint16_t>(b);
            parent_[a] = static_cast<uint16_t>(m);
            if (a < kNodeCount) parent_[a + 1] = static_cast<uint16_t>(m);
            parent_[b] = static_cast<uint16_t>(n);
            if (b < kNodeCount) parent_[b + 1] = static_cast<uint16_t>(n);
            n = m;
        }
        n = parent_[n];
    } while (n != 0);
}

uint32_t CodeTree::Code(int symbol, int* length) const {
    uint32_t code = 0;
    int bits = 0;
    int n = parent_[symbol + kNodeCount];
    while (n != kRootNode) {
        int up = parent_[n];
        code |= static_cast<uint32_t>(n - child_[up]) << bits;
        ++bits;
        n = up;
    }
    *length = bits;
    return code;
}

void CodeTree::CodeLengths(uint8_t* lengths) const {
    // Children sit below their parent (a parent outweighs each child and the
    // weights ascend with the index), so one downward pass sees every parent
    // before its children.
    uint8_t depth[kNodeCount];
    depth[kRootNode] = 0;
    for (int n = kRootNode; n >= 0; --n) {
        int c = child_[n];
        if (c >= kNodeCount) {
            lengths[c - kNodeCount] = depth[n];
        } else {
            depth[c] = depth[c + 1] = static_cast<uint8_t>(depth[n] + 1);
        }
    }
}

}  // namespace encoder
