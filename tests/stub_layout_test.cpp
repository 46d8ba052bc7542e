// The built installer executable, read as a file: the layout the packer and
// the package locator rely on, its resources and its imports. The PE reading
// here is independent of the package locator, so that the locator's walk can
// be checked against it.
#include "package/locator.h"
#include "package/package.h"
#include "tests/sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifndef VORELTA_STUB_PATH
// Fallback for a build that does not define the macro. A path that cannot be opened makes the
// fixture skip its tests instead of failing them.
#define VORELTA_STUB_PATH ""
#endif

namespace {

// Largest accepted size of the whole executable, 32768 bytes; a stub of exactly that size still
// passes.
constexpr uint32_t SIZE_LIMIT = 32 * 1024;

// Window, dialog and control styles, as the templates hold them.
namespace style {
constexpr uint32_t POPUP = 0x80000000, CHILD = 0x40000000, VISIBLE = 0x10000000;
constexpr uint32_t CAPTION = 0x00C00000, SYSMENU = 0x00080000;
constexpr uint32_t GROUP = 0x00020000, TABSTOP = 0x00010000;
// MODALFRAME here and NOPREFIX below are both 0x80. The bit is read as one or the other depending
// on whether it stands in a dialog's style or a static control's, so the two must not be swapped
// between the tables' levels.
constexpr uint32_t MODALFRAME = 0x80, SETFONT = 0x40;
// PUSHBUTTON, like LEFT below, is 0 and adds no bits; it is spelled out in the tables so that a
// control's kind can be read there.
constexpr uint32_t PUSHBUTTON = 0, DEFPUSHBUTTON = 1;
constexpr uint32_t LEFT = 0, CENTER = 1, NOPREFIX = 0x80;
}  // namespace style

// A dialog template can name a predefined window class by an ordinal instead of a string; these
// are the ordinals for buttons and static text.
constexpr uint16_t BUTTON_ATOM = 0x0080, STATIC_ATOM = 0x0082;
constexpr uint32_t RT_ICON_TYPE = 3, RT_DIALOG_TYPE = 5, RT_GROUP_ICON_TYPE = 14;
constexpr uint32_t RT_MANIFEST_TYPE = 24;
constexpr uint16_t ENGLISH_US = 1033;

// Little-endian reads that never leave the buffer; a read past its end
// yields 0 and marks the dump as broken.
struct Reader {
    const std::vector<uint8_t>* bytes;
    // Mutable so that the const read methods can set it. It is never cleared, so one check after a
    // run of reads covers the whole run.
    mutable bool broken = false;

    // Offsets are 64-bit so that sums of 32-bit header fields do not wrap before they are compared
    // with the size.
    bool Has(uint64_t at, uint64_t size) const {
        if (at + size <= bytes->size()) return true;
        broken = true;
        return false;
    }
    uint8_t U8(uint64_t at) const { return Has(at, 1) ? (*bytes)[at] : 0; }
    // Built from single checked bytes, so a value that straddles the end still has its existing
    // low byte and 0 for the rest, with the dump marked broken.
    uint16_t U16(uint64_t at) const { return uint16_t(U8(at) | (U8(at + 1) << 8)); }
    uint32_t U32(uint64_t at) const { return U16(at) | (uint32_t(U16(at + 2)) << 16); }
    // Stops at a NUL, at 256 characters or at the end of the buffer. Has comes first in the
    // condition, so the byte is not touched when it lies outside, and a string cut off by the end
    // marks the reader as broken.
    std::string Ascii(uint64_t at) const {
        std::string s;
        while (Has(at, 1) && (*bytes)[at] && s.size() < 256) s += char((*bytes)[at++]);
        return s;
    }
};

struct Section {
    std::string name;
    uint32_t virtual_size, virtual_address, raw_size, raw_pointer;
};

// One resource reached through the directory, in directory order.
struct Resource {
    std::string type_name;  // empty when the type is numbered
    uint32_t type = 0;
    std::string name;       // empty when numbered
    uint32_t id = 0;
    uint32_t language = 0;
    uint32_t rva = 0, size = 0;
    // Where the data lies in the file, worked out from rva through the section table; the layout
    // checks compare this and not the address.
    uint64_t file_offset = 0;
};

struct PeDump {
    std::vector<uint8_t> bytes;
    // Points at this object's own vector, not at its buffer, so filling bytes later is fine. A
    // copied PeDump would go on reading the vector of the one it was copied from, which is why
    // dumps are passed by pointer or reference.
    Reader in{&bytes};
    uint32_t pe = 0, optional = 0;
    uint16_t machine = 0, characteristics = 0, subsystem = 0, optional_magic = 0;
    uint32_t symbol_table = 0, symbol_count = 0;
    std::vector<Section> sections;
    std::vector<uint32_t> directory_rva, directory_size;
    std::vector<Resource> resources;
    // ReadResources adds one count to each when there is a .rsrc section; both stay empty when
    // there is none.
    std::vector<uint32_t> root_named, root_ids;  // counts of root entries, per kind
    std::vector<std::string> imported_dlls;

