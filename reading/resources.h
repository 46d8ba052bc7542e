// The installer stub's resources as the tool reads and rewrites them: the
// resource tree of a 32-bit PE image, laid out again the way the package
// locator needs it; the author's icon file; the version details Windows
// shows in a file's properties and in its elevation prompt. Nothing here
// reads or writes a file: the callers hand over and take back bytes.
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

// Replaces the resource section of `image` with `resources`, laid out for
// the package locator: the directory sorted as Windows looks it up (named
// entries first, by their text, then numbers in ascending order), the
// directories breadth first, then the data entries, the names and the
// data, 8-byte aligned, the data of the "LASTRES" type last of all. The
// image is cut at the end of the section's raw data; the section's sizes,
// the size of the initialized data, SizeOfImage and the resource data
// directory follow the new section, and the checksum is cleared, since no
// checksum survives a package being appended. The section must be the last
// one, in the table, in memory and in the file, and "LASTRES" must be
// among the resources with one resource in one language. False, with the
// image left as it was and `error` saying why, otherwise.
bool LayOutResources(std::vector<uint8_t>* image, const std::vector<Resource>& resources,
                     std::string* error);

// One image of an icon, as a .ico file holds it and as RT_ICON keeps it.
struct IconImage {
    uint32_t width = 0, height = 0;   // 1 to 256
    uint8_t colours = 0;              // the directory's colour count, 0 for 256 or more
    uint16_t planes = 0, bit_count = 0;
    bool png = false;                 // PNG-compressed rather than a DIB
    std::vector<uint8_t> data;
};

// The images of a .ico file, in the file's order, each checked to be whole:
// a DIB with its header within the image, or a PNG whose chunks run to its
// IEND. A zero planes or bit count in the file's directory is taken from
// the image itself, as Windows picks the image to show by it. False, with
// `error` naming what is wrong (not an icon file, no images, an image
// outside the file, a truncated PNG...), for anything else.
bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                   std::string* error);

// `resources` with every icon and icon group removed and `images` added as
// icons 1, 2... and the group ICON_GROUP_ID that lists them, in
// RESOURCE_LANGUAGE_US.
void ReplaceIcon(std::vector<Resource>* resources, const std::vector<IconImage>& images);

// The images listed by icon group ICON_GROUP_ID of `resources` (the first
// language there is), in the group's order, each with its data when the
// icon it names is there; empty when there is no such group.
std::vector<IconImage> IconOf(const std::vector<Resource>& resources);

// "16x16", "256x256 PNG": an image as list shows it, with its bit count
// ("32x32 4-bit") when it has one.
std::string IconImageText(const IconImage& image);

// The version details of an installer. `strings` are the StringFileInfo's
// pairs, in UTF-8, in the order written; an empty version stays out of the
// fixed part (0.0.0.0).
struct VersionDetails {
    std::string product;           // ProductName; empty: the title
    std::string company;           // CompanyName; empty: none
    std::string description;       // FileDescription; empty: from the title
    std::string copyright;         // LegalCopyright; empty: none
    std::string file_version;      // FileVersion; empty: the product version
    std::string product_version;   // ProductVersion; empty: the file version
    bool given() const {
        return !product.empty() || !company.empty() || !description.empty() ||
               !copyright.empty() || !file_version.empty() || !product_version.empty();
    }
};

// True when `text` is a version the fixed part can hold: one to four
// numbers from 0 to 65535 separated by dots ("2", "1.4", "1.2.3.4").
bool IsVersionNumber(const std::string& text);

// The VERSIONINFO resource data of `details`, the defaults filled in
// from `title` (UTF-8): a VS_FIXEDFILEINFO of an application with the file
// and product versions, a StringFileInfo in U.S. English and Unicode
// (040904B0) with the strings that have a value, and the VarFileInfo
// translation that names it.
std::vector<uint8_t> VersionResource(const VersionDetails& details, const std::string& title);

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
