#include "authoring/resource_writer.h"

#include "system/text.h"
#include "package/format.h"

#include <algorithm>
#include <cstring>

using namespace sys;
using namespace reading;

using package::GetU16;
using package::GetU32;

namespace authoring {
namespace {

constexpr uint32_t NAME_IS_TEXT = package::RESOURCE_NAME_IS_STRING_FLAG;
constexpr uint32_t DATA_ALIGNMENT = 8;

void Put16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
    package::PutU16(out->data() + at, v);
}
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    package::PutU32(out->data() + at, v);
}
void Append16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void Append32(std::vector<uint8_t>* out, uint32_t v) {
    Append16(out, uint16_t(v));
    Append16(out, uint16_t(v >> 16));
}
void PadTo4(std::vector<uint8_t>* out) {
    while (out->size() % 4) out->push_back(0);
}
uint64_t AlignUp(uint64_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

bool NameLess(const ResourceName& a, const ResourceName& b) {
    if (a.text.empty() != b.text.empty()) return !a.text.empty();
    return a.text.empty() ? a.id < b.id : a.text < b.text;
}

bool ResourceLess(const Resource* a, const Resource* b) {
    if (!(a->type == b->type)) return NameLess(a->type, b->type);
    if (!(a->name == b->name)) return NameLess(a->name, b->name);
    return a->language < b->language;
}

bool IsPackageType(const ResourceName& type) {
    return type.text == Utf8ToUtf16(package::RESOURCE_TYPE);
}

// The section's bytes for `sorted` (in directory order) at `rva`:
// directories breadth first (the root, the types', the names'), the data
// entries, the names, then the data with the package's last. Unpadded.
std::vector<uint8_t> BuildSection(const std::vector<const Resource*>& sorted, uint32_t rva) {
    using namespace package;
    // Each level's directories as runs of `sorted`.
    struct Run { size_t first, count; };
    std::vector<Run> types, names;
    for (size_t i = 0; i < sorted.size(); ++i) {
        bool new_type = i == 0 || !(sorted[i]->type == sorted[i - 1]->type);
        if (new_type) types.push_back({i, 0});
        if (new_type || !(sorted[i]->name == sorted[i - 1]->name)) names.push_back({i, 0});
        ++names.back().count;
        ++types.back().count;
    }
    // Entries of the root: one per type; of a type's directory: one per name
    // in it; of a name's: one per language.
    auto names_in = [&](const Run& type) {
        size_t n = 0;
        for (const Run& name : names) n += name.first >= type.first && name.first < type.first + type.count;
        return n;
    };
    uint32_t size = RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * uint32_t(types.size());
    std::vector<uint32_t> type_at, name_at;
    for (const Run& type : types) {
        type_at.push_back(size);
        size += RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * uint32_t(names_in(type));
    }
    for (const Run& name : names) {
        name_at.push_back(size);
        size += RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * uint32_t(name.count);
    }
    uint32_t entries_at = size;
    size += RESOURCE_DATA_ENTRY_SIZE * uint32_t(sorted.size());
    // Names in the order their entries come, types' first.
    std::vector<std::pair<const ResourceName*, uint32_t>> texts;
    for (const Run& type : types)
        if (!sorted[type.first]->type.text.empty()) texts.push_back({&sorted[type.first]->type, 0});
    for (const Run& name : names)
        if (!sorted[name.first]->name.text.empty()) texts.push_back({&sorted[name.first]->name, 0});
    for (auto& text : texts) {
        text.second = size;
        size += 2 + 2 * uint32_t(text.first->text.size());
    }
    std::vector<size_t> data_order;
    for (size_t i = 0; i < sorted.size(); ++i)
        if (!IsPackageType(sorted[i]->type)) data_order.push_back(i);
    for (size_t i = 0; i < sorted.size(); ++i)
        if (IsPackageType(sorted[i]->type)) data_order.push_back(i);
    std::vector<uint32_t> data_at(sorted.size());
    for (size_t i : data_order) {
        size = uint32_t(AlignUp(size, DATA_ALIGNMENT));
        data_at[i] = size;
        size += uint32_t(sorted[i]->data.size());
    }

    std::vector<uint8_t> out(size, 0);
    auto text_at = [&](const ResourceName* name) {
        for (const auto& text : texts)
            if (text.first == name) return text.second | NAME_IS_TEXT;
        return 0u;
    };
    auto name_field = [&](const ResourceName& name) {
        return name.text.empty() ? name.id : text_at(&name);
    };
    auto header = [&](uint32_t at, const std::vector<const ResourceName*>& entries) {
        uint16_t named = 0;
        for (const ResourceName* e : entries) named += !e->text.empty();
        Put16(&out, at + 12, named);
        Put16(&out, at + 14, uint16_t(entries.size() - named));
    };
    std::vector<const ResourceName*> root;
    for (size_t t = 0; t < types.size(); ++t) {
        const Resource* first = sorted[types[t].first];
        root.push_back(&first->type);
        uint32_t e = RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * uint32_t(t);
        Put32(&out, e, name_field(first->type));
        Put32(&out, e + 4, type_at[t] | RESOURCE_SUBDIRECTORY_FLAG);
        std::vector<const ResourceName*> in_type;
        for (size_t n = 0; n < names.size(); ++n) {
            if (names[n].first < types[t].first || names[n].first >= types[t].first + types[t].count)
                continue;
            const Resource* named = sorted[names[n].first];
            uint32_t ne = type_at[t] + RESOURCE_DIRECTORY_SIZE +
                          RESOURCE_ENTRY_SIZE * uint32_t(in_type.size());
            in_type.push_back(&named->name);
            Put32(&out, ne, name_field(named->name));
            Put32(&out, ne + 4, name_at[n] | RESOURCE_SUBDIRECTORY_FLAG);
            std::vector<const ResourceName*> none;
            for (size_t l = 0; l < names[n].count; ++l) {
                size_t index = names[n].first + l;
                uint32_t le = name_at[n] + RESOURCE_DIRECTORY_SIZE + RESOURCE_ENTRY_SIZE * uint32_t(l);
                Put32(&out, le, sorted[index]->language);
                Put32(&out, le + 4, entries_at + RESOURCE_DATA_ENTRY_SIZE * uint32_t(index));
            }
            Put16(&out, name_at[n] + 14, uint16_t(names[n].count));
        }
        header(type_at[t], in_type);
    }
    header(0, root);
    for (size_t i = 0; i < sorted.size(); ++i) {
        uint32_t e = entries_at + RESOURCE_DATA_ENTRY_SIZE * uint32_t(i);
        Put32(&out, e, rva + data_at[i]);
        Put32(&out, e + 4, uint32_t(sorted[i]->data.size()));
        Put32(&out, e + 8, sorted[i]->code_page);
        std::copy(sorted[i]->data.begin(), sorted[i]->data.end(), out.begin() + data_at[i]);
    }
    for (const auto& text : texts) {
        Put16(&out, text.second, uint16_t(text.first->text.size()));
        for (size_t c = 0; c < text.first->text.size(); ++c)
            Put16(&out, text.second + 2 + 2 * c, text.first->text[c]);
    }
    return out;
}

// PNG chunks: a big-endian length, the type, the data, a CRC.
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG image of the icon: its size and bit count from IHDR, its chunks
// walked to IEND.
bool CheckPng(const std::vector<uint8_t>& data, IconImage* image, std::string* error) {
    size_t at = 8;
    bool header = false;
    for (;;) {
        if (data.size() - at < 12) {
            *error = "is a truncated PNG (it ends before its IEND chunk)";
            return false;
        }
        uint32_t length = BigEndian32(&data[at]);
        std::string type(data.begin() + at + 4, data.begin() + at + 8);
        if (length > data.size() - at - 12) {
            *error = "is a truncated PNG (its " + EscapeControls(type) +
                     " chunk runs past the end of the image)";
            return false;
        }
        if (!header) {
            if (type != "IHDR" || length != 13) {
                *error = "is a PNG without its IHDR chunk first";
                return false;
            }
            const uint8_t* h = &data[at + 8];
            uint32_t width = BigEndian32(h), height = BigEndian32(h + 4);
            static const uint8_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
            uint8_t depth = h[8], colour = h[9];
            if (width != image->width || height != image->height) {
                *error = "is a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                         " where the icon's directory says " + IconImageText(*image);
                return false;
            }
            if (colour > 6 || !channels[colour]) {
                *error = "is a PNG of an unknown colour type " + std::to_string(colour);
                return false;
            }
            if (image->bit_count == 0) image->bit_count = uint16_t(depth * channels[colour]);
            if (image->planes == 0) image->planes = 1;
            header = true;
        }
        at += 12 + size_t(length);
        if (type == "IEND") return true;
    }
}

// A DIB image: BITMAPINFOHEADER (or a later one), the palette, the colour
// bitmap and the mask, each row a multiple of 4 bytes, the height twice the
// icon's (colour and mask).
bool CheckDib(const std::vector<uint8_t>& data, IconImage* image, std::string* error) {
    uint32_t header = data.size() >= 4 ? GetU32(&data[0]) : 0;
    if (header < 40 || header > data.size()) {
        *error = "is neither a PNG nor a bitmap with its header";
        return false;
    }
    int32_t width = int32_t(GetU32(&data[4]));
    uint16_t planes = GetU16(&data[12]), bits = GetU16(&data[14]);
    uint32_t colours_used = GetU32(&data[32]);
    if (width <= 0 || width > 256 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 &&
                                      bits != 24 && bits != 32)) {
        *error = "is a bitmap of a width or bit count no icon has";
        return false;
    }
    uint64_t palette = bits <= 8 ? 4 * uint64_t(colours_used ? colours_used : 1u << bits) : 0;
    uint64_t rows = image->height;
    uint64_t colour = (uint64_t(width) * bits + 31) / 32 * 4 * rows;
    uint64_t mask = (uint64_t(width) + 31) / 32 * 4 * rows;
    uint64_t needed = header + palette + colour + mask;
    if (needed > data.size()) {
        *error = "is cut short: its bitmap needs " + std::to_string(needed) +
                 " bytes, the file gives it " + std::to_string(data.size());
        return false;
    }
    if (image->bit_count == 0) image->bit_count = bits;
    if (image->planes == 0) image->planes = planes;
    return true;
}

