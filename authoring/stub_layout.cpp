/*
 * Checks that a 32-bit PE stub is laid out so that a package can be written over the data of its
 * "LASTRES" resource and on past the end of the file. CheckStubLayout goes from the headers to the
 * section table to the first entry of each resource level, and each step relies on bounds that the
 * earlier ones have proved. TreeWalk then visits the whole resource tree to show that nothing else
 * lies behind the package's start. The caller gets that start as a file offset, set only on
 * success, or else the reason for the refusal.
 */
#include "authoring/stub_layout.h"

#include "package/format.h"

#include <algorithm>
#include <cstring>
#include <set>

using package::GetU16;
using package::GetU32;

namespace authoring {
namespace {

using package::PE32_MAGIC;
constexpr uint32_t NAME_FLAG = package::RESOURCE_NAME_IS_STRING_FLAG;

std::string Num(uint64_t v) { return std::to_string(v); }

// Reads little-endian numbers from the stub at file offsets. It keeps a reference, so the vector
// has to outlive it. U16 and U32 check nothing themselves: callers first ask Has for the full
// range they will read.
class StubReader {
public:
    explicit StubReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Has(uint64_t at, uint64_t count) const {
        // Subtracts instead of adding, since at + count could wrap around. With 100 bytes, (96, 4)
        // fits and (96, 5) does not; (101, 0) already fails the first test, which also keeps the
        // subtraction from going below zero.
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    uint16_t U16(uint64_t at) const { return GetU16(&bytes_[at]); }
    uint32_t U32(uint64_t at) const { return GetU32(&bytes_[at]); }
    // A resource name: a u16 count of UTF-16 units, then the units.
    bool NameEquals(uint64_t at, const char* ascii) const {
        if (!Has(at, 2)) return false;
        uint16_t count = U16(at);
        std::string text;
        for (uint16_t i = 0; i < count; ++i) {
            // The count comes from the file, so each unit is checked before it is read; a name cut
            // off by the end of the file is simply not equal.
            if (!Has(at + 2 + 2 * uint64_t(i), 2)) return false;
            text += char(U16(at + 2 + 2 * uint64_t(i)));
        }
        return text == ascii;
    }

private:
    const std::vector<uint8_t>& bytes_;
};

// Fields at offsets 12, 16 and 20 of a section header, in that order: the address once loaded,
// then the size and the offset in the file.
struct Section {
    uint32_t virtual_address, raw_size, raw;
};

// Everything the resource tree occupies in the file, so the package's data
// can be shown to come last.
struct TreeWalk {
    TreeWalk(const StubReader& reader, uint64_t raw, uint64_t end, uint32_t va, uint64_t start)
        : in(reader), section_raw(raw), section_end(end), virtual_address(va), package_start(start) {}

    const StubReader& in;
    // section_raw is the file offset that directory and name offsets count from. Addresses of data
    // count from virtual_address instead, and Data converts them.
    uint64_t section_raw, section_end;
    uint32_t virtual_address;
    uint64_t package_start;
    uint64_t last_end = 0;     // end of every structure and data but the package's
    std::set<uint64_t> seen;   // directories already walked, against loops
    std::string error;

    void Cover(uint64_t start, uint64_t count) {
        // The package's own data is told apart by its start and left out. Counted, it would end
        // behind package_start and make CheckStubLayout refuse the stub.
        if (start != package_start) last_end = std::max(last_end, start + count);
    }

    bool Directory(uint64_t at, int depth) {
        // The root is depth 1 and the languages depth 3, so the recursion is bounded. A directory
        // reached a second time is refused even without a loop, as when two entries share it.
        if (depth > 3 || !seen.insert(at).second)
            return Fail(at, "the resource directory (it refers back to itself)");
        if (!in.Has(at, package::RESOURCE_DIRECTORY_SIZE)) return Fail(at, "the resource directory");
        // Named entries are counted at offset 12 and numbered ones at 14; they follow each other
        // in one array, so the sum covers both.
        uint64_t entries = uint64_t(in.U16(at + 12)) + in.U16(at + 14);
        uint64_t first = at + package::RESOURCE_DIRECTORY_SIZE;
        if (!in.Has(first, entries * package::RESOURCE_ENTRY_SIZE))
            return Fail(at, "the resource directory");
        Cover(at, package::RESOURCE_DIRECTORY_SIZE + entries * package::RESOURCE_ENTRY_SIZE);
        for (uint64_t i = 0; i < entries; ++i) {
            uint64_t entry = first + i * package::RESOURCE_ENTRY_SIZE;
            uint32_t name = in.U32(entry), target = in.U32(entry + 4);
            // With the flag set, the other bits are the offset of a name string; without it, the
            // field is a plain id and takes no further room in the file.
            if (name & NAME_FLAG) {
                uint64_t string = section_raw + (name & ~NAME_FLAG);
                if (!in.Has(string, 2)) return Fail(entry, "the resource name");
                Cover(string, 2 + 2 * uint64_t(in.U16(string)));
            }
            uint64_t next = section_raw + (target & ~package::RESOURCE_SUBDIRECTORY_FLAG);
            bool ok = (target & package::RESOURCE_SUBDIRECTORY_FLAG) ? Directory(next, depth + 1)
                                                                      : Data(next);
            if (!ok) return false;
        }
        return true;
    }