    const Section* Find(const std::string& name) const {
        for (const Section& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
    // File offset of an image-relative address, through the section holding it.
    bool FileOffset(uint32_t rva, uint64_t* offset) const {
        // A section covers the larger of its two sizes, and the first one that matches wins. With
        // virtual_address 0x1000 and raw_pointer 0x400, address 0x1010 gives file offset 0x410.
        // The offset is left untouched when no section matches, so callers must check the result.
        for (const Section& s : sections)
            if (rva >= s.virtual_address && rva < s.virtual_address + std::max(s.virtual_size, s.raw_size)) {
                *offset = uint64_t(s.raw_pointer) + (rva - s.virtual_address);
                return true;
            }
        return false;
    }
    std::vector<uint8_t> Data(const Resource& r) const {
        // Out-of-range data gives an empty vector and also marks this dump broken. The dump is
        // shared by the tests of a suite, so SetUp then stops the later ones too.
        if (!in.Has(r.file_offset, r.size)) return {};
        return std::vector<uint8_t>(bytes.begin() + r.file_offset,
                                    bytes.begin() + r.file_offset + r.size);
    }
    const Resource* Get(uint32_t type, uint32_t id) const {
        // Matches resources whose type and name are both numbered. If one exists in several
        // languages, the first in directory order is returned, so tests check the language
        // themselves.
        for (const Resource& r : resources)
            if (r.type_name.empty() && r.type == type && r.name.empty() && r.id == id) return &r;
        return nullptr;
    }
};

// Decodes the first field of a directory entry. With the high bit clear the field is the id itself
// and the name is empty. With it set, the low 31 bits are an offset from the start of the section
// to a counted UTF-16 string: for rsrc 0x2000 and field 0x80000120 the length is at 0x2120 and the
// first character at 0x2122.
std::string ResourceName(const Reader& in, uint64_t rsrc, uint32_t field, uint32_t* id) {
    if (!(field & 0x80000000u)) {
        *id = field;
        return std::string();
    }
    uint64_t at = rsrc + (field & 0x7FFFFFFFu);
    std::string name;
    // The length is a count of 16-bit units with no terminator. Each unit is cut down to one char,
    // which keeps ASCII names intact.
    for (uint16_t i = 0, n = in.U16(at); i < n; ++i) name += char(in.U16(at + 2 + 2 * i));
    *id = 0;
    return name;
}

// Walks the three levels of the directory, type then name then language, and appends one Resource
// per leaf in the order met. That order matters: Package() takes the first one. The section table
// must already be read, since it gives both the section's start and the place of each resource's
// data.
void ReadResources(PeDump* pe) {
    const Reader& in = pe->in;
    const Section* rsrc = pe->Find(".rsrc");
    if (!rsrc) return;
    // Directory, name and data entry offsets count from the start of the section, so they are
    // added to its raw pointer. The data's own address is image-relative and goes through
    // FileOffset instead.
    uint64_t base = rsrc->raw_pointer;
    auto entries = [&](uint32_t dir, std::vector<std::pair<uint32_t, uint32_t>>* out) {
        // A directory has a 16-byte header with the count of named entries at 12 and of numbered
        // ones at 14. The 8-byte entries follow, named ones first, so entry 2 starts at dir + 32.
        uint32_t count = uint32_t(in.U16(base + dir + 12)) + in.U16(base + dir + 14);
        // Stopping on a broken read keeps a wrong count, up to 131070, from filling the list with
        // zero entries.
        for (uint32_t i = 0; i < count && !in.broken; ++i)
            out->push_back({in.U32(base + dir + 16 + 8 * i), in.U32(base + dir + 20 + 8 * i)});
    };
    pe->root_named.push_back(in.U16(base + 12));
    pe->root_ids.push_back(in.U16(base + 14));
    std::vector<std::pair<uint32_t, uint32_t>> types;
    entries(0, &types);
    for (auto [type_field, type_dir] : types) {
        std::vector<std::pair<uint32_t, uint32_t>> names;
        // The high bit of the second field marks a subdirectory and is not part of the offset.
        entries(type_dir & 0x7FFFFFFFu, &names);
        for (auto [name_field, name_dir] : names) {
            std::vector<std::pair<uint32_t, uint32_t>> languages;
            entries(name_dir & 0x7FFFFFFFu, &languages);
            for (auto [language, data] : languages) {
                Resource r;
                r.type_name = ResourceName(in, base, type_field, &r.type);
                r.name = ResourceName(in, base, name_field, &r.id);
                r.language = language;
                // At the third level the field leads to a data entry, so its offset is used
                // without a mask; the address comes first, then the size.
                r.rva = in.U32(base + data);
                r.size = in.U32(base + data + 4);
                if (!pe->FileOffset(r.rva, &r.file_offset)) in.broken = true;
                pe->resources.push_back(r);
            }
        }
    }
}

void ReadImports(PeDump* pe) {
    // Slot 1 of the data directories is the import table. An image without one leaves the list
    // empty, which is not treated as broken here; the imports test rejects an empty list.
    if (pe->directory_rva.size() < 2 || pe->directory_rva[1] == 0) return;
    uint64_t at = 0;
    if (!pe->FileOffset(pe->directory_rva[1], &at)) {
        pe->in.broken = true;
        return;
    }
    // Descriptors of 20 bytes, ended by one that is all zero.
    for (int i = 0; i < 64 && !pe->in.broken; ++i, at += 20) {
        uint32_t name_rva = pe->in.U32(at + 12);
        if (name_rva == 0 && pe->in.U32(at) == 0 && pe->in.U32(at + 16) == 0) return;
        uint64_t name = 0;
        // On failure name stays 0, so the string added next means nothing; the broken flag makes
        // SetUp fail before a test can look at it.
        if (!pe->FileOffset(name_rva, &name)) pe->in.broken = true;
        pe->imported_dlls.push_back(pe->in.Ascii(name));
    }
}

// Returns false just when the file cannot be opened. A malformed file still returns true and is
// reported through in.broken, so callers need both checks: the fixture skips on the first and
// fails on the second.
bool LoadDump(const std::string& path, PeDump* pe) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    pe->bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const Reader& in = pe->in;
    // The DOS header holds the offset of the PE signature at 60. The COFF header follows the
    // 4-byte signature and is 20 bytes long, which puts the optional header at pe + 24.
    pe->pe = in.U32(60);
    if (in.U32(pe->pe) != 0x00004550u) in.broken = true;
    uint32_t coff = pe->pe + 4;
    pe->machine = in.U16(coff);
    uint16_t section_count = in.U16(coff + 2);
    pe->symbol_table = in.U32(coff + 8);
    pe->symbol_count = in.U32(coff + 12);
    uint16_t optional_size = in.U16(coff + 16);
    pe->characteristics = in.U16(coff + 18);
    pe->optional = coff + 20;
    pe->optional_magic = in.U16(pe->optional);
    pe->subsystem = in.U16(pe->optional + 68);
    // The offsets 92 and 96 hold for the PE32 form of the optional header, which Is32BitGuiImage
    // checks for. Sixteen is the most directories the format defines, so a larger count is cut
    // down to it.
    uint32_t directories = std::min<uint32_t>(in.U32(pe->optional + 92), 16);
    for (uint32_t i = 0; i < directories; ++i) {
        pe->directory_rva.push_back(in.U32(pe->optional + 96 + 8 * i));
        pe->directory_size.push_back(in.U32(pe->optional + 100 + 8 * i));
    }
    // The section table is found through the size recorded in the COFF header, not from the number
    // of directories, because that size is what defines where the table starts.
    uint64_t table = pe->optional + optional_size;
    for (uint16_t i = 0; i < section_count; ++i) {
        uint64_t h = table + 40 * i;
        Section s;
        // A name that fills its 8 bytes has no NUL, so the loop needs both limits.
        for (int c = 0; c < 8 && in.U8(h + c); ++c) s.name += char(in.U8(h + c));
        s.virtual_size = in.U32(h + 8);
        s.virtual_address = in.U32(h + 12);
        s.raw_size = in.U32(h + 16);
        s.raw_pointer = in.U32(h + 20);
        pe->sections.push_back(s);
    }
    // Both readers turn addresses into file offsets through pe->sections, so they must run after
    // the loop above.
    ReadResources(pe);
    ReadImports(pe);
    return true;
}

// Loads the executable once per suite and shares the dump between its tests, which read it through
// const accessors. DialogTemplate inherits the static setup and is a suite of its own, so it loads
// the file again; teardown therefore frees the dump and clears the pointer.
class StubLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dump_ = new PeDump;
        loaded_ = LoadDump(VORELTA_STUB_PATH, dump_);
    }
    static void TearDownTestSuite() {
        delete dump_;
        dump_ = nullptr;
    }
    // Skipping or a fatal failure here keeps the test body from running, so the bodies may assume
    // that the headers, sections, resources and imports were read within the file.
    void SetUp() override {
        if (!loaded_)
            GTEST_SKIP() << "installer not built: " << VORELTA_STUB_PATH;
        ASSERT_FALSE(dump_->in.broken) << "the PE headers run past the end of the file";
    }
    const PeDump& pe() const { return *dump_; }
    // Gives an all-zero section when there is no .rsrc, so the tests can use a reference without a
    // null check; the comparisons then fail instead of crashing.
    const Section& rsrc() const {
        static const Section none{};
        const Section* s = pe().Find(".rsrc");
        return s ? *s : none;
    }
    // The first resource in directory order, whatever its type; the placement test is what proves
    // that it is the package. Null when there are no resources.
    const Resource* Package() const {
        return pe().resources.empty() ? nullptr : &pe().resources.front();
    }

