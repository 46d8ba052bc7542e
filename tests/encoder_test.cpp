// The encoder against the decoder: every level must give a stream that the
// decoder turns back into the input, byte for byte, without reading past
// the stored bytes. And the encoder's copy of the code tree must keep the
// decoder's invariants through updates and rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/stream_format.h"
#include "encoder/code_tree.h"
#include "encoder/encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using encoder::Level;

// Deterministic bytes for the cases: xorshift32.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    uint32_t state_;
};

Bytes Noise(size_t size, uint32_t seed) {
    Random r(seed);
    Bytes b(size);
    for (auto& v : b) v = static_cast<uint8_t>(r.Next() >> 24);
    return b;
}

Bytes Repeated(size_t size, uint8_t byte) { return Bytes(size, byte); }

// `period` random bytes over and over.
Bytes Periodic(size_t size, int period, uint32_t seed) {
    Bytes unit = Noise(period, seed);
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = unit[i % period];
    return b;
}

// Words of a small vocabulary, separated by spaces and line breaks: many
// matches of all lengths and distances, and enough symbols to rebuild the
// tree several times.
Bytes Text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {
        "the", "screen", "saver", "window", "install", "package", "entry", "of",
        "and", "a", "to", "compressed", "directory", "file", "size", "bytes",
        "Windows", "display", "title", "system", "data", "number", "extract", "in",
    };
    Random r(seed);
    Bytes b;
    while (b.size() < size) {
        const char* w = kWords[r.Next() % (sizeof kWords / sizeof kWords[0])];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        b.push_back(r.Next() % 11 == 0 ? '\n' : ' ');
    }
    b.resize(size);
    return b;
}

// Rows of `row` bytes, as a picture's: a run of one colour broken by a few
// other bytes at the same places in every row, so that the same 30 bytes
// recur all along each run and the row above holds the longest match.
Bytes Rows(size_t size, size_t row) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        size_t x = i % row % 701;
        b[i] = x < 3 ? static_cast<uint8_t>(0x38 + x) : 0xDA;
    }
    return b;
}

// Spaces first, as the window starts, then text: matches that begin in the
// window's initial spaces and run on into the input.
Bytes SpacesThenText(size_t spaces, size_t size) {
    Bytes b = Text(size, 7);
    for (size_t i = 0; i < spaces && i < size; ++i) b[i] = ' ';
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string LevelName(Level level) {
    switch (level) {
    case Level::Fast: return "Fast";
    case Level::Default: return "Default";
    case Level::Best: return "Best";
    }
    return "?";
}

struct Decoded {
    Bytes bytes;
    long input_position;  // where the decoder left the stored bytes' file
    uint32_t overrun_bits;
};

Bytes ReadAll(std::FILE* f) {
    Bytes b;
    std::rewind(f);
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    return b;
}

Decoded Decode(const Bytes& stream, size_t size) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    Decoded d = {{}, -1, 0};
    if (!in || !out) {
        ADD_FAILURE() << "no temporary files";
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        return d;
    }
    if (!stream.empty()) std::fwrite(stream.data(), 1, stream.size(), in);
    std::rewind(in);
    ResetEntryStreams();
    DecodeResult r =
        DecodeEntryStream(in, out, static_cast<int32_t>(size), static_cast<uint32_t>(stream.size()));
    EXPECT_EQ(r.status, DecodeStatus::Done);
    d.input_position = std::ftell(in);
    d.overrun_bits = r.overrun_bits;
    std::fflush(out);
    d.bytes = ReadAll(out);
    std::fclose(in);
    std::fclose(out);
    return d;
}

// The window slots 4066..4095 keep what the previous entry left there. Fill
// them with bytes no case starts with, so a stream that copies from them
// before writing them decodes wrongly.
void LeaveJunkInWindow() {
    Bytes junk(30, 0xC3);
    Decode(encoder::Compress(junk.data(), junk.size(), Level::Fast), junk.size());
}

