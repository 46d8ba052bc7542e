#include "decoder/decoder.h"

#include "bitstream_writer.h"
#include "decoder/decoder_internal.h"
#include "decoder/stream_format.h"
#include "decoder/streams.h"
#include "encoder/code_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An output file in memory that records every write it is given. Unbuffered,
// so each fwrite of WritePtr arrives as one write. The write numbered
// fail_write (from 1) takes one byte less than it is offered.
struct RecordingOutput {
    Bytes data;
    std::vector<size_t> writes;
    size_t fail_write = 0;
    std::FILE* file = nullptr;

    RecordingOutput() {
        cookie_io_functions_t io{};
        io.write = [](void* cookie, const char* buffer, size_t size) -> ssize_t {
            auto* self = static_cast<RecordingOutput*>(cookie);
            self->writes.push_back(size);
            if (self->writes.size() == self->fail_write)
                size = size > 0 ? size - 1 : 0;
            self->data.insert(self->data.end(), buffer, buffer + size);
            return static_cast<ssize_t>(size);
        };
        file = fopencookie(this, "w", io);
        setvbuf(file, nullptr, _IONBF, 0);
    }
    ~RecordingOutput() { std::fclose(file); }
};

// A real file holding `before` bytes, the entry's stored bytes, then `after`
// bytes, positioned on the first stored byte.
struct EntryFile {
    std::FILE* file;
    long offset;

    EntryFile(const Bytes& stored, size_t before = 7, size_t after = 64) {
        file = std::tmpfile();
        Bytes image(before, 0xA5);
        image.insert(image.end(), stored.begin(), stored.end());
        image.insert(image.end(), after, 0xA5);
        if (!image.empty())
            std::fwrite(image.data(), 1, image.size(), file);
        offset = static_cast<long>(before);
        std::fseek(file, offset, SEEK_SET);
    }
    ~EntryFile() { std::fclose(file); }
    long consumed() const { return std::ftell(file) - offset; }
};

void ResetStreams() {
    ReadPtr(nullptr, 0);
    WritePtr(nullptr, 0, 0);
}

struct Decoded {
    Bytes output;
    int32_t result;         // bytes produced
    uint32_t overrun_bits;  // zero bits taken past the stored bytes
    long consumed;          // input bytes read from the entry's file
};

Decoded Decode(const Bytes& stored, int32_t unpacked_size, uint32_t stored_size) {
    EntryFile in(stored);
    RecordingOutput out;
    ResetEntryStreams();
    DecodeResult r = DecodeEntryStream(in.file, out.file, unpacked_size, stored_size);
    EXPECT_EQ(r.status, DecodeStatus::Done);
    return Decoded{out.data, r.produced, r.overrun_bits, in.consumed()};
}

Decoded Decode(const Bytes& stored, int32_t unpacked_size) {
    return Decode(stored, unpacked_size, static_cast<uint32_t>(stored.size()));
}

Bytes BitBytes(const std::string& bits) {
    BitstreamWriter w;
    w.Bits(bits);
    return w.bytes();
}

// The invariants the update and the rebuild keep between symbols.
::testing::AssertionResult TreeIsWellFormed(const CodeTreeView& t) {
    if (t.weight[NODE_COUNT] != 0xFFFF || t.parent[ROOT_NODE] != 0)
        return ::testing::AssertionFailure() << "sentinel or root parent changed";
    std::vector<int> leaves_of(LEAF_COUNT, 0);
    uint32_t leaf_total = 0;
    for (int n = 0; n < NODE_COUNT; ++n) {
        if (n > 0 && t.weight[n - 1] > t.weight[n])
            return ::testing::AssertionFailure() << "weights fall at node " << n;
        unsigned c = t.child[n];
        if (c >= NODE_COUNT) {
            unsigned symbol = c - NODE_COUNT;
            if (symbol >= LEAF_COUNT || t.parent[c] != n)
                return ::testing::AssertionFailure() << "leaf " << n << " badly linked";
            ++leaves_of[symbol];
            leaf_total += t.weight[n];
        } else if (c + 1 >= static_cast<unsigned>(n) || t.parent[c] != n ||
                   t.parent[c + 1] != n ||
                   t.weight[n] != t.weight[c] + t.weight[c + 1]) {
            return ::testing::AssertionFailure() << "internal node " << n << " inconsistent";
        }
    }
    for (int s = 0; s < LEAF_COUNT; ++s)
        if (leaves_of[s] != 1)
            return ::testing::AssertionFailure() << "symbol " << s << " has " << leaves_of[s]
                                                 << " leaves";
    if (leaf_total != t.weight[ROOT_NODE])
        return ::testing::AssertionFailure() << "root does not weigh its leaves";
    return ::testing::AssertionSuccess();
}

