// The code pages' tables the POSIX tool carries, made at build time from
// the build machine's iconv (tools/codepage_tables), so that nothing is
// loaded at run time. codepage_posix.cpp reads them; nothing else should.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// A character the page writes as one byte.
struct EncodedCharacter {
    uint32_t code_point;
    uint8_t byte;
};

struct CodePageTable {
    unsigned page;          // its Windows number
    bool present;           // iconv had a converter for it
    uint32_t decode[256];   // each byte read alone; NO_CHARACTER where refused
    const EncodedCharacter* encode; // ascending by code point
    size_t encode_count;
};

extern const CodePageTable CODE_PAGE_TABLES[];
extern const size_t CODE_PAGE_TABLE_COUNT;

}  // namespace sys