    static PeDump* dump_;
    static bool loaded_;
};

PeDump* StubLayout::dump_ = nullptr;
bool StubLayout::loaded_ = false;

TEST_F(StubLayout, Is32BitGuiImage) {
    // 0x014C is the machine number for 32-bit x86.
    EXPECT_EQ(pe().machine, 0x014C);
    EXPECT_EQ(pe().optional_magic, 0x010B);  // PE32
    EXPECT_EQ(pe().subsystem, 2);            // Windows GUI
    EXPECT_TRUE(pe().characteristics & 0x0002) << "not marked executable";
    EXPECT_FALSE(pe().characteristics & 0x2000) << "marked as a DLL";
}

TEST_F(StubLayout, ResourceSectionIsLastAndNothingFollowsIt) {
    // Fatal, because back() on the next line needs at least one section.
    ASSERT_NE(pe().Find(".rsrc"), nullptr);
    ASSERT_EQ(pe().sections.back().name, ".rsrc");
    for (const Section& s : pe().sections) {
        EXPECT_NE(s.name, ".reloc");
        // rfind with position 0 can match just at the start, so this is a starts-with test: 0
        // means the name has the prefix.
        EXPECT_NE(s.name.rfind(".debug", 0), 0u) << s.name;
        EXPECT_NE(s.name.rfind("/", 0), 0u) << "long-named (debug) section " << s.name;
        if (&s == &pe().sections.back()) continue;
        EXPECT_LT(s.virtual_address, rsrc().virtual_address) << s.name;
        // Each earlier section's raw data must end at or before the start of .rsrc. Widening first
        // keeps the sum from wrapping.
        EXPECT_LE(uint64_t(s.raw_pointer) + s.raw_size, rsrc().raw_pointer) << s.name;
    }
    // Relocations, debug data and COFF symbols would each add data of their own.
    ASSERT_GT(pe().directory_rva.size(), 6u);
    // Slot 5 is the base relocation table, slot 6 the debug directory and slot 2, used below, the
    // resource table. The size check above makes all three indexes valid.
    EXPECT_EQ(pe().directory_size[5], 0u) << "base relocations present";
    EXPECT_EQ(pe().directory_size[6], 0u) << "debug directory present";
    EXPECT_EQ(pe().symbol_table, 0u);
    EXPECT_EQ(pe().symbol_count, 0u);
    EXPECT_EQ(pe().directory_rva[2], rsrc().virtual_address);
    // The file has to end exactly where the raw data of .rsrc ends. With a raw pointer of 0x5000
    // and a raw size of 0xE00 that means 0x5E00 bytes, and a single appended byte fails the test.
    EXPECT_EQ(pe().bytes.size(), uint64_t(rsrc().raw_pointer) + rsrc().raw_size)
        << "data follows the resource section's raw data";
}