// VERSIONINFO blocks: a length, a value length, a type (1 text, 0 binary),
// a key in UTF-16, then the value and the children, each on a 4-byte
// boundary of the resource.
std::vector<uint8_t> Block(const char* key, uint16_t type, const std::vector<uint8_t>& value,
                           uint16_t value_length, const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> out(6, 0);
    for (uint16_t unit : Utf8ToUtf16(key)) Append16(&out, unit);
    Append16(&out, 0);
    PadTo4(&out);
    out.insert(out.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        PadTo4(&out);
        out.insert(out.end(), child.begin(), child.end());
    }
    Put16(&out, 0, uint16_t(out.size()));
    Put16(&out, 2, value_length);
    Put16(&out, 4, type);
    return out;
}

std::vector<uint8_t> StringBlock(const char* key, const std::string& utf8) {
    std::vector<uint16_t> units = Utf8ToUtf16(utf8);
    units.push_back(0);
    std::vector<uint8_t> value;
    for (uint16_t unit : units) Append16(&value, unit);
    return Block(key, 1, value, uint16_t(units.size()), {});
}

constexpr uint32_t VOS_WINDOWS32 = 0x4;
constexpr uint32_t VFT_APP = 0x1;
constexpr uint32_t VS_FILEFLAGSMASK = 0x3F;
constexpr char STRING_TABLE[] = "040904B0";   // U.S. English, Unicode
constexpr uint32_t TRANSLATION = 0x04B00409u; // the same as language and code page