uint16_t LeafWeight(const CodeTreeView& t, int symbol) {
    return t.weight[t.parent[symbol + NODE_COUNT]];
}

// Symbols in the order of their leaves' nodes.
std::vector<int> LeafOrder(const CodeTreeView& t) {
    std::vector<int> order;
    for (int n = 0; n < NODE_COUNT; ++n)
        if (t.child[n] >= NODE_COUNT)
            order.push_back(t.child[n] - NODE_COUNT);
    return order;
}

// ---------------------------------------------------------------- streams

struct ChunkCase {
    uint32_t total;
    std::vector<size_t> chunks;
};

class OutputChunks : public ::testing::TestWithParam<ChunkCase> {};

// Each chunk is written during the call that hands over its last byte, and
// the last one as byte `total` arrives, with no closing call.
TEST_P(OutputChunks, WrittenAsTheirLastByteArrives) {
    const ChunkCase& c = GetParam();
    RecordingOutput out;
    ResetStreams();
    Bytes sent;
    std::vector<size_t> written_after;  // bytes in the file after each call
    for (uint32_t i = 0; i < c.total; ++i) {
        uint8_t b = static_cast<uint8_t>(i * 7 + (i >> 8));
        sent.push_back(b);
        WritePtr(out.file, b, c.total);
        written_after.push_back(out.data.size());
    }
    EXPECT_EQ(out.writes, c.chunks);
    EXPECT_EQ(out.data, sent);
    size_t end = 0;
    for (size_t chunk : c.chunks) {
        end += chunk;
        EXPECT_EQ(written_after[end - 1], end);
        if (end >= 2) {
            EXPECT_EQ(written_after[end - 2], end - chunk);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputChunks,
                         ::testing::Values(ChunkCase{100, {100}}, ChunkCase{16384, {16384}},
                                           ChunkCase{16385, {16384, 1}},
                                           ChunkCase{40000, {16384, 16384, 7232}}),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                             return "Total" + std::to_string(info.param.total);
                         });

struct OverflowCase {
    uint32_t total;
    uint32_t handed;  // bytes handed over, more than total
};

class OutputBeyondTotal : public ::testing::TestWithParam<OverflowCase> {};

// A malformed stream hands over up to 29 bytes past the end; none of them,
// and no later chunk, may reach the file.
TEST_P(OutputBeyondTotal, IsDropped) {
    const OverflowCase& c = GetParam();
    RecordingOutput out;
    ResetStreams();
    for (uint32_t i = 0; i < c.handed; ++i)
        WritePtr(out.file, 'a' + static_cast<int>(i % 26), c.total);
    ASSERT_EQ(out.data.size(), c.total);
    for (uint32_t i = 0; i < c.total; ++i)
        EXPECT_EQ(out.data[i], 'a' + i % 26);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputBeyondTotal,
                         ::testing::Values(OverflowCase{1, 3}, OverflowCase{1, 30},
                                           OverflowCase{2, 31}, OverflowCase{29, 58},
                                           OverflowCase{30, 59}, OverflowCase{16384, 16413},
                                           OverflowCase{16390, 16419}),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) {
                             return "Total" + std::to_string(info.param.total) + "Handed" +
                                    std::to_string(info.param.handed);
                         });

TEST(OutputStream, TotalZeroWritesNothing) {
    RecordingOutput out;
    ResetStreams();
    for (int i = 0; i < 5; ++i)
        WritePtr(out.file, 'x', 0);
    EXPECT_TRUE(out.data.empty());
}

TEST(OutputStream, ResetDiscardsAHeldChunk) {
    RecordingOutput out;
    ResetStreams();
    WritePtr(out.file, 'x', 10);
    WritePtr(nullptr, 0, 0);
    for (int i = 0; i < 10; ++i)
        WritePtr(out.file, 'y', 10);
    EXPECT_EQ(out.data, Bytes(10, 'y'));
}

struct ShortWriteCase {
    uint32_t total;
    size_t fail_write;
    size_t kept;  // bytes of the chunks written before
};

class OutputShortWrite : public ::testing::TestWithParam<ShortWriteCase> {};