TEST_F(StubLayout, PackageResourceIsFirstInTheDirectoryAndLastInTheSection) {
    const Resource* package = Package();
    ASSERT_NE(package, nullptr);
    // Named types are sorted before numbered ones in a resource directory, so a type with a name
    // comes first as long as it is the only named one. That is why the count of named root entries
    // is checked too.
    EXPECT_EQ(package->type_name, "LASTRES");
    EXPECT_EQ(package->id, 1000u);
    EXPECT_TRUE(package->name.empty());
    EXPECT_EQ(package->language, ENGLISH_US);
    EXPECT_EQ(package->size, 4u);
    // Also fails when no directory was read, and keeps the index on the next line valid.
    ASSERT_EQ(pe().root_named.size(), 1u);
    EXPECT_EQ(pe().root_named[0], 1u) << "LASTRES must be the only named type";
    int packages = 0;
    for (const Resource& r : pe().resources) {
        packages += r.type_name == "LASTRES";
        if (&r == package) continue;
        // Compares the end of each other resource with the package's start, so neither overlap nor
        // later data gets through. An end equal to the start is allowed.
        EXPECT_LE(uint64_t(r.file_offset) + r.size, package->file_offset)
            << "data of type " << r.type << " id " << r.id << " follows the package resource";
    }
    EXPECT_EQ(packages, 1);
    // What lies between the placeholder and the end of the file is the
    // section's fill, which a package overwrites along with the placeholder.
    uint64_t end = package->file_offset + package->size;
    ASSERT_LE(end, pe().bytes.size());
    // The placeholder must lie inside the virtual size as well as the raw data, so that it belongs
    // to the section once the image is mapped.
    EXPECT_LE(package->rva + package->size, rsrc().virtual_address + rsrc().virtual_size);
    // The assertion is fatal so that the first stray byte ends the loop instead of reporting each
    // one that follows.
    for (uint64_t at = end; at < pe().bytes.size(); ++at)
        ASSERT_EQ(pe().bytes[at], 0) << "non-fill byte at " << at << " after the placeholder";
}

TEST_F(StubLayout, OneIconGroupWithOne32x32SixteenColourImage) {
    int groups = 0, icons = 0;
    for (const Resource& r : pe().resources) {
        // A named type leaves type at 0, so it is passed over before the numeric comparison.
        if (!r.type_name.empty()) continue;
        groups += r.type == RT_GROUP_ICON_TYPE;
        icons += r.type == RT_ICON_TYPE;
    }
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(icons, 1);
    const Resource* group = pe().Get(RT_GROUP_ICON_TYPE, 101);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->language, ENGLISH_US);
    std::vector<uint8_t> g = pe().Data(*group);
    // A 6-byte header and one 14-byte entry. The exact size proves that there is no second entry
    // and makes the fixed offsets below valid.
    ASSERT_EQ(g.size(), 6u + 14u);  // GRPICONDIR with one entry
    Reader gr{&g};
    EXPECT_EQ(gr.U16(0), 0);
    EXPECT_EQ(gr.U16(2), 1);  // icon, not cursor
    EXPECT_EQ(gr.U16(4), 1);
    EXPECT_EQ(gr.U8(6), 32);
    EXPECT_EQ(gr.U8(7), 32);
    EXPECT_EQ(gr.U8(8), 16);
    EXPECT_EQ(gr.U16(10), 1);  // planes
    EXPECT_EQ(gr.U16(12), 4);  // bits per pixel
    // The entry refers to its picture by resource id, so this value has to agree with the id
    // looked up just below.
    EXPECT_EQ(gr.U16(18), 1);  // image id

    const Resource* image = pe().Get(RT_ICON_TYPE, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->language, ENGLISH_US);
    // The group entry repeats the picture's byte count; the two must be kept equal when the icon
    // is replaced.
    EXPECT_EQ(gr.U32(14), image->size);
    std::vector<uint8_t> b = pe().Data(*image);
    Reader br{&b};
    // BITMAPINFOHEADER, 16-entry palette, 4-bit colour bitmap, 1-bit mask.
    EXPECT_EQ(b.size(), 40u + 64u + 512u + 128u);
    EXPECT_EQ(br.U32(0), 40u);
    EXPECT_EQ(br.U32(4), 32u);
    // An icon's header gives twice the picture's height, here 32 rows of colour and 32 of mask.
    EXPECT_EQ(br.U32(8), 64u);  // colour bitmap and mask
    EXPECT_EQ(br.U16(12), 1);
    EXPECT_EQ(br.U16(14), 4);
    EXPECT_EQ(br.U32(16), 0u);  // uncompressed
    // A picture on a transparent ground: the mask has bits of both kinds.
    uint64_t mask = 40 + 64 + 512;
    bool transparent = false, opaque = false;
    for (uint64_t i = mask; i < mask + 128; ++i) {
        // A set mask bit is transparent and a clear one opaque. A byte other than 0x00 has at
        // least one set bit, and a byte other than 0xFF at least one clear bit, so a byte such as
        // 0x0F counts for both.
        transparent |= br.U8(i) != 0x00;
        opaque |= br.U8(i) != 0xFF;
    }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(opaque);
    EXPECT_FALSE(br.broken);
}

