// POSIX side of the code-page converters: the tables glibc's iconv gave at
// build time (codepage_tables.h), read as iconv would convert one byte or
// one character at a time from its initial state.
#include "system/codepage.h"
#include "system/codepage_tables.h"

#include <algorithm>

namespace sys {
namespace {

// glibc's CP1255 follows the table of 1998, in which 0xCA was unassigned;
// Windows has since read it as U+05BA, HEBREW POINT HOLAM HASER FOR VAV.
// Both directions follow Windows here, whose users see the title.
struct Correction {
    unsigned page;
    unsigned char byte;
    uint32_t code_point;
};
const Correction CORRECTIONS[] = {{1255, 0xCA, 0x05BA}};

const CodePageTable* TableOf(unsigned page) {
    for (size_t i = 0; i < CODE_PAGE_TABLE_COUNT; ++i)
        if (CODE_PAGE_TABLES[i].page == page)
            return CODE_PAGE_TABLES[i].present ? &CODE_PAGE_TABLES[i] : nullptr;
    return nullptr;
}

int EncodedByte(const CodePageTable& table, uint32_t cp) {
    for (const Correction& c : CORRECTIONS)
        if (c.page == table.page && c.code_point == cp) return c.byte;
    const EncodedCharacter* end = table.encode + table.encode_count;
    const EncodedCharacter* found = std::lower_bound(
        table.encode, end, cp,
        [](const EncodedCharacter& e, uint32_t value) { return e.code_point < value; });
    return found != end && found->code_point == cp ? found->byte : -1;
}

}  // namespace

bool SystemDecodeBytes(unsigned page, uint32_t into[256]) {
    const CodePageTable* table = TableOf(page);
    if (!table) return false;
    std::copy(table->decode, table->decode + 256, into);
    for (const Correction& c : CORRECTIONS)
        if (c.page == page) into[c.byte] = c.code_point;
    return true;
}

bool SystemEncodeCharacters(unsigned page, const std::vector<uint32_t>& code_points,
                            std::vector<int>* into) {
    into->clear();
    const CodePageTable* table = TableOf(page);
    if (!table) return false;
    for (uint32_t cp : code_points) into->push_back(EncodedByte(*table, cp));
    return true;
}

}  // namespace sys
