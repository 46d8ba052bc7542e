// The installer stub's resource section rebuilt for pack and make: the
// resources laid out again the way the package locator needs them, the
// author's icon file (--icon) in place of the stub's icon, and the version
// details (--product, --company...) as a VERSIONINFO. Nothing here reads or
// writes a file: the callers hand over and take back bytes.
#pragma once

#include "reading/resources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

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
bool LayOutResources(std::vector<uint8_t>* image,
                     const std::vector<reading::Resource>& resources, std::string* error);

// The images of a .ico file, in the file's order, each checked to be whole:
// a DIB with its header within the image, or a PNG whose chunks run to its
// IEND. A zero planes or bit count in the file's directory is taken from
// the image itself, as Windows picks the image to show by it. False, with
// `error` naming what is wrong (not an icon file, no images, an image
// outside the file, a truncated PNG...), for anything else.
bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<reading::IconImage>* images,
                   std::string* error);

// `resources` with every icon and icon group removed and `images` added as
// icons 1, 2... and the group ICON_GROUP_ID that lists them, in
// RESOURCE_LANGUAGE_US.
void ReplaceIcon(std::vector<reading::Resource>* resources,
                 const std::vector<reading::IconImage>& images);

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

}  // namespace authoring