// The expected values of one control, in the template's own units. An id of 0xFFFF is the 16-bit
// form of -1, used here for the static texts that have no id of their own.
struct Control {
    uint16_t id;
    uint16_t class_atom;
    const char* text;
    uint32_t style;
    int16_t x, y, cx, cy;
};

// The expected form of one dialog. The controls are compared by position, so their order must be
// that of the template, which is also the order in which a dialog creates them.
struct DialogCase {
    uint32_t id;
    uint32_t style;
    const char* caption;
    int16_t x, y, cx, cy;
    std::vector<Control> controls;
};

// Texts of the ordering dialog's web address and publisher block are ours to
// choose and are checked by shape; nullptr marks them.
const DialogCase DIALOGS[] = {
    {103, style::POPUP | style::VISIBLE | style::MODALFRAME | style::SETFONT, "", 0, 0, 187, 75,
     {
         {1, BUTTON_ATOM, "OK", style::CHILD | style::TABSTOP | style::DEFPUSHBUTTON, 131, 6, 50, 14},
         {2, BUTTON_ATOM, "Cancel", style::CHILD | style::TABSTOP | style::PUSHBUTTON, 131, 23, 50, 14},
         {0xFFFF, STATIC_ATOM, "Installing",
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 50, 15, 86, 8},
         {0xFFFF, STATIC_ATOM, "Please Wait...",
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 48, 50, 90, 8},
         {1001, STATIC_ATOM, "",
          style::CHILD | style::VISIBLE | style::GROUP | style::NOPREFIX | style::CENTER, 13, 31, 159, 8},
     }},
    {104,
     style::POPUP | style::VISIBLE | style::CAPTION | style::SYSMENU | style::MODALFRAME |
         style::SETFONT,
     "Vorelta Deluxe Ordering Info", 0, 0, 205, 154,
     {
         {0xFFFF, STATIC_ATOM, "*** VORELTA DELUXE ***",
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 23, 25, 158, 10},
         {0xFFFF, STATIC_ATOM, "TM", style::CHILD | style::VISIBLE | style::GROUP | style::LEFT,
          157, 18, 11, 8},
         {1, BUTTON_ATOM, "OK",
          style::CHILD | style::VISIBLE | style::TABSTOP | style::DEFPUSHBUTTON, 78, 134, 50, 14},
         {0xFFFF, STATIC_ATOM, "This custom screen saver was created with",
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 23, 7, 158, 10},
         {0xFFFF, STATIC_ATOM, "Requires No Programming",
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 23, 42, 158, 8},
         {0xFFFF, STATIC_ATOM, "FREE screen savers at",
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 23, 59, 158, 8},
         {0xFFFF, STATIC_ATOM, nullptr,
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 23, 74, 158, 8},
         {0xFFFF, STATIC_ATOM, nullptr,
          style::CHILD | style::VISIBLE | style::GROUP | style::CENTER, 23, 91, 158, 36},
     }},
};

// A template string field: 0x0000 for none, 0xFFFF and an ordinal, or a
// NUL-terminated UTF-16 text (ASCII here).
struct Field {
    bool ordinal = false;
    uint16_t value = 0;
    std::string text;
};

// Reads one field at *at and moves *at past it, which lets the caller read consecutive fields
// without knowing their lengths. An absent or empty field takes 2 bytes, an ordinal 4, and the
// text "OK" 6 with its terminator.
Field ReadField(const Reader& in, uint64_t* at) {
    Field f;
    if (in.U16(*at) == 0xFFFF) {
        f.ordinal = true;
        f.value = in.U16(*at + 2);
        *at += 4;
        return f;
    }
    // Reads past the end yield 0, so an unterminated text also ends the loop, with the reader
    // marked broken.
    while (!in.broken && in.U16(*at) != 0) {
        f.text += char(in.U16(*at));
        *at += 2;
    }
    *at += 2;
    return f;
}