    bool Data(uint64_t at) {
        if (!in.Has(at, package::RESOURCE_DATA_ENTRY_SIZE)) return Fail(at, "the resource data entry");
        Cover(at, package::RESOURCE_DATA_ENTRY_SIZE);
        // From a loaded address to a file offset: address 0x5100 in a section loaded at 0x5000 and
        // stored at 0x2000 is offset 0x2100. An address below the section wraps around here, which
        // unsigned arithmetic allows, and the next test refuses it before the result is used.
        uint64_t data = uint64_t(in.U32(at)) - virtual_address + section_raw;
        if (uint64_t(in.U32(at)) < virtual_address || data > section_end)
            return Fail(at, "the resource data entry");
        Cover(data, in.U32(at + 4));
        return true;
    }

    // Returns false so that callers can return it directly; each level of Directory then stops at
    // once and the first error stays.
    bool Fail(uint64_t at, const std::string& what) {
        error = what + " at offset " + Num(at) + " is damaged or lies outside the file";
        return false;
    }
};

}  // namespace

bool CheckStubLayout(const std::vector<uint8_t>& stub, uint32_t* package_start,
                     std::string* error) {
    using namespace package;
    StubReader in(stub);
    // Has comes first, so an empty or very short stub is refused before its first bytes are read.
    if (!in.Has(0, DOS_LFANEW_OFFSET + 4) || stub[0] != 'M' || stub[1] != 'Z') {
        *error = "not an executable (no MZ header)";
        return false;
    }
    uint64_t pe = in.U32(DOS_LFANEW_OFFSET);
    // The signature "PE" and two zero bytes, read as a little-endian number.
    if (!in.Has(pe, PE_SIGNATURE_SIZE + FILE_HEADER_SIZE) || in.U32(pe) != 0x00004550u) {
        *error = "not a PE executable (no PE signature at e_lfanew " + Num(pe) + ")";
        return false;
    }
    uint64_t file_header = pe + PE_SIGNATURE_SIZE;
    unsigned sections = in.U16(file_header + 2);
    unsigned optional_size = in.U16(file_header + 16);
    uint64_t optional = file_header + FILE_HEADER_SIZE;
    if (optional_size != OPTIONAL_HEADER_SIZE || !in.Has(optional, optional_size) ||
        in.U16(optional) != PE32_MAGIC) {
        *error = "the optional header is not the 224-byte one of a 32-bit executable, which "
                 "the installer's locator steps over";
        return false;
    }
    uint64_t table = optional + optional_size;
    if (!in.Has(table, uint64_t(sections) * SECTION_HEADER_SIZE)) {
        *error = "the section table runs past the end of the file";
        return false;
    }
    bool found = false;
    Section rsrc{};
    uint64_t last_raw_end = 0, last_raw_start = 0;
    for (unsigned i = 0; i < sections; ++i) {
        uint64_t at = table + uint64_t(i) * SECTION_HEADER_SIZE;
        Section s{in.U32(at + 12), in.U32(at + 16), in.U32(at + 20)};
        // Six bytes take in the NUL after ".rsrc", so a longer name such as ".rsrc2" does not
        // match. If there are several, the first counts.
        if (!found && std::memcmp(&stub[at], ".rsrc", 6) == 0) {
            found = true;
            rsrc = s;
        }
        // A section without bytes in the file, such as one for zeroed memory, cannot be
        // overwritten, and its offset says nothing about the order.
        if (s.raw_size != 0) {
            // Widened to 64 bits before adding, as two 32-bit values from the file could overflow.
            last_raw_end = std::max(last_raw_end, uint64_t(s.raw) + s.raw_size);
            last_raw_start = std::max(last_raw_start, uint64_t(s.raw));
        }
    }
    if (!found) {
        *error = "no \".rsrc\" section: the installer could not find its package";
        return false;
    }
    uint64_t rsrc_end = uint64_t(rsrc.raw) + rsrc.raw_size;
    // Both the highest start and the highest end have to be those of ".rsrc". With ".rsrc" at
    // 0x1400 to 0x1A00, a section at 0x1A00 raises both; one that starts earlier but ends later
    // shows only in the end.
    if (rsrc.raw_size == 0 || last_raw_start != rsrc.raw || last_raw_end != rsrc_end) {
        *error = "\".rsrc\" is not the last section of the file: the package would overwrite "
                 "the sections after it";
        return false;
    }
    if (stub.size() != rsrc_end) {
        *error = stub.size() > rsrc_end
                     ? Num(stub.size() - rsrc_end) + " bytes follow the last section (an overlay, "
                       "or a package already added); give the bare installer"
                     : "the file ends inside its \".rsrc\" section";
        return false;
    }

    // The locator takes the first entry at each level without looking, so
    // these must be the package's resource.
    uint64_t root = rsrc.raw;
    const char* wrong = nullptr;
    // The conditions below assign level3 and data_entry with the comma operator, so each offset is
    // read only after the directory holding it has passed its own checks. `wrong` keeps the first
    // level that does not fit.
    uint64_t level2 = 0, level3 = 0, data_entry = 0;
    if (!in.Has(root, RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE) ||
        in.U16(root + 12) + in.U16(root + 14) == 0) {
        wrong = "the resource directory is empty";
    } else {
        // The first entry follows the 16-byte directory header: its name or id at 16, its target
        // at 20.
        uint32_t name = in.U32(root + 16), target = in.U32(root + 20);
        level2 = root + (target & ~RESOURCE_SUBDIRECTORY_FLAG);
        if (!(name & NAME_FLAG) || !(target & RESOURCE_SUBDIRECTORY_FLAG) ||
            !in.NameEquals(root + (name & ~NAME_FLAG), RESOURCE_TYPE))
            wrong = "the first resource type is not \"LASTRES\"";
        else if (!in.Has(level2, RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE) ||
                 in.U32(level2 + 16) != RESOURCE_ID ||
                 !(in.U32(level2 + 20) & RESOURCE_SUBDIRECTORY_FLAG))
            wrong = "the first resource of type \"LASTRES\" is not id 1000";
        else if (level3 = root + (in.U32(level2 + 20) & ~RESOURCE_SUBDIRECTORY_FLAG),
                 !in.Has(level3, RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE) ||
                     in.U32(level3 + 16) != RESOURCE_LANGUAGE ||
                     (in.U32(level3 + 20) & RESOURCE_SUBDIRECTORY_FLAG))
            wrong = "the first language of resource \"LASTRES\" 1000 is not 1033";
        else if (data_entry = root + in.U32(level3 + 20),
                 !in.Has(data_entry, RESOURCE_DATA_ENTRY_SIZE) ||
                     in.U32(data_entry) < rsrc.virtual_address ||
                     uint64_t(in.U32(data_entry)) - rsrc.virtual_address >= rsrc.raw_size)
            wrong = "the data of resource \"LASTRES\" 1000 does not lie in the \".rsrc\" section";
    }
    if (wrong) {
        *error = std::string(wrong) + ": the installer's locator would not find its package";
        return false;
    }
    // The same conversion as in TreeWalk::Data, so that Cover recognises the package's data by an
    // equal offset. The last check above put it inside ".rsrc".
    uint64_t start = uint64_t(in.U32(data_entry)) - rsrc.virtual_address + rsrc.raw;

    TreeWalk walk(in, rsrc.raw, rsrc_end, rsrc.virtual_address, start);
    if (!walk.Directory(root, 1)) {
        *error = walk.error;
        return false;
    }
    // Ending exactly at `start` is allowed, since last_end is the first byte after what was
    // covered: with a start of 0x7A10, a last_end of 0x7A10 passes and 0x7A14 is refused.
    if (walk.last_end > start) {
        *error = "resource data or directories lie after the data of \"LASTRES\" (up to offset " +
                 Num(walk.last_end) + "), where the package would overwrite them";
        return false;
    }
    if (start >= OFFSET_LIMIT) {
        *error = "the package would start beyond 2 GiB";
        return false;
    }
    *package_start = uint32_t(start);
    return true;
}

}  // namespace authoring