void ParseVersion(const std::string& text, uint16_t (&parts)[4]) {
    size_t part = 0;
    uint32_t value = 0;
    for (char c : text + ".") {
        if (c == '.') {
            if (part < 4) parts[part++] = uint16_t(value);
            value = 0;
        } else {
            value = value * 10 + uint32_t(c - '0');
        }
    }
}

}  // namespace

bool LayOutResources(std::vector<uint8_t>* image, const std::vector<Resource>& resources,
                     std::string* error) {
    ResourceSection h;
    if (!FindResourceSection(*image, &h, error)) return false;
    if (!h.last) {
        *error = "\".rsrc\" is not the last section: the package would not follow its data";
        return false;
    }
    if (h.section_alignment == 0 || h.file_alignment == 0) {
        *error = "the image gives no section or file alignment";
        return false;
    }
    uint64_t directory = h.optional + PE_DATA_DIRECTORIES + 8 * PE_RESOURCE_DIRECTORY;
    if (GetU32(&(*image)[directory]) != h.virtual_address) {
        *error = "the resource data directory does not point at \".rsrc\"";
        return false;
    }
    std::vector<const Resource*> sorted;
    for (const Resource& r : resources) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), ResourceLess);
    size_t packages = 0;
    for (const Resource* r : sorted) packages += IsPackageType(r->type);
    if (packages != 1) {
        *error = "the resources must hold one \"LASTRES\" resource in one language, not " +
                 std::to_string(packages);
        return false;
    }
    std::vector<uint8_t> section = BuildSection(sorted, h.virtual_address);
    uint64_t used = section.size();
    uint64_t raw_size = AlignUp(used, h.file_alignment);
    uint64_t image_size = AlignUp(uint64_t(h.virtual_address) + used, h.section_alignment);
    if (image_size > 0xFFFFFFFFu || uint64_t(h.raw) + raw_size > 0xFFFFFFFFu) {
        *error = "the resources are too large for the image";
        return false;
    }
    section.resize(size_t(raw_size), 0);
    std::vector<uint8_t>& out = *image;
    uint32_t initialized = GetU32(&out[h.optional + PE_SIZE_OF_INITIALIZED_DATA]);
    Put32(&out, h.optional + PE_SIZE_OF_INITIALIZED_DATA,
          uint32_t(initialized - h.raw_size + raw_size));
    Put32(&out, h.optional + PE_SIZE_OF_IMAGE, uint32_t(image_size));
    Put32(&out, h.optional + PE_CHECKSUM, 0);
    Put32(&out, directory + 4, uint32_t(used));
    Put32(&out, h.section + 8, uint32_t(used));
    Put32(&out, h.section + 16, uint32_t(raw_size));
    out.resize(h.raw);
    out.insert(out.end(), section.begin(), section.end());
    return true;
}

bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* result,
                   std::string* error) {
    result->clear();
    std::vector<IconImage> taken;
    std::vector<IconImage>* images = &taken;
    if (IsPng(file)) {
        *error = "is a PNG picture, not an icon file (.ico)";
        return false;
    }
    if (file.size() < 6 || GetU16(&file[0]) != 0 || (GetU16(&file[2]) != 1 && GetU16(&file[2]) != 2)) {
        *error = "is not an icon file (.ico): it does not start with an icon's header";
        return false;
    }
    if (GetU16(&file[2]) == 2) {
        *error = "is a cursor file, not an icon file";
        return false;
    }
    uint32_t count = GetU16(&file[4]);
    if (count == 0) {
        *error = "holds no images: its image count is 0";
        return false;
    }
    uint64_t directory_end = 6 + 16 * uint64_t(count);
    if (directory_end > file.size()) {
        *error = "its directory of " + std::to_string(count) +
                 " images runs past the end of the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[6 + 16 * i];
        IconImage image = IconImageOfEntry(e);
        uint32_t size = GetU32(e + 8), offset = GetU32(e + 12);
        std::string which = "image " + std::to_string(i + 1) + " (" + IconImageText(image) + ")";
        if (size == 0) {
            *error = which + " is empty";
            return false;
        }
        if (uint64_t(offset) + size > file.size()) {
            *error = which + " lies outside the file: bytes " + std::to_string(offset) + " to " +
                     std::to_string(uint64_t(offset) + size) + " of a file of " +
                     std::to_string(file.size());
            return false;
        }
        if (offset < directory_end) {
            *error = which + " overlaps the icon's directory";
            return false;
        }
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        image.png = IsPng(image.data);
        std::string why;
        if (!(image.png ? CheckPng(image.data, &image, &why) : CheckDib(image.data, &image, &why))) {
            *error = which + " " + why;
            return false;
        }
        images->push_back(std::move(image));
    }
    *result = std::move(taken);
    return true;
}