// Compresses and decodes `input`; reports the first differing offset.
void ExpectRoundTrip(const Bytes& input, Level level) {
    Bytes stream = encoder::Compress(input.data(), input.size(), level);
    if (input.empty()) {
        EXPECT_TRUE(stream.empty());
    }
    LeaveJunkInWindow();
    Decoded d = Decode(stream, input.size());
    ASSERT_EQ(d.bytes.size(), input.size()) << "decoded size";
    for (size_t i = 0; i < input.size(); ++i) {
        if (d.bytes[i] != input[i]) {
            FAIL() << "first difference at offset " << i << " of " << input.size() << ": 0x"
                   << std::hex << int(d.bytes[i]) << " for 0x" << int(input[i]) << std::dec
                   << " (" << LevelName(level) << ", " << stream.size() << " stored bytes)";
        }
    }
    EXPECT_LE(d.input_position, static_cast<long>(stream.size())) << "read past the stored bytes";
    EXPECT_EQ(d.overrun_bits, 0u) << "the stream ran out before the output was complete";
}

struct Case {
    const char* name;
    Bytes (*make)();
};

const Case kCases[] = {
    {"Empty", [] { return Bytes(); }},
    {"OneByte", [] { return Bytes{0x41}; }},
    {"OneSpace", [] { return Bytes{0x20}; }},
    {"TwoBytes", [] { return Bytes{0x41, 0x41}; }},
    {"ThreeSpaces", [] { return Repeated(3, ' '); }},
    {"ThirtyOneBytesRepeated", [] { return Repeated(31, 0x41); }},
    {"OneByteRepeated", [] { return Repeated(100000, 0xAB); }},
    {"ZeroRepeated", [] { return Repeated(70000, 0x00); }},
    {"SpacesOnly", [] { return Repeated(9000, ' '); }},
    {"SpacesThenText", [] { return SpacesThenText(4066, 20000); }},
    {"FewSpacesThenText", [] { return SpacesThenText(29, 5000); }},
    {"SpacesPastTheWindowThenText", [] { return SpacesThenText(4100, 20000); }},
    {"SpaceRunsInNoise", [] { return Concat(Concat(Repeated(40, ' '), Noise(60, 3)), Repeated(4200, ' ')); }},
    // Incompressible: literals only, so the tree rebuilds every 16384 or so
    // symbols once the first 32485 are past.
    {"Noise", [] { return Noise(300000, 11); }},
    {"Text", [] { return Text(400000, 5); }},
    {"TextThenNoiseThenText", [] { return Concat(Concat(Text(50000, 1), Noise(50000, 2)), Text(50000, 3)); }},
    {"Text4095", [] { return Text(4095, 9); }},
    {"Text4096", [] { return Text(4096, 9); }},
    {"Text4097", [] { return Text(4097, 9); }},
    {"Noise4095", [] { return Noise(4095, 9); }},
    {"Noise4096", [] { return Noise(4096, 9); }},
    {"Noise4097", [] { return Noise(4097, 9); }},
    {"Spaces4095", [] { return Repeated(4095, ' '); }},
    {"Spaces4096", [] { return Repeated(4096, ' '); }},
    {"Spaces4097", [] { return Repeated(4097, ' '); }},
    // A block repeated at exactly the window's reach and one byte beyond.
    {"RepeatAt4096", [] { Bytes a = Noise(4096, 4); return Concat(a, a); }},
    {"RepeatAt4097", [] { Bytes a = Noise(4097, 4); return Concat(a, a); }},
    // The row above within the window's reach, at its very edge and one
    // byte beyond.
    {"Rows1536", [] { return Rows(20000, 1536); }},
    {"Rows4096", [] { return Rows(14000, 4096); }},
    {"Rows4097", [] { return Rows(14000, 4097); }},
    // The input is read a MiB at a time: matches across the seams, the
    // window kept over them.
    {"TextPastTheInputBuffer", [] { return Text(3 << 20, 6); }},
    {"RepeatAcrossTheInputBuffer", [] {
         Bytes block = Noise(4000, 9);
         return Concat(Concat(Noise((1 << 20) - 3000, 8), block), block);
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<std::tuple<Case, Level>> {};

TEST_P(RoundTripTest, DecodesToTheInput) {
    ExpectRoundTrip(std::get<0>(GetParam()).make(), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RoundTripTest,
    ::testing::Combine(::testing::ValuesIn(kCases),
                       ::testing::Values(Level::Fast, Level::Default, Level::Best)),
    [](const ::testing::TestParamInfo<RoundTripTest::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + LevelName(std::get<1>(info.param));
    });

// Periods 1 to 31: the period just longer than the longest match, and the
// overlapping copies of the short ones.
class PeriodTest : public ::testing::TestWithParam<std::tuple<int, Level>> {};

TEST_P(PeriodTest, DecodesToTheInput) {
    int period = std::get<0>(GetParam());
    ExpectRoundTrip(Periodic(20000, period, 100 + period), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Periods, PeriodTest,
    ::testing::Combine(::testing::Range(1, 32),
                       ::testing::Values(Level::Fast, Level::Default, Level::Best)),
    [](const ::testing::TestParamInfo<PeriodTest::ParamType>& info) {
        return "Period" + std::to_string(std::get<0>(info.param)) + "_" +
               LevelName(std::get<1>(info.param));
    });

// Every short size, where the end of the input cuts the longest match short
// at each position.
class ShortInputTest : public ::testing::TestWithParam<Level> {};

TEST_P(ShortInputTest, EverySizeUpTo300DecodesToTheInput) {
    for (size_t size = 0; size <= 300; ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        ExpectRoundTrip(Text(size, 50), GetParam());
        ExpectRoundTrip(Periodic(size, 7, 51), GetParam());
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ShortInputTest,
                         ::testing::Values(Level::Fast, Level::Default, Level::Best),
                         [](const ::testing::TestParamInfo<Level>& info) { return LevelName(info.param); });

// The benchmark corpus, when bench/fetch-corpus has fetched it.
const char* const kCorpus[] = {
    "notepad.exe", "winmm.dll", "zlib1.dll", "testyuv.bmp",
    "controllermap.bmp", "Front_Right.wav", "GPL-3",
};

bool ReadFile(const std::string& path, Bytes* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    *out = ReadAll(f);
    std::fclose(f);
    return true;
}

class CorpusTest : public ::testing::TestWithParam<std::tuple<const char*, Level>> {};

TEST_P(CorpusTest, DecodesToTheInput) {
    const char* root = std::getenv("VORELTA_SOURCE_DIR");
    std::string path = std::string(root ? root : ".") + "/build/corpus/" + std::get<0>(GetParam());
    Bytes input;
    if (!ReadFile(path, &input)) GTEST_SKIP() << path << " not fetched (bench/fetch-corpus)";
    ExpectRoundTrip(input, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusTest,
    ::testing::Combine(::testing::ValuesIn(kCorpus),
                       ::testing::Values(Level::Fast, Level::Default, Level::Best)),
    [](const ::testing::TestParamInfo<CorpusTest::ParamType>& info) {
        std::string name;
        for (const char* c = std::get<0>(info.param); *c; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name + "_" + LevelName(std::get<1>(info.param));
    });

TEST(EncoderTest, SameInputGivesTheSameBytes) {
    Bytes input = Concat(Text(60000, 21), Noise(20000, 22));
    for (Level level : {Level::Fast, Level::Default, Level::Best}) {
        EXPECT_EQ(encoder::Compress(input.data(), input.size(), level),
                  encoder::Compress(input.data(), input.size(), level))
            << LevelName(level);
    }
}

// The stream read and written piece by piece is the one made in memory;
// an input cut short or an output that refuses fails it.
TEST(EncoderTest, StreamingGivesTheSameBytesAndFailsWithItsInputOrOutput) {
    Bytes input = Concat(Text(1500000, 41), Noise(300000, 42));
    for (Level level : {Level::Fast, Level::Default}) {
        SCOPED_TRACE(LevelName(level));
        struct {
            size_t input_gives;   // bytes the input gives before it fails
            size_t output_takes;  // bytes the output takes before it refuses
            bool whole;
        } cases[] = {{input.size(), SIZE_MAX, true},
                     {input.size() - 1, SIZE_MAX, false},
                     {700000, SIZE_MAX, false},
                     {input.size(), 10000, false}};
        for (const auto& c : cases) {
            size_t taken = 0;
            Bytes out;
            encoder::InputReader read = [&](uint8_t* buffer, size_t size) {
                size_t n = std::min(size, c.input_gives - taken);
                std::copy(input.begin() + taken, input.begin() + taken + n, buffer);
                taken += n;
                return n;
            };
            encoder::OutputWriter write = [&](const uint8_t* bytes, size_t size) {
                if (out.size() + size > c.output_takes) return false;
                out.insert(out.end(), bytes, bytes + size);
                return true;
            };
            EXPECT_EQ(encoder::Compress(input.size(), read, write, level), c.whole)
                << c.input_gives << " " << c.output_takes;
            if (c.whole) {
                EXPECT_EQ(out, encoder::Compress(input.data(), input.size(), level));
            }
        }
    }
}

TEST(EncoderTest, BetterLevelsAreNotLarger) {
    Bytes input = Text(100000, 31);
    size_t fast = encoder::Compress(input.data(), input.size(), Level::Fast).size();
    size_t normal = encoder::Compress(input.data(), input.size(), Level::Default).size();
    size_t best = encoder::Compress(input.data(), input.size(), Level::Best).size();
    EXPECT_LT(normal, fast);
    EXPECT_LE(best, normal);
}

// Today's stored sizes of fixed inputs, to the byte: a change in how matches
// are found, priced or coded shows here first, even where every stream
// still decodes. A long run is coded in matches of the longest length, 30;
// text prices positions by all their bits. A size that shrinks for a
// reason is written in anew.
TEST(EncoderTest, StoredSizesOfFixedInputs) {
    const struct {
        const char* name;
        Bytes input;
        size_t fast, normal;
    } cases[] = {
        {"run", Repeated(10000, 'a'), 455, 470},
        {"text", Text(100000, 31), 20198, 18846},
        {"period", Periodic(50000, 100, 7), 2440, 2513},
        {"noise", Noise(4000, 5), 4065, 4065},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoder::Compress(c.input.data(), c.input.size(), Level::Fast).size(), c.fast)
            << c.name;
        EXPECT_EQ(encoder::Compress(c.input.data(), c.input.size(), Level::Default).size(),
                  c.normal)
            << c.name;
    }
}

// --- The code tree ---------------------------------------------------------

using encoder::CodeTree;

// The shape the decoder relies on between updates.
void ExpectInvariants(const CodeTree& t) {
    ASSERT_EQ(t.Weight(NODE_COUNT), 0xFFFF) << "sentinel";
    ASSERT_EQ(t.Parent(ROOT_NODE), 0) << "root's parent";
    uint32_t leaf_sum = 0;
    int leaves = 0;
    for (int n = 0; n < NODE_COUNT; ++n) {
        if (n + 1 < NODE_COUNT) {
            ASSERT_LE(t.Weight(n), t.Weight(n + 1)) << "order at node " << n;
        }
        int c = t.Child(n);
        if (c >= NODE_COUNT) {
            ++leaves;
            leaf_sum += t.Weight(n);
            ASSERT_EQ(t.Parent(c), n) << "leaf of symbol " << c - NODE_COUNT;
        } else {
            ASSERT_EQ(t.Weight(n), t.Weight(c) + t.Weight(c + 1)) << "sum at node " << n;
            ASSERT_EQ(t.Parent(c), n);
            ASSERT_EQ(t.Parent(c + 1), n);
        }
    }
    ASSERT_EQ(leaves, LEAF_COUNT);
    ASSERT_EQ(t.RootWeight(), leaf_sum);
}

// Decodes one symbol by walking down from the root with `code`.
int WalkDown(const CodeTree& t, uint32_t code, int length) {
    int n = t.Child(ROOT_NODE);
    for (int i = length - 1; i >= 0 && n < NODE_COUNT; --i) n = t.Child(n + ((code >> i) & 1));
    return n >= NODE_COUNT ? n - NODE_COUNT : -1;
}

void ExpectCodesDecode(const CodeTree& t) {
    uint8_t lengths[LEAF_COUNT];
    t.CodeLengths(lengths);
    for (int s = 0; s < LEAF_COUNT; ++s) {
        int length;
        uint32_t code = t.Code(s, &length);
        ASSERT_EQ(length, lengths[s]) << "symbol " << s;
        ASSERT_EQ(WalkDown(t, code, length), s) << "symbol " << s;
    }
}

TEST(CodeTreeTest, FreshTreeCodesLowSymbolsWithNineBits) {
    CodeTree t;
    uint8_t lengths[LEAF_COUNT];
    t.CodeLengths(lengths);
    for (int s = 0; s < LEAF_COUNT; ++s) EXPECT_EQ(lengths[s], s < 56 ? 9 : 8) << "symbol " << s;
    EXPECT_EQ(t.RootWeight(), LEAF_COUNT);
    ExpectInvariants(t);
    ExpectCodesDecode(t);
}

// Skewed symbols (a few common, many rare) through several rebuilds.
TEST(CodeTreeTest, UpdatesAndRebuildsKeepTheShape) {
    CodeTree t;
    Random r(77);
    int rebuilds = 0;
    for (int i = 0; i < 150000; ++i) {
        uint32_t v = r.Next();
        int s = (v & 3) ? static_cast<int>(v >> 8) % 12 : static_cast<int>(v >> 8) % LEAF_COUNT;
        bool rebuild = t.RootWeight() == WEIGHT_LIMIT;
        rebuilds += rebuild;
        t.Update(s);
        if (rebuild || i % 9973 == 0) {
            ExpectInvariants(t);
            ExpectCodesDecode(t);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GE(rebuilds, 5);
}

// The writer's one climb against Code then Update, symbol by symbol through
// several rebuilds: the same code, then the same tree node for node.
TEST(CodeTreeTest, CodeAndUpdateIsCodeThenUpdate) {
    CodeTree one;
    CodeTree two;
    Random r(91);
    for (int i = 0; i < 120000; ++i) {
        uint32_t v = r.Next();
        int s = (v & 3) ? static_cast<int>(v >> 8) % 20 : static_cast<int>(v >> 8) % LEAF_COUNT;
        int length_one;
        int length_two;
        uint32_t code_one = one.CodeAndUpdate(s, &length_one);
        uint32_t code_two = two.Code(s, &length_two);
        two.Update(s);
        ASSERT_EQ(length_one, length_two) << "symbol " << i;
        ASSERT_EQ(code_one, code_two) << "symbol " << i;
        for (int n = 0; n < NODE_COUNT; ++n) {
            ASSERT_EQ(one.Weight(n), two.Weight(n)) << "symbol " << i << ", node " << n;
            ASSERT_EQ(one.Child(n), two.Child(n)) << "symbol " << i << ", node " << n;
        }
        for (int n = 0; n < NODE_COUNT + LEAF_COUNT; ++n)
            ASSERT_EQ(one.Parent(n), two.Parent(n)) << "symbol " << i << ", index " << n;
    }
}

TEST(CodeTreeTest, FirstRebuildComesWithThe32485thSymbol) {
    CodeTree t;
    for (int i = 1; i < 32485; ++i) t.Update(i % LEAF_COUNT);
    EXPECT_EQ(t.RootWeight(), WEIGHT_LIMIT);
    t.Update(0);
    EXPECT_LT(t.RootWeight(), WEIGHT_LIMIT / 2 + LEAF_COUNT);
}

}  // namespace