// Joins the shared dump of StubLayout with one row of DIALOGS per test.
class DialogTemplate : public StubLayout, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTemplate, MatchesItsTable) {
    const DialogCase& want = GetParam();
    const Resource* res = pe().Get(RT_DIALOG_TYPE, want.id);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->language, ENGLISH_US);
    // Offsets from here on count from the start of this copy. The reader points at it and has its
    // own broken flag, separate from the dump's.
    std::vector<uint8_t> data = pe().Data(*res);
    Reader in{&data};
    // DLGTEMPLATE, not the extended form.
    ASSERT_NE(in.U16(2), 0xFFFF) << "an extended template";
    EXPECT_EQ(in.U32(0), want.style);
    EXPECT_EQ(in.U32(4), 0u);  // extended style
    uint16_t count = in.U16(8);
    // Positions and sizes are signed 16-bit values, so the unsigned read is converted before
    // comparing; 0xFFFF would be -1.
    EXPECT_EQ(int16_t(in.U16(10)), want.x);
    EXPECT_EQ(int16_t(in.U16(12)), want.y);
    EXPECT_EQ(int16_t(in.U16(14)), want.cx);
    EXPECT_EQ(int16_t(in.U16(16)), want.cy);
    uint64_t at = 18;
    // Declarators in one declaration are evaluated from left to right, so each call starts where
    // the one before it stopped. As function arguments they would have no such order.
    Field menu = ReadField(in, &at), window_class = ReadField(in, &at), title = ReadField(in, &at);
    EXPECT_TRUE(!menu.ordinal && menu.text.empty()) << "has a menu";
    EXPECT_TRUE(!window_class.ordinal && window_class.text.empty()) << "has a dialog class";
    EXPECT_FALSE(title.ordinal);
    EXPECT_EQ(title.text, want.caption);
    // The point size and the font name are there because the style has SETFONT; without that bit
    // the controls would follow the title directly.
    EXPECT_EQ(in.U16(at), 8);  // point size
    at += 2;
    EXPECT_EQ(ReadField(in, &at).text, "MS Sans Serif");

    // Fatal, since the loop takes its length from the table and would otherwise read controls that
    // are not in the template.
    ASSERT_EQ(count, want.controls.size());
    std::vector<std::string> texts;
    for (size_t i = 0; i < want.controls.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const Control& c = want.controls[i];
        // In dialog 103 the header ends at 54: 18 fixed bytes, three empty fields of 2, the point
        // size and 28 bytes of font name. Rounded up, the first control starts at 56. Its "OK"
        // button, with no creation data, ends at 86, so the second starts at 88.
        at = (at + 3) & ~uint64_t(3);  // each DLGITEMTEMPLATE starts on a DWORD
        EXPECT_EQ(in.U32(at), c.style);
        EXPECT_EQ(in.U32(at + 4), 0u);
        EXPECT_EQ(int16_t(in.U16(at + 8)), c.x);
        EXPECT_EQ(int16_t(in.U16(at + 10)), c.y);
        EXPECT_EQ(int16_t(in.U16(at + 12)), c.cx);
        EXPECT_EQ(int16_t(in.U16(at + 14)), c.cy);
        EXPECT_EQ(in.U16(at + 16), c.id);
        at += 18;
        // The order matters here as well: the class comes before the text, and both reads move at.
        Field cls = ReadField(in, &at), text = ReadField(in, &at);
        EXPECT_TRUE(cls.ordinal);
        EXPECT_EQ(cls.value, c.class_atom);
        EXPECT_FALSE(text.ordinal);
        if (c.text) {
            EXPECT_EQ(text.text, c.text);
        }
        // Kept for the texts marked nullptr, whose shape is checked after the loop. Each control
        // adds one, so the index here equals its position in the table.
        texts.push_back(text.text);
        at += 2 + in.U16(at);  // creation data
    }
    // Checked after the loop because out-of-range reads yield 0, which could pass for a real value
    // in the comparisons above.
    EXPECT_FALSE(in.broken) << "template runs past its resource data";
    EXPECT_LE(at, data.size());

    // The size check makes indexes 6 and 7 valid; they are the two nullptr rows of dialog 104.
    // Moving its controls means changing these indexes too.
    if (want.id == 104 && texts.size() == 8) {
        // One line with a web address on a domain reserved for examples.
        EXPECT_EQ(texts[6].find('\n'), std::string::npos);
        EXPECT_NE(texts[6].find(".example."), std::string::npos) << texts[6];
        // Four lines: publisher, street, city, telephone; the number is one of
        // those set aside for fiction.
        EXPECT_EQ(std::count(texts[7].begin(), texts[7].end(), '\n'), 3) << texts[7];
        EXPECT_EQ(texts[7].find('\r'), std::string::npos);
        EXPECT_NE(texts[7].find("555-01"), std::string::npos) << texts[7];
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTemplate, ::testing::ValuesIn(DIALOGS),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                             // Gives names such as Dialog103. Test names in a suite must differ,
                             // so each row of DIALOGS needs an id of its own.
                             return "Dialog" + std::to_string(info.param.id);
                         });

// The little XML a manifest is, checked for being well formed: a
// declaration, elements with quoted, unrepeated attributes, matching end
// tags, comments, character references, and nothing but blanks as text.
struct XmlElement {
    std::string name;
    // Keyed by name, so the order in which attributes were written is lost. The parser refuses
    // repeats before they could replace one another.
    std::map<std::string, std::string> attributes;
    std::vector<XmlElement> children;
    // Looks at direct children and returns the first with that name, or null. The pointer is good
    // as long as the children vector does not change.
    const XmlElement* Child(const std::string& wanted) const {
        for (const XmlElement& c : children)
            if (c.name == wanted) return &c;
        return nullptr;
    }
};

// A recursive-descent parser over one string. Each method works at at_ and moves it forward, and a
// failure is passed straight up as false. One object parses one document, since neither the
// position nor the error is reset.
class XmlParser {
public:
    explicit XmlParser(std::string text) : text_(std::move(text)) {}