void ReplaceIcon(std::vector<Resource>* resources, const std::vector<IconImage>& images) {
    resources->erase(std::remove_if(resources->begin(), resources->end(),
                                    [](const Resource& r) {
                                        return r.type.text.empty() &&
                                               (r.type.id == RESOURCE_ICON ||
                                                r.type.id == RESOURCE_GROUP_ICON);
                                    }),
                     resources->end());
    Resource group;
    group.type.id = RESOURCE_GROUP_ICON;
    group.name.id = ICON_GROUP_ID;
    group.language = RESOURCE_LANGUAGE_US;
    Append16(&group.data, 0);
    Append16(&group.data, 1);
    Append16(&group.data, uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        Resource icon;
        icon.type.id = RESOURCE_ICON;
        icon.name.id = uint32_t(i + 1);
        icon.language = RESOURCE_LANGUAGE_US;
        icon.data = image.data;
        resources->push_back(std::move(icon));
        group.data.push_back(uint8_t(image.width & 0xFF));
        group.data.push_back(uint8_t(image.height & 0xFF));
        group.data.push_back(image.colours);
        group.data.push_back(0);
        Append16(&group.data, image.planes);
        Append16(&group.data, image.bit_count);
        Append32(&group.data, uint32_t(image.data.size()));
        Append16(&group.data, uint16_t(i + 1));
    }
    resources->push_back(std::move(group));
}

bool IsVersionNumber(const std::string& text) {
    size_t parts = 1, digits = 0;
    uint32_t value = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0 || ++parts > 4) return false;
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9' && digits < 5) {
            value = value * 10 + uint32_t(c - '0');
            if (value > 65535) return false;
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

std::vector<uint8_t> VersionResource(const VersionDetails& details, const std::string& title) {
    const std::string& file_version =
        details.file_version.empty() ? details.product_version : details.file_version;
    const std::string& product_version =
        details.product_version.empty() ? details.file_version : details.product_version;
    uint16_t file_parts[4] = {}, product_parts[4] = {};
    ParseVersion(file_version, file_parts);
    ParseVersion(product_version, product_parts);

    std::vector<uint8_t> fixed;
    Append32(&fixed, VERSION_FIXED_SIGNATURE);
    Append32(&fixed, 0x00010000u);  // structure version 1.0
    Append32(&fixed, uint32_t(file_parts[0]) << 16 | file_parts[1]);
    Append32(&fixed, uint32_t(file_parts[2]) << 16 | file_parts[3]);
    Append32(&fixed, uint32_t(product_parts[0]) << 16 | product_parts[1]);
    Append32(&fixed, uint32_t(product_parts[2]) << 16 | product_parts[3]);
    Append32(&fixed, VS_FILEFLAGSMASK);
    Append32(&fixed, 0);  // flags: a release build
    Append32(&fixed, VOS_WINDOWS32);
    Append32(&fixed, VFT_APP);
    Append32(&fixed, 0);  // subtype
    Append32(&fixed, 0);  // date, high
    Append32(&fixed, 0);  // date, low

    // The installer's own caption, "<title> Screen Saver Installation",
    // describes it unless the author says otherwise.
    std::vector<std::pair<const char*, std::string>> pairs = {
        {"CompanyName", details.company},
        {"FileDescription", details.description.empty() ? title + " Screen Saver Installation"
                                                        : details.description},
        {"FileVersion", file_version},
        {"LegalCopyright", details.copyright},
        {"ProductName", details.product.empty() ? title : details.product},
        {"ProductVersion", product_version},
    };
    std::vector<std::vector<uint8_t>> strings;
    for (const auto& pair : pairs)
        if (!pair.second.empty()) strings.push_back(StringBlock(pair.first, pair.second));
    std::vector<uint8_t> translation;
    Append32(&translation, TRANSLATION);
    return Block("VS_VERSION_INFO", 0, fixed, VERSION_FIXED_SIZE,
                 {Block("StringFileInfo", 1, {}, 0, {Block(STRING_TABLE, 1, {}, 0, strings)}),
                  Block("VarFileInfo", 1, {}, 0, {Block("Translation", 0, translation, 4, {})})});
}

}  // namespace authoring
