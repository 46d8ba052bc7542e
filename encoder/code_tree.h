// The adaptive code of literals and match lengths, as the decoder keeps it,
// in a copyable object. The encoder follows the decoder's tree update for
// update so that both sides always agree on every code; the parser copies it
// to price what a choice will really cost.
#pragma once

#include "decoder/stream_format.h"

#include <cstddef>
#include <cstdint>

namespace encoder {

class CodeTree {
public:
    CodeTree() { Reset(); }

    // The fresh tree of every entry: leaves 0..283 in symbol order, weight 1.
    void Reset();

    // The update after coding `symbol`, with the rebuild first when the root
    // has reached WEIGHT_LIMIT. Exactly the decoder's.
    void Update(int symbol);

    // Code(symbol), then Update(symbol), in fewer steps.
    uint32_t CodeAndUpdate(int symbol, int* length);

    // Halves the leaf weights (rounding up) and joins them again.
    void Rebuild();

    // The code of `symbol` in the current tree: its bits in the low
    // `*length` bits of the result, the first bit to send the most
    // significant. A code is never deeper than 32 bits: with every weight at
    // least 1 and the root below 0x8000 a path of depth d needs a root weight
    // of a Fibonacci number beyond d, so codes stay within 22 bits.
    // A node's children sit at an even index and the one after it, so the
    // bit that leads to a node is the lowest bit of its index.
    uint32_t Code(int symbol, int* length) const {
        uint32_t code = 0;
        int bits = 0;
        for (int n = parent_[symbol + NODE_COUNT]; n != ROOT_NODE; n = parent_[n]) {
            code |= static_cast<uint32_t>(n & 1) << bits;
            ++bits;
        }
        *length = bits;
        return code;
    }

    // The code length of every symbol at once, in one pass from the root.
    void CodeLengths(uint8_t* lengths) const;

    uint16_t RootWeight() const { return weight_[ROOT_NODE]; }

    // Node access for the tests of the tree's invariants.
    uint16_t Weight(int node) const { return weight_[node]; }
    uint16_t Child(int node) const { return child_[node]; }
    uint16_t Parent(int index) const { return parent_[index]; }

private:
    // Moves node `n`, grown to weight `k`, to its place; returns the place.
    size_t Move(size_t n, uint16_t k);
    // The update from node `n` up to the root.
    void Climb(size_t n);

    uint16_t weight_[NODE_COUNT + 1];  // weight_[567] is a 0xFFFF sentinel
    uint16_t child_[NODE_COUNT];
    uint16_t parent_[NODE_COUNT + LEAF_COUNT];
};

}  // namespace encoder
