#include "encoder/encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "encoder/code_tree.h"
#include "encoder/match_finder.h"

namespace encoder {

namespace {

inline int PositionBits(int distance) {
    return POSITION_PREFIXES.length[(distance - 1) >> POSITION_LOW_BITS] + POSITION_LOW_BITS;
}

class BitWriter {
public:
    explicit BitWriter(const OutputWriter& out) : out_(out) {}
    // A code of up to 32 bits. Whole bytes go to a buffer four at a time, so
    // the bits waiting never pass 63, and the buffer to the output when full.
    void Put(uint32_t code, int length) {
        acc_ = (acc_ << length) | code;
        count_ += length;
        if (count_ >= 32) {
            count_ -= 32;
            uint32_t word = static_cast<uint32_t>(acc_ >> count_);
            uint8_t* to = buffer_ + filled_;
            to[0] = static_cast<uint8_t>(word >> 24);
            to[1] = static_cast<uint8_t>(word >> 16);
            to[2] = static_cast<uint8_t>(word >> 8);
            to[3] = static_cast<uint8_t>(word);
            filled_ += 4;
            if (filled_ == sizeof buffer_) Flush();
        }
    }
    // Pads the last byte with zero bits, which the decoder reads past the end
    // of the stored bytes anyway.
    void Finish() {
        for (; count_ >= 8; count_ -= 8) {
            buffer_[filled_++] = static_cast<uint8_t>(acc_ >> (count_ - 8));
        }
        if (count_ > 0) buffer_[filled_++] = static_cast<uint8_t>(acc_ << (8 - count_));
        count_ = 0;
        Flush();
    }
    // False once the output refused bytes: the rest goes nowhere.
    bool ok() const { return ok_; }

private:
    void Flush() {
        if (ok_ && filled_ > 0) ok_ = out_(buffer_, filled_);
        filled_ = 0;
    }

    const OutputWriter& out_;
    bool ok_ = true;
    uint64_t acc_ = 0;
    int count_ = 0;
    size_t filled_ = 0;
    uint8_t buffer_[4096];  // a multiple of 4, with room for Finish's last bytes
};

// Writes items and keeps the code tree in step with the decoder's.
class ItemWriter {
public:
    explicit ItemWriter(const OutputWriter& out) : bits_(out) {}
    const CodeTree& Tree() const { return tree_; }
    bool ok() const { return bits_.ok(); }

    void Literal(int byte) { Symbol(byte); }
    void Copy(int length, int distance) {
        Symbol(MatchSymbol(length));
        // The prefix of the upper 6 bits, then the lower 6 bits as they are.
        int p = distance - 1;
        int u = p >> POSITION_LOW_BITS;
        int n = POSITION_PREFIXES.length[u];
        bits_.Put((static_cast<uint32_t>(POSITION_PREFIXES.code[u]) << POSITION_LOW_BITS) | (p & 63),
                  n + POSITION_LOW_BITS);
    }
    void Finish() { bits_.Finish(); }

private:
    void Symbol(int s) {
        int length;
        uint32_t code = tree_.CodeAndUpdate(s, &length);
        bits_.Put(code, length);
    }

