// Match finders over the encoder's input as the decoder's window sees it:
// 4066 spaces before the first byte, then the input. Positions are input
// offsets plus WINDOW_SIZE, so the spaces sit at 30..4095 and 0 means "none".
// A match is 3..30 bytes at a distance of 1..4096 and never reaches back to
// window slots the decoder has not written yet. Memory is fixed: tables of
// at most 160 KB per finder and a copy of the first 4126 input bytes.
#pragma once

#include "decoder/stream_format.h"

#include <cstddef>
#include <cstdint>

namespace encoder {

constexpr int kFirstSpace = MATCH_MAX;  // the unwritten window slots come first
constexpr int kMaxMatches = MATCH_MAX - MATCH_MIN + 1;

struct Match {
    int length;
    int distance;
};

// Byte access across the spaces and the input.
class WindowSource {
public:
    WindowSource(const uint8_t* data, size_t size);

    // Bytes from position `pos` on, valid for every position within
    // WINDOW_SIZE behind `near` and up to `near` + MATCH_MAX.
    const uint8_t* Bytes(uint32_t pos, uint32_t near) const { return Near(near).At(pos); }
    // The same for many positions near one: chosen once, a subtraction and
    // an addition per position.
    struct View {
        const uint8_t* base;
        uint32_t first;  // the position at base[0]
        const uint8_t* At(uint32_t pos) const { return base + (pos - first); }
    };
    View Near(uint32_t near) const {
        return near < 2 * WINDOW_SIZE ? View{head_, 0} : View{data_, WINDOW_SIZE};
    }
    // First position of input byte 0, and one past the last.
    static uint32_t Start() { return WINDOW_SIZE; }
    uint32_t End() const { return end_; }

private:
    const uint8_t* data_;
    uint32_t end_;
    // The spaces and the first input bytes in one piece, so matches that
    // begin in the spaces and run into the input compare in place.
    uint8_t head_[2 * WINDOW_SIZE + MATCH_MAX];
};

// Hash chains: for the lazy parse, which searches only where an item may
// begin but must see every position.
class HashChains {
public:
    HashChains(const WindowSource& source, int max_chain);
    void Insert(uint32_t pos);
    void InsertRange(uint32_t from, uint32_t to);  // from .. to - 1
    // The longest match at `pos` (nearest among equals), at most `limit`
    // bytes; length 0 when there is none. Inserts `pos`.
    Match FindAndInsert(uint32_t pos, int limit);

private:
    static constexpr int kHashBits = 15;
    template <bool kInside>
    void Insert(uint32_t pos, const WindowSource::View& window);
    const WindowSource& source_;
    int max_chain_;
    uint32_t nearest_[1 << kHashBits];  // by the first 3 bytes: the newest position
    uint32_t head_[1 << kHashBits];     // by the first 4 bytes: the chain's newest
    uint32_t prev_[2 * WINDOW_SIZE];
};

// Binary trees: every length-improving match at every position, each at the
// nearest distance the tree search meets, for the optimal parse.
class BinaryTrees {
public:
    BinaryTrees(const WindowSource& source, int max_depth);
    // Writes the matches at `pos` in ascending length to `out` (room for
    // kMaxMatches) and returns their number; inserts `pos`.
    int FindAndInsert(uint32_t pos, int limit, Match* out);

private:
    static constexpr int kHashBits = 14;
    const WindowSource& source_;
    int max_depth_;
    uint32_t head_[1 << kHashBits];
    uint32_t son_[2 * 2 * WINDOW_SIZE];
};

}  // namespace encoder