    // Takes the declaration, then one root element, with blanks and comments allowed on both sides
    // of it. After a failure root may be partly filled and should not be used.
    bool Document(XmlElement* root) {
        if (text_.compare(0, 5, "<?xml") != 0) return Fail("no XML declaration");
        size_t end = text_.find("?>");
        if (end == std::string::npos) return Fail("the declaration is not closed");
        at_ = end + 2;
        Misc();
        if (!Element(root)) return false;
        Misc();
        // Leftover input is an error, so a second root element after the first is refused here.
        return at_ == text_.size() || Fail("text after the root element");
    }
    const std::string& error() const { return error_; }

private:
    // Records the message with the current offset and returns false, so that a caller can report
    // and leave in one statement. The first message is kept.
    bool Fail(const std::string& what) {
        if (error_.empty()) error_ = what + " at offset " + std::to_string(at_);
        return false;
    }
    // The cast is needed because isalnum takes an unsigned char value, and a plain char may be
    // negative.
    static bool NameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' ||
               c == '.';
    }
    void Blanks() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_])) ++at_;
    }
    // Blanks and comments between elements.
    void Misc() {
        for (;;) {
            Blanks();
            if (text_.compare(at_, 4, "<!--") != 0) return;
            size_t end = text_.find("-->", at_ + 4);
            // A comment that is not closed takes the rest of the text, so inside an element it
            // shows up as that element not being closed.
            at_ = end == std::string::npos ? text_.size() : end + 3;
        }
    }
    // May return an empty string without moving; callers decide whether that is an error.
    std::string Name() {
        size_t start = at_;
        while (at_ < text_.size() && NameChar(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }
    // Tells whether a reference starts at at_, without moving past it.
    bool Reference() {
        static const char* const known[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
        for (const char* k : known)
            if (text_.compare(at_, std::strlen(k), k) == 0) return true;
        return text_.compare(at_, 2, "&#") == 0 && text_.find(';', at_) != std::string::npos;
    }
    // Parses one element from its '<' and on success leaves at_ just past its end. The first loop
    // reads attributes until "/>" or ">", the second reads children until the end tag.
    bool Element(XmlElement* element) {
        if (at_ >= text_.size() || text_[at_] != '<') return Fail("no element");
        ++at_;
        element->name = Name();
        if (element->name.empty()) return Fail("an element without a name");
        for (;;) {
            // Remembered to tell whether any blank was skipped. After x="1" directly followed by
            // y, Blanks moves nothing and the next attribute is refused.
            size_t before = at_;
            Blanks();
            if (text_.compare(at_, 2, "/>") == 0) {
                at_ += 2;
                return true;
            }
            if (text_.compare(at_, 1, ">") == 0) {
                ++at_;
                break;
            }
            if (at_ == before) return Fail("no blank before an attribute");
            std::string name = Name();
            Blanks();
            if (name.empty() || text_.compare(at_, 1, "=") != 0) return Fail("a bad attribute");
            ++at_;
            Blanks();
            char quote = at_ < text_.size() ? text_[at_] : 0;
            if (quote != '"' && quote != '\'') return Fail("an unquoted attribute value");
            // Steps over the opening quote and looks for the same kind of quote, so a value in
            // single quotes may contain double ones.
            size_t end = text_.find(quote, ++at_);
            if (end == std::string::npos) return Fail("an attribute value not closed");
            // The value is stored as written; references in it are not decoded.
            std::string value = text_.substr(at_, end - at_);
            if (value.find('<') != std::string::npos) return Fail("'<' in an attribute value");
            // emplace leaves an existing entry alone and returns false in second, which is how a
            // repeated attribute is noticed.
            if (!element->attributes.emplace(name, value).second)
                return Fail("attribute " + name + " given twice");
            at_ = end + 1;
        }
        for (;;) {
            Misc();
            if (at_ >= text_.size()) return Fail("element " + element->name + " not closed");
            if (text_.compare(at_, 2, "</") == 0) {
                at_ += 2;
                // For <a><b></a> the inner call meets the end tag while it is reading b, so the
                // message names b, the element left open.
                if (Name() != element->name) return Fail("an end tag that is not " + element->name + "'s");
                Blanks();
                if (text_.compare(at_, 1, ">") != 0) return Fail("an end tag not closed");
                ++at_;
                return true;
            }
            if (text_[at_] != '<') {
                // The parse fails in both cases, since no text is allowed here; a known reference
                // just changes which message is given.
                if (text_[at_] == '&' && !Reference()) return Fail("a bare '&'");
                return Fail("text inside element " + element->name);
            }
            // The child is filled in place. The recursive call adds to the child's own list and
            // not to this one, so the reference stays valid throughout.
            element->children.emplace_back();
            if (!Element(&element->children.back())) return false;
        }
    }

    const std::string text_;
    // Never goes past text_.size(). The compare calls depend on this: at the end they see an empty
    // string, but beyond it they would throw.
    size_t at_ = 0;
    std::string error_;
};

// Elevation for Windows Vista and later, the systems it was made for, and
// nothing that changes how it behaves (no visual styles, no DPI awareness).
TEST_F(StubLayout, ManifestAsksForElevationAndNothingElse) {
    const Resource* manifest = pe().Get(RT_MANIFEST_TYPE, 1);
    ASSERT_NE(manifest, nullptr) << "no RT_MANIFEST 1";
    int manifests = 0;
    for (const Resource& r : pe().resources) manifests += r.type_name.empty() && r.type == RT_MANIFEST_TYPE;
    EXPECT_EQ(manifests, 1);
    std::vector<uint8_t> data = pe().Data(*manifest);
    std::string text(data.begin(), data.end());
    XmlElement root;
    XmlParser parser(text);
    // Fatal, because the checks below read a tree that is complete just when the parse succeeds;
    // the message shows the whole text beside the offset.
    ASSERT_TRUE(parser.Document(&root)) << parser.error() << "\n" << text;

    EXPECT_EQ(root.name, "assembly");
    // Indexing adds an empty value for a missing attribute, so the comparison fails without an
    // exception. The children below are reached through const pointers and need at(), which throws
    // instead.
    EXPECT_EQ(root.attributes["xmlns"], "urn:schemas-microsoft-com:asm.v1");
    EXPECT_EQ(root.attributes["manifestVersion"], "1.0");
    std::vector<std::string> top;
    for (const XmlElement& c : root.children) top.push_back(c.name);
    // Comparing the whole list fixes both the names and their order, so an added section such as
    // one for visual styles or DPI fails here.
    EXPECT_EQ(top, (std::vector<std::string>{"trustInfo", "compatibility"}));

    const XmlElement* trust = root.Child("trustInfo");
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->attributes.at("xmlns"), "urn:schemas-microsoft-com:asm.v3");
    const XmlElement* privileges =
        trust->Child("security") ? trust->Child("security")->Child("requestedPrivileges") : nullptr;
    ASSERT_NE(privileges, nullptr);
    ASSERT_EQ(privileges->children.size(), 1u);
    const XmlElement& level = privileges->children[0];
    EXPECT_EQ(level.name, "requestedExecutionLevel");
    // Whole-map equality: a missing attribute, an extra one or a different value each fail.
    EXPECT_EQ(level.attributes,
              (std::map<std::string, std::string>{{"level", "requireAdministrator"},
                                                  {"uiAccess", "false"}}));

    const XmlElement* compatibility = root.Child("compatibility");
    ASSERT_NE(compatibility, nullptr);
    EXPECT_EQ(compatibility->attributes.at("xmlns"), "urn:schemas-microsoft-com:compatibility.v1");
    const XmlElement* application = compatibility->Child("application");
    ASSERT_NE(application, nullptr);
    std::vector<std::string> systems;
    for (const XmlElement& os : application->children) {
        EXPECT_EQ(os.name, "supportedOS");
        // A missing Id is entered as an empty string, which keeps the lists the same length and
        // shows up as a mismatch in the comparison below.
        systems.push_back(os.attributes.count("Id") ? os.attributes.at("Id") : "");
    }
    EXPECT_EQ(systems, (std::vector<std::string>{
                           "{e2011457-1546-43c5-a5fe-008deee3d3f0}",    // Vista
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",    // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",    // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})); // 10 and 11
}

// The checker itself, on what a careless edit of the manifest would do.
TEST(ManifestXml, RefusesWhatIsNotWellFormed) {
    const std::pair<const char*, const char*> bad[] = {
        {"<assembly/>", "no XML declaration"},
        {"<?xml version=\"1.0\"?><a><b></a>", "an end tag that is not b's"},
        {"<?xml version=\"1.0\"?><a x=1/>", "an unquoted attribute value"},
        {"<?xml version=\"1.0\"?><a x=\"1\" x=\"2\"/>", "attribute x given twice"},
        {"<?xml version=\"1.0\"?><a x=\"1\"y=\"2\"/>", "no blank before an attribute"},
        {"<?xml version=\"1.0\"?><a>", "element a not closed"},
        {"<?xml version=\"1.0\"?><a/><b/>", "text after the root element"},
        {"<?xml version=\"1.0\"?><a>dpiAware</a>", "text inside element a"},
    };
    for (const auto& [text, error] : bad) {
        XmlElement root;
        XmlParser parser(text);
        EXPECT_FALSE(parser.Document(&root)) << text;
        // The parser appends the offset to its message, so the expected text is searched for
        // rather than compared whole.
        EXPECT_NE(parser.error().find(error), std::string::npos) << text << ": " << parser.error();
    }
    XmlElement root;
    // One accepted document that uses what the refused ones do not: a comment, single quotes,
    // blanks between elements, and both a self-closed and an explicitly closed child.
    std::string good = "<?xml version=\"1.0\"?>\n<!-- c --><a k='v'>\n<b/> <c></c></a>\n";
    XmlParser parser(good);
    EXPECT_TRUE(parser.Document(&root)) << parser.error();
    EXPECT_EQ(root.children.size(), 2u);
}

TEST_F(StubLayout, ImportsOnlyKnownSystemDlls) {
    const std::vector<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL",
                                              "MSVCRT.DLL"};
    // Without this an import table that was not read would let the loop below pass with nothing
    // checked.
    EXPECT_FALSE(pe().imported_dlls.empty());
    // Taken by value, because the name is put in upper case for the comparison and the shared dump
    // must stay as it was read. Linkers differ in the case they write.
    for (std::string dll : pe().imported_dlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), dll), allowed.end())
            << "imports from " << dll;
    }
    // Delay-loaded and bound imports would name DLLs the table above misses.
    ASSERT_GT(pe().directory_rva.size(), 13u);
    // Slot 11 is the bound import table and slot 13 the delay-load table; the size check above
    // covers both indexes.
    EXPECT_EQ(pe().directory_size[11], 0u);
    EXPECT_EQ(pe().directory_size[13], 0u);
}

