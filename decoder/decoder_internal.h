// The decoder's parts one by one, for its tests and fuzz targets only: the
// installer and the tool use decoder/decoder.h. Each works on the decoder's
// one module-level state, the same the entry decoder uses, so a test can
// set it up, step it and look at it; do not mix these calls with a decode
// in progress.
#pragma once

#include <cstdint>

// The code tree: ResetCodeTree gives the fresh tree of every entry (leaves
// 0..283 in symbol order, weight 1). UpdateCodeTree is the update after a
// symbol, the rebuild first when the root weighs WEIGHT_LIMIT;
// RebuildCodeTree is that rebuild on its own.
void ResetCodeTree();
void UpdateCodeTree(int symbol);
void RebuildCodeTree();

// Reads of the entry set up by the last DecodeEntryStream, from where it
// stopped. DecodeEntryStream sets the bit reader on its entry first in
// every case, so after one with unpacked_size 0 these read that entry from
// its first bit. Past the stored bytes every bit is 0.
int DecodeSymbol();         // the next symbol, 0..283, with its tree update
int DecodeMatchPosition();  // the next match position, 0..4095
int ReadBit();              // 0 or 1
int ReadEightBits();        // 0..255, the first bit read the most significant

// Read-only view of the code tree's arrays (weight: 568 entries with the
// 0xFFFF sentinel, child: 567, parent: 851), for checking its invariants.
struct CodeTreeView {
    const uint16_t* weight;
    const uint16_t* child;
    const uint16_t* parent;
};
CodeTreeView InspectCodeTree();
