/*
 * Reads the resource tree of a 32-bit PE image held in memory, and picks icon images and version
 * details out of resources. FindResourceSection goes through the headers to the section;
 * ReadResources then runs a TreeReader over it, which turns the leaves into one flat list. IconOf
 * searches such a list, while ParseVersionResource takes one resource's bytes and descends their
 * nested blocks through ReadBlock and ForChildren. Offsets and lengths come from the image, so
 * they are compared with the bytes at hand before use.
 */
#include "reading/resources.h"

#include "system/text.h"
#include "package/format.h"

#include <algorithm>
#include <cstring>

using namespace sys;

using package::GetU16;
using package::GetU32;

namespace reading {
namespace {

using package::PE32_MAGIC;
constexpr uint32_t NAME_IS_TEXT = package::RESOURCE_NAME_IS_STRING_FLAG;
// Against a hostile installer's tree, whose three levels could otherwise
// multiply to billions of resources.
constexpr size_t RESOURCE_LIMIT = 65536;
constexpr uint64_t RESOURCE_BYTES_LIMIT = 256u << 20;

constexpr uint32_t SECTION_ALIGNMENT = 32;
constexpr uint32_t FILE_ALIGNMENT = 36;
constexpr uint32_t DIRECTORY_COUNT = 92;

uint64_t AlignUp(uint64_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
// The subtraction runs only once `at` is known to lie within the bytes, so a huge count cannot
// wrap round as at + count could.
bool Has(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

// Adds no terminator, as the keys ReadBlock collects have none either.
std::vector<uint16_t> Ascii16(const char* text) {
    std::vector<uint16_t> units;
    while (*text) units.push_back(uint8_t(*text++));
    return units;
}

}  // namespace

bool FindResourceSection(const std::vector<uint8_t>& image, ResourceSection* h,
                         std::string* error) {
    using namespace package;
    if (!Has(image, DOS_LFANEW_OFFSET, 4) || image[0] != 'M' || image[1] != 'Z') {
        *error = "not an executable (no MZ header)";
        return false;
    }
    uint64_t pe = GetU32(&image[DOS_LFANEW_OFFSET]);
    if (!Has(image, pe, PE_SIGNATURE_SIZE + FILE_HEADER_SIZE) ||
        GetU32(&image[pe]) != 0x00004550u) {
        *error = "not a PE executable (no PE signature)";
        return false;
    }
    uint64_t file_header = pe + PE_SIGNATURE_SIZE;
    unsigned sections = GetU16(&image[file_header + 2]);
    unsigned optional_size = GetU16(&image[file_header + 16]);
    h->optional = file_header + FILE_HEADER_SIZE;
    // The optional header must reach through the resource directory's entry, 96 + 8 * 3 = 120
    // bytes at least. The alignments read below lie within that, so they need no check of their
    // own.
    if (optional_size < PE_DATA_DIRECTORIES + 8 * (PE_RESOURCE_DIRECTORY + 1) ||
        !Has(image, h->optional, optional_size) || GetU16(&image[h->optional]) != PE32_MAGIC ||
        GetU32(&image[h->optional + DIRECTORY_COUNT]) <= PE_RESOURCE_DIRECTORY) {
        *error = "not a 32-bit executable with a resource data directory";
        return false;
    }
    h->section_alignment = GetU32(&image[h->optional + SECTION_ALIGNMENT]);
    h->file_alignment = GetU32(&image[h->optional + FILE_ALIGNMENT]);
    uint64_t table = h->optional + optional_size;
    if (sections == 0 || !Has(image, table, uint64_t(sections) * SECTION_HEADER_SIZE)) {
        *error = "the section table runs past the end of the file";
        return false;
    }
    // The first ".rsrc", as the locator takes it; it is the last section
    // when every other one lies before it, in the table, in memory and in
    // the file.
    unsigned index = sections;
    for (unsigned i = 0; i < sections && index == sections; ++i) {
        const char* name = reinterpret_cast<const char*>(&image[table + uint64_t(i) * SECTION_HEADER_SIZE]);
        // A name that fills all eight bytes has no terminator, so the length is bounded.
        if (std::string(name, strnlen(name, 8)) == ".rsrc") index = i;
    }
    if (index == sections) {
        *error = "the image has no \".rsrc\" section";
        return false;
    }
    h->section = table + uint64_t(index) * SECTION_HEADER_SIZE;
    const uint8_t* s = &image[h->section];
    h->virtual_size = GetU32(s + 8);
    h->virtual_address = GetU32(s + 12);
    h->raw_size = GetU32(s + 16);
    h->raw = GetU32(s + 20);
    // Starts from the place in the table; the loop then clears it for a section at the same or a
    // higher address, or one whose file bytes end past this one's start. A section with no raw
    // size takes no room in the file, so its file offset is ignored.
    h->last = index + 1 == sections;
    for (unsigned i = 0; i < sections; ++i) {
        const uint8_t* o = &image[table + uint64_t(i) * SECTION_HEADER_SIZE];
        if (i != index && (GetU32(o + 12) >= h->virtual_address ||
                           (GetU32(o + 16) && uint64_t(GetU32(o + 20)) + GetU32(o + 16) > h->raw)))
            h->last = false;
    }
    return true;
}

namespace {

// Reads the tree depth first, in directory order.
struct TreeReader {
    // Both references must outlive the reader. Directory, name and data entry offsets count from
    // the section's start, so h.raw is added before the image is indexed.
    const std::vector<uint8_t>& image;
    const ResourceSection& h;
    uint64_t end;        // of the section's bytes in the file
    std::vector<Resource>* out;
    uint64_t bytes = 0;
    std::string error;

    bool Fail(const std::string& what) {
        error = what;
        return false;
    }
    // `end` is never past the image, so a range that passes here can be indexed in it.
    bool InSection(uint64_t offset, uint64_t count) const {
        return h.raw + offset <= end && count <= end - (h.raw + offset);
    }

    bool Name(uint32_t field, ResourceName* name) {
        if (!(field & NAME_IS_TEXT)) {
            name->id = field;
            return true;
        }
        // Without the flag, the field is the offset of a 16-bit count, followed by that many
        // UTF-16 units.
        uint64_t at = field & ~NAME_IS_TEXT;
        if (!InSection(at, 2)) return Fail("a resource name lies outside the resource section");
        uint16_t count = GetU16(&image[h.raw + at]);
        if (!InSection(at + 2, 2 * uint64_t(count)))
            return Fail("a resource name lies outside the resource section");
        for (uint16_t i = 0; i < count; ++i)
            name->text.push_back(GetU16(&image[h.raw + at + 2 + 2 * i]));
        return true;
    }

    // Levels 1, 2 and 3 give type, name and language. The path is copied for each entry, so one
    // branch leaves nothing behind in the next. An offset may lead back to a directory already
    // open; the fixed depth ends such a descent.
    bool Directory(uint32_t offset, int level, Resource path) {
        using namespace package;
        if (!InSection(offset, RESOURCE_DIRECTORY_SIZE))
            return Fail("a resource directory lies outside the resource section");
        const uint8_t* d = &image[h.raw + offset];
        uint64_t count = uint64_t(GetU16(d + 12)) + GetU16(d + 14);
        if (!InSection(offset + RESOURCE_DIRECTORY_SIZE, count * RESOURCE_ENTRY_SIZE))
            return Fail("a resource directory lies outside the resource section");
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = d + RESOURCE_DIRECTORY_SIZE + i * RESOURCE_ENTRY_SIZE;
            uint32_t name = GetU32(e), target = GetU32(e + 4);
            bool leaf = level == 3;
            // Levels 1 and 2 must point to subdirectories and level 3 to data.
            if (bool(target & RESOURCE_SUBDIRECTORY_FLAG) == leaf)
                return Fail("the resource directory is not three levels deep");
            Resource next = path;
            if (level == 1 && !Name(name, &next.type)) return false;
            if (level == 2 && !Name(name, &next.name)) return false;
            if (level == 3) next.language = name;
            bool ok = leaf ? Data(target, next)
                           : Directory(target & ~RESOURCE_SUBDIRECTORY_FLAG, level + 1, next);
            if (!ok) return false;
        }
        return true;
    }

    bool Data(uint32_t offset, Resource resource) {
        if (out->size() >= RESOURCE_LIMIT) return Fail("the image holds too many resources");
        if (!InSection(offset, package::RESOURCE_DATA_ENTRY_SIZE))
            return Fail("a resource data entry lies outside the resource section");
        const uint8_t* e = &image[h.raw + offset];
        uint32_t rva = GetU32(e), size = GetU32(e + 4);
        resource.code_page = GetU32(e + 8);
        // Turns a memory address into a file offset: 0x5100, in a section at 0x5000 stored from
        // 0x3000, gives 0x3100. An address below the section wraps round here and is refused by
        // the next test.
        uint64_t at = uint64_t(rva) - h.virtual_address + h.raw;
        if (rva < h.virtual_address || at > end)
            return Fail("resource data lies outside the resource section");
        if (at < end) {
            if (size > end - at) return Fail("resource data lies outside the resource section");
            // Counts the copies made, since several entries may name the same bytes.
            bytes += size;
            if (bytes > RESOURCE_BYTES_LIMIT) return Fail("the image's resources are too large");
            resource.data.assign(image.begin() + at, image.begin() + at + size);
        }
        out->push_back(std::move(resource));
        return true;
    }
};

// A block of the resource between `at` and `end`: its key, where its value
// begins and where its children begin.
struct BlockView {
    uint64_t at = 0, end = 0, value = 0, children = 0;
    uint16_t value_length = 0, type = 0;
    std::vector<uint16_t> key;
};

// `b` must be fresh, as the key is appended to it. On success its end is within `limit` and at
// least 6 bytes past `at`, which is what moves ForChildren forward.
bool ReadBlock(const std::vector<uint8_t>& data, uint64_t at, uint64_t limit, BlockView* b,
               std::string* error) {
    if (at + 6 > limit || !Has(data, at, 6)) {
        *error = "a block at offset " + std::to_string(at) + " runs past its parent";
        return false;
    }
    uint16_t length = GetU16(&data[at]);
    if (length < 6 || at + length > limit) {
        *error = "the block at offset " + std::to_string(at) + " runs past its parent";
        return false;
    }
    b->at = at;
    b->end = at + length;
    b->value_length = GetU16(&data[at + 2]);
    b->type = GetU16(&data[at + 4]);
    uint64_t p = at + 6;
    for (;; p += 2) {
        if (p + 2 > b->end) {
            *error = "the key of the block at offset " + std::to_string(at) + " is not terminated";
            return false;
        }
        uint16_t unit = GetU16(&data[p]);
        if (unit == 0) break;
        b->key.push_back(unit);
    }
    // Padding counts from the start of the data, not of the block. With the 15-unit key
    // VS_VERSION_INFO at the root, the terminator is at 6 + 30 = 36, so the value starts at 38
    // rounded up to 40; 52 bytes of value then put the children at 92.
    b->value = AlignUp(p + 2, 4);
    // Type 1 is text, whose length is in UTF-16 units; otherwise it is in bytes.
    uint64_t value_bytes = b->type == 1 ? 2 * uint64_t(b->value_length) : b->value_length;
    // Rounding may step past a block that ends with its value; the cut to its end leaves it
    // without children.
    b->children = std::min(b->end, AlignUp(b->value + value_bytes, 4));
    return true;
}

// Calls `visit` for each child block of `parent`.
template <typename Visit>
bool ForChildren(const std::vector<uint8_t>& data, const BlockView& parent, std::string* error,
                 Visit visit) {
    // Rounding the next start up may pass the parent's end, which ends the loop as a success. A
    // false from `visit` stops the walk and is passed up.
    for (uint64_t at = parent.children; at + 6 <= parent.end;) {
        if (GetU16(&data[at]) == 0) break;  // padding some compilers leave
        BlockView child;
        if (!ReadBlock(data, at, parent.end, &child, error) || !visit(child)) return false;
        at = AlignUp(child.end, 4);
    }
    return true;
}

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

IconImage IconImageOfEntry(const uint8_t* e) {
    IconImage image;
    image.width = e[0] ? e[0] : 256;
    image.height = e[1] ? e[1] : 256;
    image.colours = e[2];
    image.planes = GetU16(e + 4);
    image.bit_count = GetU16(e + 6);
    return image;
}

bool IsPng(const std::vector<uint8_t>& data) {
    return data.size() >= 8 && std::equal(PNG_SIGNATURE, PNG_SIGNATURE + 8, data.begin());
}

bool ReadResources(const std::vector<uint8_t>& image, std::vector<Resource>* resources,
                   std::string* error) {
    ResourceSection h;
    if (!FindResourceSection(image, &h, error)) return false;
    // The header may claim more bytes than the image holds, as when the image was cut, so the
    // nearer end counts.
    uint64_t end = std::min<uint64_t>(uint64_t(h.raw) + h.raw_size, image.size());
    if (h.raw > end) {
        *error = "the resource section lies outside the file";
        return false;
    }
    resources->clear();
    TreeReader reader{image, h, end, resources, 0, std::string()};
    if (!reader.Directory(0, 1, Resource())) {
        *error = reader.error;
        return false;
    }
    return true;
}

std::vector<IconImage> IconOf(const std::vector<Resource>& resources) {
    auto find = [&](uint32_t type, uint32_t id) -> const Resource* {
        for (const Resource& r : resources)
            if (r.type.text.empty() && r.type.id == type && r.name.text.empty() && r.name.id == id)
                return &r;
        return nullptr;
    };
    std::vector<IconImage> images;
    const Resource* group = find(RESOURCE_GROUP_ICON, ICON_GROUP_ID);
    if (!group || group->data.size() < 6) return images;
    const std::vector<uint8_t>& g = group->data;
    uint32_t count = GetU16(&g[4]);
    // Entries of 14 bytes follow a 6-byte header, and only whole ones are read: 34 bytes hold two,
    // even if the count says three.
    for (uint32_t i = 0; i < count && 6 + 14 * uint64_t(i + 1) <= g.size(); ++i) {
        const uint8_t* e = &g[6 + 14 * i];
        IconImage image = IconImageOfEntry(e);
        // An entry ends with its icon's id. When that icon is not there, the image is still
        // listed, with empty data.
        if (const Resource* icon = find(RESOURCE_ICON, GetU16(e + 12))) {
            image.data = icon->data;
            image.png = IsPng(icon->data);
        }
        images.push_back(std::move(image));
    }
    return images;
}

std::string IconImageText(const IconImage& image) {
    std::string text = std::to_string(image.width) + "x" + std::to_string(image.height);
    if (image.bit_count) text += " " + std::to_string(image.bit_count) + "-bit";
    if (image.png) text += " PNG";
    return text;
}

bool ParseVersionResource(const std::vector<uint8_t>& data, VersionInfo* info, std::string* error) {
    *info = VersionInfo();
    BlockView root;
    if (!ReadBlock(data, 0, data.size(), &root, error)) return false;
    if (root.key != Ascii16("VS_VERSION_INFO")) {
        *error = "it does not start with a VS_VERSION_INFO block";
        return false;
    }
    // A missing or short fixed part is no error: `fixed` stays false and the strings are still
    // read.
    if (root.value_length >= VERSION_FIXED_SIZE && root.value + VERSION_FIXED_SIZE <= root.end &&
        GetU32(&data[root.value]) == VERSION_FIXED_SIGNATURE) {
        info->fixed = true;
        const uint8_t* f = &data[root.value];
        // Each version is two words, high half first: 0x00010002 and 0x00030004 give 1, 2, 3, 4.
        uint32_t words[4] = {GetU32(f + 8), GetU32(f + 12), GetU32(f + 16), GetU32(f + 20)};
        for (int i = 0; i < 2; ++i) {
            info->file_version[2 * i] = uint16_t(words[i] >> 16);
            info->file_version[2 * i + 1] = uint16_t(words[i]);
            info->product_version[2 * i] = uint16_t(words[2 + i] >> 16);
            info->product_version[2 * i + 1] = uint16_t(words[2 + i]);
        }
    }
    // Goes down three levels: StringFileInfo, its tables, their strings. Other children of the
    // root return true to be passed over, since false would end the walk.
    return ForChildren(data, root, error, [&](const BlockView& child) {
        if (child.key != Ascii16("StringFileInfo")) return true;
        return ForChildren(data, child, error, [&](const BlockView& table) {
            return ForChildren(data, table, error, [&](const BlockView& string) {
                std::vector<uint16_t> value;
                // The value ends at the first zero unit or at the block's end, whatever its stated
                // length; a string without a value is kept with an empty one.
                for (uint64_t p = string.value; p + 2 <= string.end; p += 2) {
                    uint16_t unit = GetU16(&data[p]);
                    if (unit == 0) break;
                    value.push_back(unit);
                }
                info->strings.emplace_back(Utf16ToUtf8(string.key), Utf16ToUtf8(value));
                return true;
            });
        });
    });
}

std::string VersionText(const uint16_t (&parts)[4]) {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

}  // namespace reading
