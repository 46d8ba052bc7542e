// The installer stub's resources as the tool reads them: the resource tree
// of a 32-bit PE image, its icon and the version details Windows shows in a
// file's properties, for list; and where the section lies, for the writer
// that lays it out again (authoring/resource_writer.h). Nothing here reads
// a file: the callers hand over bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reading {

// Resource types by number, as Windows defines them.
constexpr uint32_t RESOURCE_ICON = 3;
constexpr uint32_t RESOURCE_GROUP_ICON = 14;
constexpr uint32_t RESOURCE_VERSION = 16;
constexpr uint32_t RESOURCE_MANIFEST = 24;
// The installer's icon group and the language of what the tool adds.
constexpr uint32_t ICON_GROUP_ID = 101;
constexpr uint32_t VERSION_ID = 1;
constexpr uint32_t RESOURCE_LANGUAGE_US = 1033;

// A type or a resource's name: a number, or UTF-16 text when `text` is
// not empty.
struct ResourceName {
    uint32_t id = 0;
    std::vector<uint16_t> text;
    bool operator==(const ResourceName& o) const { return id == o.id && text == o.text; }
};

struct Resource {
    ResourceName type, name;
    uint32_t language = 0;
    uint32_t code_page = 0;
    std::vector<uint8_t> data;
};

// The resources of `image`, a 32-bit PE image, in the order of the
// directory of its first ".rsrc" section, wherever that lies. A resource whose data begins exactly at the end of
// `image` reads as empty: given an installer cut at its package start,
// that is the package's resource, whose placeholder the package has
// overwritten. False, with `error` saying what is wrong, when the image
// has no readable resource section or any part of the tree or its data
// lies outside the section or the image.
bool ReadResources(const std::vector<uint8_t>& image, std::vector<Resource>* resources,
                   std::string* error);

// Fields of a PE32 optional header, from its start; the resource data
// directory is the data directories' PE_RESOURCE_DIRECTORY'th, 8 bytes each.
constexpr uint32_t PE_SIZE_OF_INITIALIZED_DATA = 8;
constexpr uint32_t PE_SIZE_OF_IMAGE = 56;
constexpr uint32_t PE_CHECKSUM = 64;
constexpr uint32_t PE_DATA_DIRECTORIES = 96;
constexpr uint32_t PE_RESOURCE_DIRECTORY = 2;

// Where the first ".rsrc" section of a 32-bit PE image lies, as the
// package locator takes it, with the file offsets a new section changes.
struct ResourceSection {
    uint64_t optional = 0;  // file offset of the optional header
    uint64_t section = 0;   // file offset of ".rsrc"'s section header
    uint32_t virtual_address = 0, virtual_size = 0, raw_size = 0, raw = 0;
    uint32_t section_alignment = 0, file_alignment = 0;
    // Every other section lies before it, in the table, in memory and in
    // the file.
    bool last = false;
};

// Finds the resource section of `image`. False, with `error` saying what
// is wrong (no MZ or PE header, not 32-bit, no resource data directory, no
// ".rsrc", a section table past the end), otherwise.
bool FindResourceSection(const std::vector<uint8_t>& image, ResourceSection* section,
                         std::string* error);

// One image of an icon, as a .ico file holds it and as RT_ICON keeps it.
struct IconImage {
    uint32_t width = 0, height = 0;   // 1 to 256
    uint8_t colours = 0;              // the directory's colour count, 0 for 256 or more
    uint16_t planes = 0, bit_count = 0;
    bool png = false;                 // PNG-compressed rather than a DIB
    std::vector<uint8_t> data;
};

// The image an icon directory's entry describes, without its data: the
// first 8 bytes of an entry, the same in a .ico file's directory and in an
// icon group (width and height, 0 for 256, colour count, a reserved byte,
// planes, bit count).
IconImage IconImageOfEntry(const uint8_t* entry);

// True when `data` starts with the PNG signature.
bool IsPng(const std::vector<uint8_t>& data);

// The images listed by icon group ICON_GROUP_ID of `resources` (the first
// language there is), in the group's order, each with its data when the
// icon it names is there; empty when there is no such group.
std::vector<IconImage> IconOf(const std::vector<Resource>& resources);

// "16x16", "256x256 PNG": an image as list shows it, with its bit count
// ("32x32 4-bit") when it has one.
std::string IconImageText(const IconImage& image);

// A VERSIONINFO's VS_FIXEDFILEINFO: its signature and size.
constexpr uint32_t VERSION_FIXED_SIGNATURE = 0xFEEF04BDu;
constexpr uint32_t VERSION_FIXED_SIZE = 52;

// What a VERSIONINFO resource says, for list.
struct VersionInfo {
    bool fixed = false;            // it has a VS_FIXEDFILEINFO
    uint16_t file_version[4] = {}, product_version[4] = {};
    std::vector<std::pair<std::string, std::string>> strings; // UTF-8, in order, every table
};

// The version details of `data`, a VERSIONINFO resource. False, with
// `error` saying where it is damaged, when a block runs outside its parent
// or its strings are not terminated.
bool ParseVersionResource(const std::vector<uint8_t>& data, VersionInfo* info, std::string* error);

// "1.2.3.4".
std::string VersionText(const uint16_t (&parts)[4]);

}  // namespace reading