    BitWriter bits_;
    CodeTree tree_;
};

// Calls the caller's progress function as the position passes each step:
// without one the next step lies beyond every position, so the check costs
// a compare per item and never calls.
class ProgressTicker {
public:
    explicit ProgressTicker(const std::function<void(size_t)>& report)
        : report_(report),
          next_(report ? WindowSource::Start() + uint32_t(PROGRESS_STEP) : UINT32_MAX) {}
    void At(uint32_t pos) {
        if (pos >= next_) Tick(pos);
    }

private:
    void Tick(uint32_t pos) {
        report_(pos - WindowSource::Start());
        next_ = pos + uint32_t(PROGRESS_STEP);
    }
    const std::function<void(size_t)>& report_;
    uint32_t next_;
};

inline int Limit(const WindowSource& src, uint32_t pos) {
    uint32_t left = src.End() - pos;
    return left < static_cast<uint32_t>(MATCH_MAX) ? static_cast<int>(left) : MATCH_MAX;
}

// Bits of a copy at the given code lengths.
inline uint32_t CopyBits(const uint8_t* lengths, int length, int distance) {
    return lengths[MatchSymbol(length)] + static_cast<uint32_t>(PositionBits(distance));
}

// The lazy parse: at each item's start the longest match the hash chains
// find, taken unless literals cost no more for its bytes, or unless a
// literal and then the match one byte on cost fewer bits than this match
// and the rest of that one; priced at the code lengths the tree had at most
// kPriceStep bytes before.
void CompressLazy(WindowSource& src, ItemWriter& w, ProgressTicker& ticker) {
    constexpr int kChain = 256;
    constexpr uint32_t kPriceStep = 4096;
    constexpr int kLazyBelow = 16;
    auto chains = std::make_unique<HashChains>(src, kChain);
    // in(pos): the input byte at a position, as far as the last Reach goes.
    auto in = [&](uint32_t p) { return *src.Input(p); };
    auto find = [&](uint32_t p) {
        int limit = Limit(src, p);
        return limit >= MATCH_MIN ? chains->FindAndInsert(p, limit) : Match{0, 0};
    };
    uint8_t lengths[LEAF_COUNT];
    w.Tree().CodeLengths(lengths);
    uint32_t priced_at = WindowSource::Start();
    uint32_t pos = WindowSource::Start();
    Match m = find(pos);
    while (pos < src.End() && src.Reach(pos) && w.ok()) {
        ticker.At(pos);
        if (pos - priced_at >= kPriceStep) {
            w.Tree().CodeLengths(lengths);
            priced_at = pos;
        }
        if (m.length < MATCH_MIN) {
            w.Literal(in(pos));
            ++pos;
            if (pos < src.End()) m = find(pos);
            continue;
        }
        uint32_t copy = CopyBits(lengths, m.length, m.distance);
        uint32_t literals = 0;
        for (int k = 0; k < m.length && literals <= copy; ++k) literals += lengths[in(pos + k)];
        // A match of kLazyBelow bytes or more is taken as it is: a later one
        // gains little there, and the search one byte on would cost as much
        // as the inserts it saves.
        bool lazy = m.length < kLazyBelow;
        Match next = lazy ? find(pos + 1) : Match{0, 0};
        bool later = false;
        if (next.length > m.length) {
            // Both cover the bytes up to the end of the next match.
            int rest = next.length + 1 - m.length;
            uint32_t tail = 0;
            if (rest >= MATCH_MIN) {
                tail = CopyBits(lengths, rest, next.distance);
            } else {
                for (int k = 0; k < rest; ++k) tail += lengths[in(pos + m.length + k)];
            }
            later = lengths[in(pos)] + CopyBits(lengths, next.length, next.distance) < copy + tail;
        }
        if (later || literals <= copy) {
            w.Literal(in(pos));
            ++pos;
            m = lazy ? next : find(pos);
            continue;
        }
        w.Copy(m.length, m.distance);
        uint32_t end = pos + m.length;
        // The last positions have too few bytes left to begin a match.
        uint32_t last = src.End() - (MATCH_MIN - 1);  // the first with too few
        chains->InsertRange(lazy ? pos + 2 : pos + 1, end < last ? end : last);
        pos = end;
        if (pos < src.End()) m = find(pos);
    }
}

// The optimal parse of a block: the cheapest way, in bits at the code
// lengths the tree has when the block begins, to cover the block with
// literals and matches, found by a forward pass over the positions and
// traced back from the end. The pass looks a margin of bytes past the block
// so that the items near its end are chosen with what follows in view; only
// the items that begin inside the block are written, and the next block
// starts where the last of them ends. Blocks are short against the tree's pace (a
// few hundred symbols move weights of thousands), so prices taken at the
// start of a block are the ones the tree has all through it.
struct ParseSettings {
    int tree_depth;  // binary-tree nodes visited per position
    int block;       // bytes parsed at one set of prices, up to kBlockMax
    int margin;      // bytes looked at past the block, up to kMarginMax
};

class OptimalParser {
public:
    OptimalParser(WindowSource& src, const ParseSettings& settings)
        : src_(src), trees_(src, settings.tree_depth), block_(settings.block),
          margin_(settings.margin) {}
    void Run(ItemWriter& w, ProgressTicker& ticker);

private:
    static constexpr int kBlockMax = 1024;
    static constexpr int kMarginMax = 1024;
    static constexpr int kSpanMax = kBlockMax + kMarginMax;
    void FindMatches(uint32_t pos, int span);
    void Parse(const uint8_t* lengths, const uint8_t* data, int span);
    int Trace(int span);
    void Drop(int count);

