#include "encoder/match_finder.h"

#include <cstring>

namespace encoder {

namespace {

inline uint32_t HashOf(uint32_t v, int bits) {
    return (v * 2654435761u) >> (32 - bits);
}

inline uint32_t Hash3(const uint8_t* p, int bits) {
    uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    return HashOf(v, bits);
}

inline bool IsLittleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The first 4 bytes at `p` as one number, the first the most significant:
// HashOf(Load4(p) >> 8) is Hash3(p), where 4 bytes can be read.
inline uint32_t Load4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return IsLittleEndian() ? __builtin_bswap32(v) : v;
}

// The oldest position a match at `pos` may copy from; never below the first
// space, so that no position at or past it is 0, "none".
inline uint32_t Lowest(uint32_t pos) {
    return pos > kFirstSpace + WINDOW_SIZE ? pos - WINDOW_SIZE : kFirstSpace;
}

// Bytes `a` and `b` have in common from `from` on, at most `limit`; eight at
// a time while eight are left within the limit.
inline int CommonLength(const uint8_t* a, const uint8_t* b, int from, int limit) {
    int len = from;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        uint64_t diff = x ^ y;
        if (diff != 0) {
            // Little- or big-endian, the first differing byte in memory.
            if (IsLittleEndian()) return len + (__builtin_ctzll(diff) >> 3);
            return len + (__builtin_clzll(diff) >> 3);
        }
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

}  // namespace

WindowSource::WindowSource(size_t size, const InputReader& read)
    : read_(read), end_(static_cast<uint32_t>(WINDOW_SIZE + size)),
      buffer_(new uint8_t[kBufferSize]), buffer_first_(WINDOW_SIZE), buffer_end_(WINDOW_SIZE) {
    Slide(Start());
    std::memset(head_, 0, kFirstSpace);
    std::memset(head_ + kFirstSpace, ' ', WINDOW_SIZE - kFirstSpace);
    size_t copied = size < sizeof head_ - WINDOW_SIZE ? size : sizeof head_ - WINDOW_SIZE;
    if (copied > 0) std::memcpy(head_ + WINDOW_SIZE, buffer_.get(), copied);
    std::memset(head_ + WINDOW_SIZE + copied, 0, sizeof head_ - WINDOW_SIZE - copied);
}

// Keeps the window behind `pos` at the buffer's start and fills the rest.
bool WindowSource::Slide(uint32_t pos) {
    if (buffer_end_ < end_) {
        uint32_t keep_from = pos > 2 * WINDOW_SIZE ? pos - WINDOW_SIZE : WINDOW_SIZE;
        if (keep_from > buffer_first_) {
            std::memmove(buffer_.get(), buffer_.get() + (keep_from - buffer_first_),
                         buffer_end_ - keep_from);
            buffer_first_ = keep_from;
        }
        uint32_t room = kBufferSize - (buffer_end_ - buffer_first_);
        uint32_t want = end_ - buffer_end_ < room ? end_ - buffer_end_ : room;
        uint8_t* to = buffer_.get() + (buffer_end_ - buffer_first_);
        size_t got = failed_ ? 0 : read_(to, want);
        if (got < want) {
            failed_ = true;
            std::memset(to + got, 0, want - got);
        }
        buffer_end_ += want;
    }
    return !failed_;
}

HashChains::HashChains(const WindowSource& source, int max_chain)
    : source_(source), max_chain_(max_chain) {
    std::memset(nearest_, 0, sizeof nearest_);
    std::memset(head_, 0, sizeof head_);
    std::memset(prev_, 0, sizeof prev_);
    for (uint32_t pos = kFirstSpace; pos < WindowSource::Start(); ++pos) Insert(pos);
}

void HashChains::Insert(uint32_t pos) { Insert<false>(pos, source_.Near(pos)); }

// One view serves all of a match's positions unless the match crosses from
// the first bytes' copy to the input's own. Most matches lie a window past
// the start and MATCH_MAX or more before the end, where the checks for
// either can go.
void HashChains::InsertRange(uint32_t from, uint32_t to) {
    if (from < 2 * WINDOW_SIZE && to > 2 * WINDOW_SIZE) {
        for (uint32_t pos = from; pos < to; ++pos) Insert(pos);
        return;
    }
    const WindowSource::View window = source_.Near(from);
    bool inside = from > kFirstSpace + WINDOW_SIZE &&
                  source_.End() - to >= static_cast<uint32_t>(MATCH_MAX);
    if (inside) {
        for (uint32_t pos = from; pos < to; ++pos) Insert<true>(pos, window);
    } else {
        for (uint32_t pos = from; pos < to; ++pos) Insert<false>(pos, window);
    }
}

// A position whose MATCH_MAX bytes equal those of the newest one before it
// on the chain hides that one: no match can gain from the farther copy.
// Long runs of one pattern then leave a link or a few on the chain instead
// of one per byte, and the chain reaches back past them. kInside: `pos` is
// a window past the first space and MATCH_MAX or more before the end.
template <bool kInside>
inline void HashChains::Insert(uint32_t pos, const WindowSource::View& window) {
    constexpr uint32_t kMask = 2 * WINDOW_SIZE - 1;
    const uint8_t* cur = window.At(pos);
    // The last 3 positions have no 4 bytes to chain by; a match there is
    // found by its first 3.
    if (!kInside && source_.End() - pos < 4) {
        nearest_[Hash3(cur, kHashBits)] = pos;
        return;
    }
    uint32_t four = Load4(cur);
    nearest_[HashOf(four >> 8, kHashBits)] = pos;
    uint32_t h = HashOf(four, kHashBits);
    uint32_t candidate = head_[h];
    head_[h] = pos;
    uint32_t lowest = kInside ? pos - WINDOW_SIZE : Lowest(pos);
    bool room = kInside || source_.End() - pos >= static_cast<uint32_t>(MATCH_MAX);
    if (candidate >= lowest && room &&
        CommonLength(window.At(candidate), cur, 0, MATCH_MAX) == MATCH_MAX) {
        candidate = prev_[candidate & kMask];
    }
    prev_[pos & kMask] = candidate;
}

// The nearest position with the same first 3 bytes gives the best match of
// 3 bytes or more there; only the chain of those with the same first 4 can
// give a longer one.
Match HashChains::FindAndInsert(uint32_t pos, int limit) {
    constexpr uint32_t kMask = 2 * WINDOW_SIZE - 1;
    const WindowSource::View window = source_.Near(pos);
    const uint8_t* cur = window.At(pos);
    uint32_t lowest = Lowest(pos);
    Match best = {0, 0};
    int best_len = MATCH_MIN - 1;
    // limit is 4 or more exactly where 4 bytes are left.
    uint32_t four = limit >= 4 ? Load4(cur) : 0;
    uint32_t* nearest =
        &nearest_[limit >= 4 ? HashOf(four >> 8, kHashBits) : Hash3(cur, kHashBits)];
    uint32_t near = *nearest;
    *nearest = pos;
    if (near >= lowest) {
        const uint8_t* p = window.At(near);
        if (p[0] == cur[0] && p[1] == cur[1] && p[2] == cur[2]) {
            best_len = CommonLength(p, cur, 3, limit);
            best = {best_len, static_cast<int>(pos - near)};
        }
    }
    if (limit < 4) return best;

    uint32_t h = HashOf(four, kHashBits);
    uint32_t candidate = head_[h];
    prev_[pos & kMask] = candidate;
    head_[h] = pos;
    if (best_len >= limit) {
        if (limit == MATCH_MAX && candidate == near) prev_[pos & kMask] = prev_[candidate & kMask];
        return best;
    }
    // The byte just past the best so far must agree before a longer match
    // is possible; it is looked at first, at window.base[candidate + past].
    const uint8_t* base = window.base;
    uint32_t past = static_cast<uint32_t>(best_len) - window.first;
    uint8_t want = cur[best_len];
    uint32_t prior = pos;  // the position whose link leads to the candidate
    for (uint32_t chain = static_cast<uint32_t>(max_chain_); candidate >= lowest;) {
        if (base[candidate + past] == want) {
            const uint8_t* p = window.At(candidate);
            if (p[0] == cur[0] && p[1] == cur[1]) {
                int len = CommonLength(p, cur, 2, limit);
                if (len > best_len) {
                    best_len = len;
                    best.length = len;
                    best.distance = static_cast<int>(pos - candidate);
                    if (len >= limit) {
                        // The same bytes nearer: the farther copy leaves the chain.
                        if (limit == MATCH_MAX) prev_[prior & kMask] = prev_[candidate & kMask];
                        break;
                    }
                    past = static_cast<uint32_t>(best_len) - window.first;
                    want = cur[best_len];
                }
            }
        }
        if (--chain == 0) break;
        prior = candidate;
        candidate = prev_[candidate & kMask];
    }
    return best;
}

BinaryTrees::BinaryTrees(const WindowSource& source, int max_depth)
    : source_(source), max_depth_(max_depth) {
    std::memset(head_, 0, sizeof head_);
    std::memset(son_, 0, sizeof son_);
    Match scratch[kMaxMatches];
    for (uint32_t pos = kFirstSpace; pos < WindowSource::Start(); ++pos) {
        FindAndInsert(pos, MATCH_MAX, scratch);
    }
}

int BinaryTrees::FindAndInsert(uint32_t pos, int limit, Match* out) {
    const uint8_t* cur = source_.Bytes(pos, pos);
    uint32_t h = Hash3(cur, kHashBits);
    uint32_t candidate = head_[h];
    head_[h] = pos;

    // The new position becomes the root; the old tree is split below it into
    // the strings smaller (left) and greater (right) than the new one.
    constexpr uint32_t kMask = 2 * WINDOW_SIZE - 1;
    uint32_t* left = &son_[2 * (pos & kMask)];
    uint32_t* right = &son_[2 * (pos & kMask) + 1];
    int left_len = 0;
    int right_len = 0;
    int best_len = MATCH_MIN - 1;
    int count = 0;
    uint32_t lowest = Lowest(pos);
    for (int depth = max_depth_;; --depth) {
        if (candidate < lowest || candidate == 0 || depth == 0) {
            *left = *right = 0;
            break;
        }
        const uint8_t* p = source_.Bytes(candidate, pos);
        uint32_t* pair = &son_[2 * (candidate & kMask)];
        int len = CommonLength(p, cur, left_len < right_len ? left_len : right_len, limit);
        if (len > best_len) {
            best_len = len;
            out[count].length = len;
            out[count].distance = static_cast<int>(pos - candidate);
            ++count;
        }
        if (len >= limit) {
            *left = pair[0];
            *right = pair[1];
            break;
        }
        if (p[len] < cur[len]) {
            *left = candidate;
            left = &pair[1];
            candidate = *left;
            left_len = len;
        } else {
            *right = candidate;
            right = &pair[0];
            candidate = *right;
            right_len = len;
        }
    }
    return count;
}

}  // namespace encoder