// The call that completes the short chunk says so, and so does every call
// after it, writing nothing more, until a reset.
TEST_P(OutputShortWrite, FailsTheStreamUntilAReset) {
    const ShortWriteCase& c = GetParam();
    RecordingOutput out;
    out.fail_write = c.fail_write;
    ResetStreams();
    std::vector<int> taken;
    for (uint32_t i = 0; i < c.total + 100; ++i)
        taken.push_back(WritePtr(out.file, 'z', c.total));
    ASSERT_EQ(out.writes.size(), c.fail_write);
    const size_t failing_call = c.kept + out.writes.back() - 1;
    EXPECT_EQ(out.data, Bytes(failing_call, 'z'));
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], i < failing_call ? 1 : 0) << "call " << i;

    ResetStreams();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WritePtr(out.file, 'y', 3), 1);
    Bytes after_reset(failing_call, 'z');
    after_reset.insert(after_reset.end(), 3, 'y');
    EXPECT_EQ(out.data, after_reset);
}

// A decode whose output fails stops there: no write after the short one,
// and the result says why it stopped.
TEST_P(OutputShortWrite, StopsTheDecodeAtOnce) {
    const ShortWriteCase& c = GetParam();
    StreamBuilder b;
    b.Literal('z');
    while (b.expected().size() < c.total)
        b.Match(MATCH_MAX, 0);
    EntryFile in(b.bytes());
    RecordingOutput out;
    out.fail_write = c.fail_write;
    ResetEntryStreams();
    DecodeResult r = DecodeEntryStream(in.file, out.file, static_cast<int32_t>(c.total),
                                       static_cast<uint32_t>(b.bytes().size()));
    EXPECT_EQ(r.status, DecodeStatus::WriteFailed);
    ASSERT_EQ(out.writes.size(), c.fail_write);
    EXPECT_EQ(out.data, Bytes(c.kept + out.writes.back() - 1, 'z'));

    // The next entry's reset forgets the failure.
    EXPECT_EQ(Decode(BitBytes("00001001"), 1).output, ToBytes("A"));
}

INSTANTIATE_TEST_SUITE_P(Chunks, OutputShortWrite,
                         ::testing::Values(ShortWriteCase{100, 1, 0},
                                           ShortWriteCase{40000, 2, 16384},
                                           ShortWriteCase{40000, 3, 32768}),
                         [](const ::testing::TestParamInfo<ShortWriteCase>& info) {
                             return "Total" + std::to_string(info.param.total) + "Write" +
                                    std::to_string(info.param.fail_write) + "Fails";
                         });

TEST(InputStream, ReadsBlocksOfAtMost16384AndNeverPastTheEntry) {
    Bytes stored(20000);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i ^ (i >> 7));
    EntryFile in(stored);
    ResetStreams();
    uint32_t remaining = 20000;
    for (size_t i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(ReadPtr(in.file, remaining), stored[i]) << "byte " << i;
        --remaining;
        if (i == 0 || i == 16383) {
            EXPECT_EQ(in.consumed(), 16384) << "after byte " << i;
        }
        if (i == 16384) {
            EXPECT_EQ(in.consumed(), 20000);
        }
    }
    EXPECT_EQ(in.consumed(), 20000);
}

// A read that returns nothing delivers the first byte of the block before
// (0 after a reset) and the next call reads again.
TEST(InputStream, FileEndingEarlyRepeatsTheFirstByteOfTheLastBlock) {
    EntryFile in(ToBytes("xyz"), 0, 0);
    ResetStreams();
    std::string got;
    for (uint32_t remaining = 6; remaining > 0; --remaining)
        got += static_cast<char>(ReadPtr(in.file, remaining));
    EXPECT_EQ(got, "xyzxxx");

    EntryFile empty(Bytes(), 0, 0);
    ResetStreams();
    for (uint32_t remaining = 4; remaining > 0; --remaining)
        EXPECT_EQ(ReadPtr(empty.file, remaining), 0);
}

// ---------------------------------------------------------------- code tree

// The fresh tree pairs nodes in index order, so its 284 leaves form a
// complete tree: 2 × 284 − 512 = 56 leaves one level deeper than the rest,
// and those are the first in node order, the symbols 0..55. Reading left to
// right, the 8-bit codes of symbols 56..283 are s − 56 and the 9-bit codes
// of symbols 0..55 continue after them at 2 × 228 = 456: 456 + s.
struct FreshCode {
    int symbol;
    const char* code;
};

class FreshTree : public ::testing::TestWithParam<FreshCode> {};