    WindowSource& src_;
    BinaryTrees trees_;
    int block_;
    int margin_;
    int found_ = 0;  // positions from the block start whose matches are known
    // Matches of position t: matches_[first_match_[t] .. first_match_[t + 1]).
    uint32_t first_match_[kSpanMax + 1];
    Match matches_[kSpanMax * kMaxMatches];
    uint32_t cost_[kSpanMax + 1];         // bits to reach position t
    uint8_t step_length_[kSpanMax + 1];   // the item that ends at t: 1 for a literal
    uint16_t step_distance_[kSpanMax + 1];
    Match items_[kSpanMax];
};

void OptimalParser::FindMatches(uint32_t pos, int span) {
    uint32_t count = first_match_[found_];
    for (int t = found_; t < span; ++t) {
        first_match_[t] = count;
        int limit = Limit(src_, pos + t);
        if (limit >= MATCH_MIN) count += trees_.FindAndInsert(pos + t, limit, &matches_[count]);
    }
    first_match_[span] = count;
    found_ = span;
}

// Forgets the first `count` positions' matches, keeping the rest in front.
void OptimalParser::Drop(int count) {
    uint32_t from = first_match_[count];
    uint32_t to = first_match_[found_];
    for (uint32_t k = from; k < to; ++k) matches_[k - from] = matches_[k];
    for (int t = count; t <= found_; ++t) first_match_[t - count] = first_match_[t] - from;
    found_ -= count;
}

void OptimalParser::Parse(const uint8_t* lengths, const uint8_t* data, int span) {
    cost_[0] = 0;
    for (int t = 1; t <= span; ++t) cost_[t] = UINT32_MAX;
    for (int t = 0; t < span; ++t) {
        uint32_t here = cost_[t];
        uint32_t lit = here + lengths[data[t]];
        if (lit < cost_[t + 1]) {
            cost_[t + 1] = lit;
            step_length_[t + 1] = 1;
        }
        // Each length goes with the nearest match that reaches it: the
        // position code only grows with the distance.
        int len = MATCH_MIN;
        for (uint32_t k = first_match_[t]; k < first_match_[t + 1]; ++k) {
            const Match& m = matches_[k];
            int last = m.length < span - t ? m.length : span - t;
            uint32_t base = here + static_cast<uint32_t>(PositionBits(m.distance));
            for (; len <= last; ++len) {
                uint32_t c = base + lengths[MatchSymbol(len)];
                if (c < cost_[t + len]) {
                    cost_[t + len] = c;
                    step_length_[t + len] = static_cast<uint8_t>(len);
                    step_distance_[t + len] = static_cast<uint16_t>(m.distance);
                }
            }
        }
    }
}

// Lists the items of the cheapest parse, last first, in items_.
int OptimalParser::Trace(int span) {
    int count = 0;
    for (int t = span; t > 0; t -= step_length_[t]) {
        items_[count++] = {step_length_[t], step_length_[t] == 1 ? 0 : step_distance_[t]};
    }
    return count;
}

void OptimalParser::Run(ItemWriter& w, ProgressTicker& ticker) {
    first_match_[0] = 0;
    uint32_t pos = WindowSource::Start();
    while (pos < src_.End() && src_.Reach(pos) && w.ok()) {
        ticker.At(pos);
        const uint8_t* data = src_.Input(pos);  // data[t]: the byte at pos + t
        uint32_t left = src_.End() - pos;
        bool last_block = left <= static_cast<uint32_t>(block_ + margin_);
        int span = last_block ? static_cast<int>(left) : block_ + margin_;
        FindMatches(pos, span);
        uint8_t lengths[LEAF_COUNT];
        w.Tree().CodeLengths(lengths);
        Parse(lengths, data, span);
        int count = Trace(span);
        int done = 0;
        while (count > 0 && (done < block_ || last_block)) {
            const Match& item = items_[--count];
            if (item.length == 1) {
                w.Literal(data[done]);
            } else {
                w.Copy(item.length, item.distance);
            }
            done += item.length;
        }
        Drop(done);
        pos += done;
    }
}

}  // namespace

bool Compress(size_t size, const InputReader& read, const OutputWriter& write, Level level,
              const std::function<void(size_t)>& progress) {
    if (size == 0 || size > static_cast<size_t>(INT32_MAX)) return true;
    auto src = std::make_unique<WindowSource>(size, read);
    auto w = std::make_unique<ItemWriter>(write);
    ProgressTicker ticker(progress);
    switch (level) {
    case Level::Fast: CompressLazy(*src, *w, ticker); break;
    // Margins as long as the blocks, so that the items at a block's end are
    // chosen with as much ahead in view as those at its start. The best
    // level is this one: what a deeper search, prices refreshed from the
    // parse and every other change tried gained stayed within 0.04%.
    case Level::Default:
    case Level::Best:
        std::make_unique<OptimalParser>(*src, ParseSettings{32, 1024, 1024})->Run(*w, ticker);
        break;
    }
    if (src->failed()) return false;
    w->Finish();
    return w->ok();
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level,
                              const std::function<void(size_t)>& progress) {
    std::vector<uint8_t> out;
    out.reserve(size <= static_cast<size_t>(INT32_MAX) ? size / 2 + 16 : 0);
    size_t taken = 0;
    InputReader read = [&](uint8_t* buffer, size_t count) {
        std::memcpy(buffer, data + taken, count);
        taken += count;
        return count;
    };
    OutputWriter write = [&](const uint8_t* bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return true;
    };
    Compress(size, read, write, level, progress);
    return out;
}

}  // namespace encoder
