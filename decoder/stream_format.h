// The compressed stream of an entry, shared by its reader (the decoder), its
// writer (the encoder) and the test decoders, so none of them restates it.
//
//   window   4096 bytes, positions taken modulo 4096; before each entry
//            0..4065 hold spaces and writing starts at 4066, so the first
//            30 bytes of an entry fill 4066..4095, which no reset touches
//   items    a symbol of the adaptive code: 0..255 a literal, 256..283 a
//            match of 3..30 bytes, followed by its position code
//   position 8 bits that begin with a prefix code of the upper 6 bits,
//            then 1..6 more bits: the lower 6 bits end the code; the match
//            starts position + 1 bytes back from the write position
//
// Bits are read from each byte's most significant bit on. There is no
// header and no end marker: the entry's unpacked size ends the stream, and
// bits past its stored bytes read as 0. Portable; includes nothing else.
#pragma once

#include <cstdint>

constexpr int WINDOW_SIZE = 4096;
constexpr unsigned WINDOW_MASK = WINDOW_SIZE - 1;
constexpr int MATCH_MIN = 3;
constexpr int MATCH_MAX = 30;
constexpr int MATCH_THRESHOLD = MATCH_MIN - 1;                 // a match is longer than this
constexpr int FIRST_WRITE_POSITION = WINDOW_SIZE - MATCH_MAX;  // 4066

// The code tree: one leaf per literal and per match length, nodes ordered
// by weight with the root last, rebuilt when the root weighs WEIGHT_LIMIT.
constexpr int LITERAL_COUNT = 256;
constexpr int LEAF_COUNT = LITERAL_COUNT + MATCH_MAX - MATCH_THRESHOLD;  // 284
constexpr int NODE_COUNT = 2 * LEAF_COUNT - 1;                          // 567
constexpr int ROOT_NODE = NODE_COUNT - 1;                               // 566
constexpr uint16_t WEIGHT_LIMIT = 0x8000;

constexpr int MatchSymbol(int length) { return length + LITERAL_COUNT - MATCH_MIN; }
constexpr int MatchLength(int symbol) { return symbol - (LITERAL_COUNT - MATCH_MIN); }

// The installer reads an entry's stored bytes and writes its output in
// blocks of this size: part of what a file sees, so the test decoders keep it.
constexpr int STREAM_BUFFER_SIZE = 16384;

// Position codes. Shorter prefixes go to the nearer upper values: 1 value
// with 3 bits, then 3 with 4, 8 with 5, 12 with 6, 24 with 7 and 16 with 8.
// A prefix of L bits covers 2^(8-L) of the 256 values of the first 8 bits.
constexpr int POSITION_PREFIX_MIN = 3;
constexpr int POSITION_PREFIX_MAX = 8;
constexpr int POSITION_LOW_BITS = 6;
constexpr int POSITION_VALUES_PER_PREFIX_LENGTH[POSITION_PREFIX_MAX - POSITION_PREFIX_MIN + 1] = {
    1, 3, 8, 12, 24, 16};

// The reader's view, by the first 8 bits of a code: the upper 6 bits and
// the length of their prefix (the code has prefix length + 6 bits).
struct PositionTables {
    uint8_t high[256];
    uint8_t bits[256];
};

// The writer's view, by the upper 6 bits: the prefix and its length.
struct PositionPrefixes {
    uint8_t code[64];
    uint8_t length[64];
};

constexpr PositionTables MakePositionTables() {
    PositionTables t{};
    int index = 0;
    int high = 0;
    for (int length = POSITION_PREFIX_MIN; length <= POSITION_PREFIX_MAX; ++length) {
        for (int v = 0; v < POSITION_VALUES_PER_PREFIX_LENGTH[length - POSITION_PREFIX_MIN];
             ++v, ++high) {
            for (int r = 0; r < (1 << (8 - length)); ++r, ++index) {
                t.high[index] = static_cast<uint8_t>(high);
                t.bits[index] = static_cast<uint8_t>(length);
            }
        }
    }
    return t;
}

// The prefix of an upper value is the top of the first index that gives it.
constexpr PositionPrefixes MakePositionPrefixes(const PositionTables& t) {
    PositionPrefixes p{};
    for (int index = 255; index >= 0; --index) {
        p.length[t.high[index]] = t.bits[index];
        p.code[t.high[index]] = static_cast<uint8_t>(index >> (8 - t.bits[index]));
    }
    return p;
}

inline constexpr PositionTables POSITION_TABLES = MakePositionTables();
inline constexpr PositionPrefixes POSITION_PREFIXES = MakePositionPrefixes(POSITION_TABLES);

static_assert(POSITION_TABLES.high[0x1F] == 0 && POSITION_TABLES.bits[0x1F] == 3, "");
static_assert(POSITION_TABLES.high[0x2D] == 1 && POSITION_TABLES.bits[0x2D] == 4, "");
static_assert(POSITION_TABLES.high[0x50] == 4 && POSITION_TABLES.bits[0x8F] == 5, "");
static_assert(POSITION_TABLES.high[0x90] == 12 && POSITION_TABLES.high[0xBF] == 23, "");
static_assert(POSITION_TABLES.high[0xC0] == 24 && POSITION_TABLES.high[0xEF] == 47, "");
static_assert(POSITION_TABLES.high[0xF0] == 48 && POSITION_TABLES.high[0xFF] == 63, "");
static_assert(POSITION_TABLES.bits[0xFF] == 8, "");
static_assert(POSITION_PREFIXES.code[0] == 0 && POSITION_PREFIXES.length[0] == 3, "");
static_assert(POSITION_PREFIXES.code[1] == 2 && POSITION_PREFIXES.length[1] == 4, "");
static_assert(POSITION_PREFIXES.code[63] == 0xFF && POSITION_PREFIXES.length[63] == 8, "");