TEST_P(FreshTree, CodesSymbol) {
    const FreshCode& c = GetParam();
    ResetCodeTree();
    EXPECT_EQ(CodeOfSymbol(InspectCodeTree(), c.symbol), c.code);
    if (c.symbol < 256) {
        Decoded d = Decode(BitBytes(c.code), 1);
        EXPECT_EQ(d.output, Bytes{static_cast<uint8_t>(c.symbol)});
        EXPECT_EQ(d.overrun_bits, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FreshTree,
    ::testing::Values(FreshCode{0, "111001000"}, FreshCode{1, "111001001"},
                      FreshCode{32, "111101000"}, FreshCode{55, "111111111"},
                      FreshCode{56, "00000000"}, FreshCode{57, "00000001"},
                      FreshCode{65, "00001001"}, FreshCode{200, "10010000"},
                      FreshCode{255, "11000111"}, FreshCode{256, "11001000"},
                      FreshCode{257, "11001001"}, FreshCode{283, "11100011"}),
    [](const ::testing::TestParamInfo<FreshCode>& info) {
        return "Symbol" + std::to_string(info.param.symbol);
    });

TEST(FreshTreeShape, NineBitsForSymbolsBelow56AndEightAbove) {
    ResetCodeTree();
    CodeTreeView t = InspectCodeTree();
    EXPECT_TRUE(TreeIsWellFormed(t));
    EXPECT_EQ(t.weight[ROOT_NODE], LEAF_COUNT);
    for (int s = 0; s < LEAF_COUNT; ++s)
        EXPECT_EQ(CodeOfSymbol(t, s).size(), s < 56 ? 9u : 8u) << "symbol " << s;
}

// The first update of a fresh tree moves the leaf past every leaf of weight 1
// to node 283, the highest of them, and symbol 283 takes its old node; no
// node above them passes its neighbour.
TEST(CodeTreeUpdate, ExchangesWithTheHighestNodeOfEqualWeight) {
    ResetCodeTree();
    UpdateCodeTree(65);
    CodeTreeView t = InspectCodeTree();
    EXPECT_TRUE(TreeIsWellFormed(t));
    EXPECT_EQ(t.parent[65 + NODE_COUNT], 283);
    EXPECT_EQ(t.parent[283 + NODE_COUNT], 65);
    EXPECT_EQ(LeafWeight(t, 65), 2);
    EXPECT_EQ(CodeOfSymbol(t, 283), "00001001");
    EXPECT_EQ(CodeOfSymbol(t, 65), "11100011");
    EXPECT_EQ(t.weight[ROOT_NODE], LEAF_COUNT + 1);
}

// ---------------------------------------------------------------- items

struct ItemCase {
    const char* name;
    const char* bits;
    int32_t unpacked_size;
    std::string output;
    int32_t result;
};

class Items : public ::testing::TestWithParam<ItemCase> {};

TEST_P(Items, Decode) {
    const ItemCase& c = GetParam();
    Decoded d = Decode(BitBytes(c.bits), c.unpacked_size);
    EXPECT_EQ(d.output, ToBytes(c.output));
    EXPECT_EQ(d.result, c.result);
}

// Symbol 256 is a match of 3, 283 one of 30; position 0 is "000 000000".
// After the literal 0x41 symbol 283 has the old code of 65 (see above).
INSTANTIATE_TEST_SUITE_P(
    Streams, Items,
    ::testing::Values(
        ItemCase{"FirstMatchCopiesSpaces", "11001000 000 000000", 3, "   ", 3},
        ItemCase{"MatchRepeatsTheLastByte", "00001001  00001001 000 000000", 31,
                 std::string(31, 'A'), 31},
        ItemCase{"FarMatchIntoTheSpaces", "11001000 11111111 011111", 3, "   ", 3},
        ItemCase{"OneByteFromALiteral", "00001001", 1, "A", 1},
        // The match's tail is handed over but never reaches the file.
        ItemCase{"OneByteFromAMatch", "11001000 000 000000", 1, " ", 3},
        ItemCase{"ThirtyOfOneMatch", "00001001  00001001 000 000000", 2, "AA", 31}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return info.param.name; });

struct SizeCase {
    const char* name;
    int32_t unpacked_size;
};

class NothingToDecode : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NothingToDecode, ReadsAndWritesNothing) {
    Decoded d = Decode(BitBytes("00001001 00001001"), GetParam().unpacked_size);
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.output.empty());
    EXPECT_EQ(d.consumed, 0);
    EXPECT_EQ(d.overrun_bits, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NothingToDecode,
                         ::testing::Values(SizeCase{"Zero", 0}, SizeCase{"MinusOne", -1},
                                           SizeCase{"TopBitSet", INT32_MIN}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------- positions

struct PositionCase {
    const char* bits;
    int position;
};

class PositionCodes : public ::testing::TestWithParam<PositionCase> {};

// With unpacked_size 0 the reader is still set on the entry, so the position
// code can be read by itself; the marker after it shows where it ended.
TEST_P(PositionCodes, DecodeAndTakeTheirLength) {
    const PositionCase& c = GetParam();
    std::string bits = c.bits;
    Bytes stored = BitBytes(bits + " 10100101");
    EntryFile in(stored);
    RecordingOutput out;
    ResetStreams();
    DecodeEntryStream(in.file, out.file, 0, static_cast<uint32_t>(stored.size()));
    EXPECT_EQ(DecodeMatchPosition(), c.position);
    EXPECT_EQ(ReadEightBits(), 0xA5);
    std::string compact;
    for (char ch : bits)
        if (ch != ' ')
            compact += ch;
    EXPECT_EQ(PositionCode(c.position), compact);
}

// Upper value u has a prefix of 3 bits (u 0), 4 (1..3), 5 (4..11), 6
// (12..23), 7 (24..47) or 8 bits (48..63); 6 plain bits follow.
INSTANTIATE_TEST_SUITE_P(
    Table, PositionCodes,
    ::testing::Values(PositionCase{"000 000000", 0}, PositionCase{"000 111111", 63},
                      PositionCase{"0010 000000", 64}, PositionCase{"0010 1101 11", 119},
                      PositionCase{"0100 111111", 255}, PositionCase{"01010 000000", 256},
                      PositionCase{"10001 111111", 767}, PositionCase{"100100 000000", 768},
                      PositionCase{"101111 111111", 1535},
                      PositionCase{"1100000 000000", 1536},
                      PositionCase{"1110111 111111", 3071},
                      PositionCase{"11110000 000000", 3072},
                      PositionCase{"11111111 111111", 4095}),
    [](const ::testing::TestParamInfo<PositionCase>& info) {
        return "Position" + std::to_string(info.param.position);
    });

// A window of known bytes, then matches at every kind of distance: each
// copies from position + 1 back, overlapping what it writes or not, with
// source or target running across the window's end as the rounds move the
// write position all round the window; and the item after each match
// decodes only if the position code took its exact length.
TEST(Matches, CopyFromTheirDistance) {
    std::mt19937 random(7);
    StreamBuilder b;
    for (int i = 0; i < 5000; ++i)
        b.Literal(static_cast<uint8_t>(random()));
    const int positions[] = {0, 1, 2, 3, 5, 6, 7, 8, 63, 64, 119, 255, 256, 767, 768,
                             1535, 1536, 3071, 3072, 4000, 4080, 4094, 4095};
    for (int round = 0; round < 12; ++round) {
        for (int position : positions) {
            for (int length : {3, 4, 7, 8, 9, 16, 17, 29, 30}) {
                b.Match(length, position);
                b.Literal(static_cast<uint8_t>(random()));
            }
        }
    }
    Decoded d = Decode(b.bytes(), static_cast<int32_t>(b.expected().size()));
    EXPECT_EQ(d.output, b.expected());
    EXPECT_EQ(d.overrun_bits, 0u);
}

// ---------------------------------------------------------------- rebuild

// Zero bytes as literals, built once: enough for three rebuilds, and a
// stream that ends just after the first.
StreamBuilder ZeroLiterals(int count) {
    StreamBuilder b;
    for (int i = 0; i < count; ++i)
        b.Literal(0);
    return b;
}

const StreamBuilder& Zeros() {
    static const StreamBuilder b = ZeroLiterals(64970);
    return b;
}

const StreamBuilder& ZerosToFirstRebuild() {
    static const StreamBuilder b = ZeroLiterals(32485);
    return b;
}

struct RebuildCase {
    int32_t symbols;
    uint16_t root;
    uint16_t zero_leaf;
};

class RebuildPoint : public ::testing::TestWithParam<RebuildCase> {};

// The root weighs 284 plus one per symbol, so it reaches 0x8000 after 32484
// symbols and the update for the 32485th starts with the rebuild: symbol 0
// weighs (32485 + 1) / 2 + 1, the rest 1, the root 16244 + 283. From there
// it climbs back to 0x8000 in 16241 symbols, so the next rebuild comes with
// symbol 48727, then 64969.
TEST_P(RebuildPoint, ComesWhenTheRootReachesTheLimit) {
    const RebuildCase& c = GetParam();
    Decoded d = Decode(Zeros().bytes(), c.symbols);
    ASSERT_EQ(d.output, Bytes(c.symbols, 0));
    CodeTreeView t = InspectCodeTree();
    EXPECT_TRUE(TreeIsWellFormed(t));
    EXPECT_EQ(t.weight[ROOT_NODE], c.root);
    EXPECT_EQ(LeafWeight(t, 0), c.zero_leaf);
}

INSTANTIATE_TEST_SUITE_P(
    Points, RebuildPoint,
    ::testing::Values(RebuildCase{32484, 0x8000, 32485}, RebuildCase{32485, 16527, 16244},
                      RebuildCase{48726, 0x8000, 32485}, RebuildCase{48727, 16527, 16244},
                      RebuildCase{64968, 0x8000, 32485}, RebuildCase{64969, 16527, 16244}),
    [](const ::testing::TestParamInfo<RebuildCase>& info) {
        return "After" + std::to_string(info.param.symbols) + "Symbols";
    });

// After the first rebuild of the zeros: the first update had put symbol 283
// at node 0, so the 283 leaves of weight 1 are gathered in the order 283, 1,
// 2, ..., 282 and joined pairwise as in the fresh tree, and that subtree
// (weight 283) pairs with symbol 0 (16243) at the root. Symbol 0 is "1"; in
// the subtree the first 2 × 283 − 512 = 54 leaves (283, 1..53) lie one level
// deeper, their codes following the 229 others' 0..228 at 458.
struct RebuiltCode {
    int symbol;
    const char* code;
};

class AfterFirstRebuild : public ::testing::TestWithParam<RebuiltCode> {};

// A match symbol is followed by position 0: it repeats the last zero.
TEST_P(AfterFirstRebuild, CodesSymbol) {
    const RebuiltCode& c = GetParam();
    StreamBuilder stream = ZerosToFirstRebuild();
    stream.writer().Bits(c.code);
    int32_t produced = 1;
    if (c.symbol >= 256) {
        stream.writer().Bits("000 000000");
        produced = MatchLength(c.symbol);
    }
    Decoded d = Decode(stream.bytes(), 32485 + produced);
    EXPECT_EQ(d.result, 32485 + produced);
    ASSERT_EQ(d.output.size(), 32485u + produced);
    EXPECT_EQ(d.output.back(), c.symbol < 256 ? c.symbol : 0);
    EXPECT_EQ(d.overrun_bits, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AfterFirstRebuild,
    ::testing::Values(RebuiltCode{0, "1"}, RebuiltCode{54, "0 00000000"},
                      RebuiltCode{100, "0 00101110"}, RebuiltCode{255, "0 11001001"},
                      RebuiltCode{282, "0 11100100"}, RebuiltCode{283, "0 111001010"},
                      RebuiltCode{1, "0 111001011"}, RebuiltCode{53, "0 111111111"}),
    [](const ::testing::TestParamInfo<RebuiltCode>& info) {
        return "Symbol" + std::to_string(info.param.symbol);
    });

TEST(AfterFirstRebuildShape, CodeLengths) {
    ASSERT_EQ(Decode(Zeros().bytes(), 32485).output.size(), 32485u);
    CodeTreeView t = InspectCodeTree();
    EXPECT_EQ(CodeOfSymbol(t, 0), "1");
    for (int s = 1; s < LEAF_COUNT; ++s)
        EXPECT_EQ(CodeOfSymbol(t, s).size(), s <= 53 || s == 283 ? 10u : 9u) << "symbol " << s;
}

// Updates with a skewed mix of symbols through many rebuilds; each rebuild
// keeps the leaves in their order, halves their weights rounding up and
// leaves a well-formed tree, and so does every update.
TEST(CodeTreeRebuild, HalvesLeavesInTheirOrder) {
    std::mt19937 random(13);
    std::geometric_distribution<int> skew(0.05);
    ResetCodeTree();
    CodeTreeView t = InspectCodeTree();
    int rebuilds = 0;
    for (int i = 0; i < 200000; ++i) {
        if (t.weight[ROOT_NODE] == WEIGHT_LIMIT) {
            std::vector<int> order = LeafOrder(t);
            std::vector<uint16_t> before(LEAF_COUNT);
            for (int s = 0; s < LEAF_COUNT; ++s)
                before[s] = LeafWeight(t, s);
            RebuildCodeTree();
            ++rebuilds;
            ASSERT_TRUE(TreeIsWellFormed(t));
            EXPECT_EQ(LeafOrder(t), order);
            for (int s = 0; s < LEAF_COUNT; ++s)
                ASSERT_EQ(LeafWeight(t, s), (before[s] + 1) / 2) << "symbol " << s;
        }
        UpdateCodeTree((skew(random) * 37 + 11) % LEAF_COUNT);
        if (i % 211 == 0) {
            ASSERT_TRUE(TreeIsWellFormed(t)) << "after update " << i;
        }
    }
    EXPECT_GE(rebuilds, 8);
}

// The same symbols through the encoder's tree, whose update and rebuild are
// the plain ones (a rebuild as an insertion of each joined node above every
// node of its weight or less): both trees must agree node for node after
// every rebuild, the decoder's merge included.
::testing::AssertionResult SameTree(const CodeTreeView& t, const encoder::CodeTree& plain) {
    for (int n = 0; n < NODE_COUNT; ++n)
        if (t.weight[n] != plain.Weight(n) || t.child[n] != plain.Child(n))
            return ::testing::AssertionFailure() << "node " << n << " differs";
    for (int i = 0; i < NODE_COUNT + LEAF_COUNT; ++i)
        if (t.parent[i] != plain.Parent(i))
            return ::testing::AssertionFailure() << "parent " << i << " differs";
    return ::testing::AssertionSuccess();
}

TEST(CodeTreeRebuild, OrdersNodesAsPlainInsertionDoes) {
    std::mt19937 random(17);
    ResetCodeTree();
    CodeTreeView t = InspectCodeTree();
    encoder::CodeTree plain;
    for (int round = 0; round < 300; ++round) {
        // Skews that range from one symbol taking nearly all to near-uniform.
        std::geometric_distribution<int> skew(0.01 + 0.003 * (round % 100));
        int updates = 50 + static_cast<int>(random() % 3000);
        for (int i = 0; i < updates; ++i) {
            int symbol = skew(random) % LEAF_COUNT;
            UpdateCodeTree(symbol);
            plain.Update(symbol);
        }
        RebuildCodeTree();
        plain.Rebuild();
        ASSERT_TRUE(SameTree(t, plain)) << round;
        ASSERT_TRUE(TreeIsWellFormed(t)) << round;
    }
}

// A long stream of skewed literals and matches crossing several rebuilds.
// Its symbol codes come from the decoder's own tree, so this shows the walk,
// the update and the rebuild working together over many rebuilds; their
// exact outcome is pinned by the tests above.
TEST(LongStream, DecodesAcrossRebuilds) {
    std::mt19937 random(11);
    std::geometric_distribution<int> skew(0.08);
    StreamBuilder b;
    int rebuilds = 0;
    while (b.symbol_count() < 150000) {
        CodeTreeView t = InspectCodeTree();
        if (t.weight[ROOT_NODE] == WEIGHT_LIMIT)
            ++rebuilds;
        if (b.symbol_count() % 1013 == 0) {
            ASSERT_TRUE(TreeIsWellFormed(t));
        }
        if (b.expected().size() > 40 && random() % 3 == 0) {
            int length = 3 + skew(random) % 28;
            int position = static_cast<int>(skew(random) * 7 % 4096);
            if (b.expected().size() < 4096)
                position %= static_cast<int>(b.expected().size());
            b.Match(length, position);
        } else {
            b.Literal(static_cast<uint8_t>('a' + skew(random) % 200));
        }
    }
    EXPECT_GE(rebuilds, 4);
    Decoded d = Decode(b.bytes(), static_cast<int32_t>(b.expected().size()));
    ASSERT_EQ(d.output.size(), b.expected().size());
    for (size_t i = 0; i < d.output.size(); ++i)
        ASSERT_EQ(d.output[i], b.expected()[i]) << "first difference at offset " << i;
    EXPECT_EQ(d.consumed, static_cast<long>(b.bytes().size()));
    EXPECT_EQ(d.overrun_bits, 0u);
}

// ---------------------------------------------------------------- input

struct InputCase {
    const char* name;
    size_t items;          // random literals in the stream
    size_t extra_stored;   // stored bytes after those the items need
    int32_t unpacked_extra;  // bytes asked beyond the items' output
    long consumed;         // input bytes read; -1: all stored bytes
    bool overrun;
};

class InputPosition : public ::testing::TestWithParam<InputCase> {};

// The file behind the entry holds 0xA5 bytes: were they read, the output
// would not be the one the zero bits give.
TEST_P(InputPosition, NeverPassesTheStoredBytes) {
    const InputCase& c = GetParam();
    std::mt19937 random(3);
    StreamBuilder b;
    for (size_t i = 0; i < c.items; ++i)
        b.Literal(static_cast<uint8_t>(random()));
    Bytes stored = b.bytes();
    stored.resize(stored.size() + c.extra_stored, 0);
    int32_t unpacked = static_cast<int32_t>(b.expected().size()) + c.unpacked_extra;

    Decoded exact = Decode(stored, unpacked);
    uint32_t overrun = exact.overrun_bits;
    long all = static_cast<long>(stored.size());
    EXPECT_EQ(exact.consumed, c.consumed < 0 ? all : c.consumed);
    EXPECT_LE(exact.consumed, all);
    EXPECT_EQ(overrun != 0, c.overrun);
    ASSERT_GE(exact.output.size(), b.expected().size());
    EXPECT_TRUE(std::equal(b.expected().begin(), b.expected().end(), exact.output.begin()));

    // The same stream with its zero bits stored explicitly decodes alike.
    Bytes padded = stored;
    padded.resize(stored.size() + 64, 0);
    Decoded explicit_zeros = Decode(padded, unpacked);
    EXPECT_EQ(exact.output, explicit_zeros.output);
    EXPECT_EQ(explicit_zeros.overrun_bits, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, InputPosition,
    ::testing::Values(InputCase{"EndsInLastByte", 100, 0, 0, -1, false},
                      InputCase{"SpareBytesInOneBlock", 100, 500, 0, -1, false},
                      InputCase{"EndsInLastByteOfTwoBlocks", 18000, 0, 0, -1, false},
                      InputCase{"SpareSecondBlockUnread", 100, 20000, 0, 16384, false},
                      InputCase{"RunsOut", 100, 0, 10, -1, true},
                      InputCase{"RunsOutAfterTwoBlocks", 18000, 0, 10, -1, true}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

// Stored bytes the stream's own reader has taken after each item: it holds
// at most 16 bits and takes a byte whenever 8 or fewer are left before a
// read.
std::vector<size_t> BytesTakenPerItem(const StreamBuilder& b) {
    std::vector<size_t> taken_after;
    size_t taken = 0;
    size_t consumed = 0;
    size_t read = 0;
    for (const StreamBuilder::ItemEnd& end : b.item_ends()) {
        for (; read < end.reads; ++read) {
            while (8 * taken - consumed <= 8)
                ++taken;
            consumed += b.reads()[read];
        }
        taken_after.push_back(taken);
    }
    return taken_after;
}

// Entries that end on either side of the first block's end: the second
// block is read exactly when the stream's reader would have taken its first
// byte, even where the bits it then held would have done.
TEST(InputPosition, NextBlockReadOnlyWhenTheReaderTakesItsFirstByte) {
    std::mt19937 random(23);
    StreamBuilder b;
    while (b.bytes().size() < 16384 + 200) {
        if (b.expected().size() > 8 && random() % 3 == 0)
            b.Match(3 + static_cast<int>(random() % 28), static_cast<int>(random() % 4096));
        else
            b.Literal(static_cast<uint8_t>(random() % 64));
    }
    const long stored = static_cast<long>(b.bytes().size());
    std::vector<size_t> taken_after = BytesTakenPerItem(b);
    int before_boundary = 0;
    int after_boundary = 0;
    for (size_t item = 0; item < taken_after.size(); ++item) {
        const StreamBuilder::ItemEnd& end = b.item_ends()[item];
        size_t taken = taken_after[item];
        if (taken + 8 < 16384 || taken > 16384 + 8)
            continue;
        Decoded d = Decode(b.bytes(), static_cast<int32_t>(end.output));
        ASSERT_TRUE(std::equal(d.output.begin(), d.output.end(), b.expected().begin()));
        EXPECT_EQ(d.consumed, taken > 16384 ? stored : 16384) << "taken " << taken;
        ++(taken > 16384 ? after_boundary : before_boundary);
    }
    EXPECT_GT(before_boundary, 3);
    EXPECT_GT(after_boundary, 3);
}

struct OverrunCase {
    const char* name;
    const char* bits;
    uint32_t stored_size;
    int32_t unpacked_size;
    std::string output;
    uint32_t overrun_bits;
};

class ZeroBitsAfterTheEnd : public ::testing::TestWithParam<OverrunCase> {};

// The all-zero path of the tree leads to symbol 56 ('8') in the fresh tree
// and after the first updates here.
TEST_P(ZeroBitsAfterTheEnd, AreCounted) {
    const OverrunCase& c = GetParam();
    Bytes stored = BitBytes(c.bits);
    Decoded d = Decode(stored, c.unpacked_size, c.stored_size);
    EXPECT_EQ(d.output, ToBytes(c.output));
    EXPECT_EQ(d.overrun_bits, c.overrun_bits);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ZeroBitsAfterTheEnd,
    ::testing::Values(OverrunCase{"NothingStored", "", 0, 1, "8", 8},
                      OverrunCase{"OneLiteralFillsTheEntry", "00001001", 1, 1, "A", 0},
                      OverrunCase{"SecondLiteralFromZeroBits", "00001001", 1, 2, "A8", 8},
                      OverrunCase{"NineBitLiteralInTwoBytes", "111001000", 2, 1, std::string(1, '\0'), 0},
                      OverrunCase{"NineBitLiteralThenOneBitPast", "111001000", 2, 2,
                                  std::string(1, '\0') + "8", 1},
                      OverrunCase{"BytesPastTheStoredSizeUnread", "00001001 00001001", 1, 2, "A8", 8}),
    [](const ::testing::TestParamInfo<OverrunCase>& info) { return std::string(info.param.name); });

}  // namespace
