// Match finders over the encoder's input as the decoder's window sees it:
// 4066 spaces before the first byte, then the input. Positions are input
// offsets plus WINDOW_SIZE, so the spaces sit at 30..4095 and 0 means "none".
// A match is 3..30 bytes at a distance of 1..4096 and never reaches back to
// window slots the decoder has not written yet. Memory is fixed: tables of
// at most 160 KB per finder, a copy of the first 4126 input bytes and an
// input buffer of 1 MiB.
#pragma once

#include "decoder/stream_format.h"
#include "encoder/encoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace encoder {

constexpr int kFirstSpace = MATCH_MAX;  // the unwritten window slots come first
constexpr int kMaxMatches = MATCH_MAX - MATCH_MIN + 1;

struct Match {
    int length;
    int distance;
};

// Byte access across the spaces and the input. The input is read as the
// parse moves on, into a buffer of fixed size that keeps the window behind
// the parse and the bytes it looks ahead at: memory does not grow with the
// input.
class WindowSource {
public:
    // The bytes a parse standing at a position may read ahead of it: a
    // block, its margin and a match past them.
    static constexpr uint32_t kAhead = 4096;

    WindowSource(size_t size, const InputReader& read);

    // Makes the bytes from WINDOW_SIZE behind `pos` to kAhead past it
    // readable (up to End()), `pos` never falling. False once the input has
    // failed: the bytes it did not give read as 0, and the stream is to be
    // thrown away.
    bool Reach(uint32_t pos) { return pos + kAhead <= buffer_end_ || Slide(pos); }
    bool failed() const { return failed_; }

    // Bytes from position `pos` on, valid for every position within
    // WINDOW_SIZE behind `near` and up to `near` + MATCH_MAX, `near` within
    // what the last Reach made readable.
    const uint8_t* Bytes(uint32_t pos, uint32_t near) const { return Near(near).At(pos); }
    // Input bytes from position `pos` (Start() or later) on, within what
    // the last Reach made readable.
    const uint8_t* Input(uint32_t pos) const { return buffer_.get() + (pos - buffer_first_); }
    // The same for many positions near one: chosen once, a subtraction and
    // an addition per position.
    struct View {
        const uint8_t* base;
        uint32_t first;  // the position at base[0]
        const uint8_t* At(uint32_t pos) const { return base + (pos - first); }
    };
    View Near(uint32_t near) const {
        return near < 2 * WINDOW_SIZE ? View{head_, 0} : View{buffer_.get(), buffer_first_};
    }
    // First position of input byte 0, and one past the last.
    static uint32_t Start() { return WINDOW_SIZE; }
    uint32_t End() const { return end_; }

private:
    static constexpr uint32_t kBufferSize = 1u << 20;
    bool Slide(uint32_t pos);

    const InputReader& read_;
    uint32_t end_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t buffer_first_;  // the position at buffer_[0]
    uint32_t buffer_end_;    // one past the last position read
    bool failed_ = false;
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