TEST_F(StubLayout, FitsInThirtyTwoKilobytes) {
    EXPECT_LE(pe().bytes.size(), SIZE_LIMIT);
}

// The locator's walk over the file on disk must end on the placeholder.
TEST_F(StubLayout, LocatorLandsOnThePlaceholder) {
    const Resource* package = Package();
    ASSERT_NE(package, nullptr);
    package::MemoryBytes bytes{pe().bytes.data(), pe().bytes.size()};
    package::LocatorResult walk = package::LocatePackage(package::MemorySource(&bytes));
    EXPECT_EQ(walk.step, package::LocatorStep::Found);
    // The two sides come from separate readings of the same bytes: the locator's own walk and the
    // file offset found by ReadResources.
    EXPECT_EQ(walk.target, package->file_offset);

    sim::Config config;
    config.module_path = VORELTA_STUB_PATH;
    // The simulated system must know the module path before OpenPackage runs, so that it opens
    // this same executable.
    sim::Reset(config);
    HFILE opened = OpenPackage();
    ASSERT_NE(opened, HFILE_ERROR);
    // Seeking by 0 from the current position reports where the handle stands without moving it.
    // This has to come before the read, which moves it by 4.
    EXPECT_EQ(uint64_t(_llseek(opened, 0, FILE_CURRENT)), package->file_offset);
    unsigned char placeholder[4] = {};
    EXPECT_EQ(_lread(opened, placeholder, 4), 4u);
    EXPECT_TRUE(std::equal(placeholder, placeholder + 4, pe().bytes.begin() + package->file_offset));
    _lclose(opened);
    // With the returned handle closed, a count above 0 would mean that OpenPackage left another
    // one open.
    EXPECT_EQ(sim::open_file_handles(), 0);
}

}  // namespace
