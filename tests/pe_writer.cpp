// Builds just enough of a 32-bit PE image for the locator: DOS header with
// e_lfanew, signature, file header, a 224-byte optional header, section
// headers and a resource section whose directory leads, first entry by
// first entry, to the LASTRES placeholder at the end of the section.
#include "pe_writer.h"

#include "package/format.h"

using package::PutU16;
using package::PutU32;

namespace testpe {
namespace {

// Assembles test installers in memory as byte strings: a PE image, then a package of table and
// data, and on request an integrity record after it. The image comes first because the file offset
// of its LASTRES data decides where the package starts, and the package's entry offsets are
// counted from the start of the file. Resource data is built while sections are being placed,
// since it holds addresses that depend on its own section. The integrity record is worked out
// last, by reading the finished installer back.
constexpr uint32_t FILE_ALIGN = 0x200;
constexpr uint32_t SECTION_ALIGN = 0x1000;
constexpr uint32_t LFANEW = 0x80;
constexpr uint32_t IMAGE_BASE = 0x400000;

// Rounds v up to a multiple of a: with a = 0x200, 0x201 becomes 0x400, while 0 and 0x200 stay as
// they are.
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Grows the string with zero bytes when the field lies past its end, so fields can be written in
// any order and skipped ones read as zero. The pointer is taken after the resize, which may move
// the buffer.
void U16(std::string& s, size_t at, uint16_t v) {
    if (s.size() < at + 2) s.resize(at + 2);
    PutU16(reinterpret_cast<unsigned char*>(&s[at]), v);
}

void U32(std::string& s, size_t at, uint32_t v) {
    if (s.size() < at + 4) s.resize(at + 4);
    PutU32(reinterpret_cast<unsigned char*>(&s[at]), v);
}

struct Section {
    std::string name;
    std::string data; // raw bytes before alignment
    uint32_t virtual_address = 0;
    uint32_t raw_pointer = 0;
};

struct ResourceType {
    bool named;       // LASTRES
    uint16_t id;      // numbered type
    uint16_t name_id; // resource id at the second level
    uint32_t data_size;
};

// The resource section for a given section address. Returns its bytes and
// the section offset of the LASTRES data.
std::string BuildResources(const PeOptions& o, uint32_t section_va, uint32_t* lastres_at) {
    // The order here becomes the order of the root entries, so with lastres_first false a walk
    // along first entries reaches a numbered type instead.
    std::vector<ResourceType> types;
    ResourceType lastres = {true, 0, o.named_id, o.placeholder_size};
    if (o.lastres_first) types.push_back(lastres);
    for (uint16_t id : o.numbered_types) types.push_back({false, id, 1, 8});
    if (!o.lastres_first) types.push_back(lastres);
    const uint32_t n = uint32_t(types.size());
    const uint32_t dir = package::RESOURCE_DIRECTORY_SIZE, ent = package::RESOURCE_ENTRY_SIZE;

    // Root, then per type a name directory and a language directory (one
    // entry each), then the data entries, the type name, the data.
    uint32_t root_size = dir + ent * n;
    uint32_t sub_size = dir + ent;
    // With the format's 16-byte directories, 8-byte entries and 16-byte data entries, the default
    // four types give a 48-byte root, data entries at 48 + 2 * 24 * 4 = 240, the name at 304 and
    // data at 320.
    uint32_t data_entries = root_size + 2 * sub_size * n;
    uint32_t name_at = data_entries + package::RESOURCE_DATA_ENTRY_SIZE * n;
    const std::string type_name = o.named_type;
    uint32_t data_at = Align(name_at + 2 + 2 * uint32_t(type_name.size()), 8);

    std::string s;
    // Both counts stay the same whatever lastres_first says; that option changes just the order of
    // the entries.
    U16(s, 12, 1); // named entries
    U16(s, 14, uint16_t(o.numbered_types.size()));
    // The name string: length, then UTF-16LE characters.
    U16(s, name_at, uint16_t(type_name.size()));
    // Going through uint8_t keeps a character above 0x7f from being sign-extended into the high
    // byte.
    for (size_t i = 0; i < type_name.size(); ++i)
        U16(s, name_at + 2 + 2 * i, uint16_t(uint8_t(type_name[i])));

    // Numbered types' data first, LASTRES last in the section.
    std::vector<uint32_t> data_offsets(n);
    uint32_t at = data_at;
    for (uint32_t i = 0; i < n; ++i) {
        if (types[i].named) continue;
        data_offsets[i] = at;
        // Pads up to the aligned offset. It cannot cut anything, because at is never below the
        // current size.
        s.resize(at, '\0');
        // The fill byte depends on the position in the root, so one type's data can be told from
        // another's.
        s.append(types[i].data_size, char(0xd0 + i));
        at = Align(at + types[i].data_size, 8);
    }
    // A second pass puts the named type's data behind the rest, so cutting the file at this point
    // loses no other resource's data.
    for (uint32_t i = 0; i < n; ++i) {
        if (!types[i].named) continue;
        data_offsets[i] = at;
        *lastres_at = at;
        s.resize(at, '\0');
        s.append(types[i].data_size, o.placeholder_fill);
        at += types[i].data_size;
    }

    // The tables are filled in after the data because they need its offsets. The string is long
    // enough by now, so these writes land in the zeros left by the resizes above.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t name_dir = root_size + 2 * sub_size * i;
        uint32_t lang_dir = name_dir + sub_size;
        uint32_t data_entry = data_entries + package::RESOURCE_DATA_ENTRY_SIZE * i;
        uint32_t root_entry = dir + ent * i;
        // In a root entry the high bit marks an offset to a name string; without it the value is
        // the numeric type id.
        U32(s, root_entry, types[i].named ? (package::RESOURCE_SUBDIRECTORY_FLAG | name_at)
                                          : types[i].id);
        U32(s, root_entry + 4, package::RESOURCE_SUBDIRECTORY_FLAG | name_dir);
        // Offset 14 counts the numbered entries; the count of named ones at offset 12 stays zero
        // in the lower directories.
        U16(s, name_dir + 14, 1);
        U32(s, name_dir + dir, types[i].name_id);
        U32(s, name_dir + dir + 4, package::RESOURCE_SUBDIRECTORY_FLAG | lang_dir);
        U16(s, lang_dir + 14, 1);
        U32(s, lang_dir + dir, package::RESOURCE_LANGUAGE);
        U32(s, lang_dir + dir + 4, data_entry); // a leaf: bit 31 clear
        // The data entry holds an address relative to the image base, unlike the directory
        // offsets, which count from the start of the section. This is why the section address must
        // be known before the resources are built.
        U32(s, data_entry, section_va + data_offsets[i]);
        U32(s, data_entry + 4, types[i].data_size);
        U32(s, data_entry + 8, 1252);
    }
    return s;
}

}  // namespace

PeImage BuildPe(const PeOptions& o) {
    std::vector<Section> sections;
    for (const std::string& name : o.sections_before)
        sections.push_back({name, std::string(0x40, '\xcc')});
    // Without a resource section this index belongs to the first later section or to none, so it
    // may be used only after testing with_rsrc.
    size_t rsrc_index = sections.size();
    if (o.with_rsrc) sections.push_back({".rsrc", std::string()});
    for (const std::string& name : o.sections_after)
        sections.push_back({name, std::string(0x20, '\x00')});

    const uint32_t count = uint32_t(sections.size());
    const uint32_t table = LFANEW + package::PE_SIGNATURE_SIZE + package::FILE_HEADER_SIZE +
                           package::OPTIONAL_HEADER_SIZE;
    // With the default three sections the table ends at 0x1f0, so the headers take 0x200 bytes and
    // the first section's raw data starts there.
    const uint32_t headers = Align(table + package::SECTION_HEADER_SIZE * count, FILE_ALIGN);

    // Place the sections; the resource data depends on its own address.
    uint32_t raw = headers, va = SECTION_ALIGN;
    uint32_t lastres_at = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        sections[i].raw_pointer = raw;
        sections[i].virtual_address = va;
        if (o.with_rsrc && i == rsrc_index)
            sections[i].data = BuildResources(o, va, &lastres_at);
        uint32_t size = uint32_t(sections[i].data.size());
        raw += Align(size, FILE_ALIGN);
        // Size 0 counts as 1, so an empty section would still take a page of its own and not share
        // its address with the next one.
        va += Align(size ? size : 1, SECTION_ALIGN);
    }
    const uint32_t image_size = va;

    std::string f(headers, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    U32(f, package::DOS_LFANEW_OFFSET, LFANEW);
    // The explicit length keeps the two NUL bytes, at which a plain literal would end.
    f.replace(LFANEW, 4, std::string("PE\0\0", 4));
    const uint32_t fh = LFANEW + package::PE_SIGNATURE_SIZE;
    U16(f, fh, 0x14c);
    // An override changes this number alone; the section table and the data still describe the
    // real sections.
    U16(f, fh + 2, uint16_t(o.number_of_sections < 0 ? count : uint32_t(o.number_of_sections)));
    U16(f, fh + 16, uint16_t(package::OPTIONAL_HEADER_SIZE));
    U16(f, fh + 18, 0x010f);
    const uint32_t oh = fh + package::FILE_HEADER_SIZE;
    U16(f, oh, 0x10b);
    U32(f, oh + 16, SECTION_ALIGN); // entry point
    U32(f, oh + 28, IMAGE_BASE);
    U32(f, oh + 32, SECTION_ALIGN);
    U32(f, oh + 36, FILE_ALIGN);
    U16(f, oh + 40, 4);
    U32(f, oh + 56, image_size);
    U32(f, oh + 60, headers);
    U16(f, oh + 68, 2); // GUI
    U32(f, oh + 92, 16);
    if (o.with_rsrc) {
        // In a PE32 optional header the data directories start at offset 96 with 8 bytes each, and
        // index 2 is the resource directory.
        U32(f, oh + 96 + 2 * 8, sections[rsrc_index].virtual_address);
        U32(f, oh + 96 + 2 * 8 + 4, uint32_t(sections[rsrc_index].data.size()));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Section& s = sections[i];
        uint32_t h = table + package::SECTION_HEADER_SIZE * i;
        // Equal lengths are replaced, so the headers don't shift. A short name keeps its NUL
        // padding and a long one is cut to 8 bytes.
        f.replace(h, s.name.size() < 8 ? s.name.size() : 8, s.name.substr(0, 8));
        uint32_t size = uint32_t(s.data.size());
        // The virtual size is the unpadded one, the raw size the padded one: 0x40 and 0x200 for a
        // section placed before .rsrc.
        U32(f, h + 8, size);
        U32(f, h + 12, s.virtual_address);
        U32(f, h + 16, Align(size, FILE_ALIGN));
        U32(f, h + 20, s.raw_pointer);
        U32(f, h + 36, s.name == ".rsrc" ? 0x40000040u : 0x60000020u);
    }
    // Order and padding must match the placement loop, or the raw pointers in the headers would
    // miss their data.
    for (const Section& s : sections) {
        std::string raw_data = s.data;
        raw_data.resize(Align(uint32_t(raw_data.size()), FILE_ALIGN), '\0');
        f += raw_data;
    }

    // With the default options .rsrc starts at file offset 0x600 and the LASTRES data lies 0x158
    // into it, so package_start is 0x758.
    PeImage image;
    image.bytes = f;
    // Without a resource section there is no LASTRES: a package would
    // simply follow the image.
    image.package_start =
        o.with_rsrc ? sections[rsrc_index].raw_pointer + lastres_at : uint32_t(f.size());
    return image;
}

std::string Record(uint32_t offset, uint32_t stored_size, uint32_t unpacked_size,
                   const std::string& extension) {
    package::PackageEntry e = {};
    e.offset = offset;
    e.stored_size = stored_size;
    e.unpacked_size = unpacked_size;
    // A longer extension is cut; a shorter one keeps the NULs of the zeroed entry.
    for (size_t i = 0; i < package::EXTENSION_SIZE && i < extension.size(); ++i)
        e.extension[i] = extension[i];
    std::string out(package::ENTRY_SIZE, '\0');
    package::EncodeEntry(e, reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

namespace {

// Bit by bit, the way the CRC is defined, unlike the tool's tables.
uint32_t BitwiseCrc32(const std::string& bytes, size_t from, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; ++i) {
        crc ^= uint8_t(bytes[i]);
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied just when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace

std::string IntegrityRecord(const std::string& installer, uint32_t package_start) {
    auto at = [&](size_t offset) {
        return package::DecodeEntry(reinterpret_cast<const unsigned char*>(&installer[offset]));
    };
    std::vector<uint32_t> entry_crcs;
    size_t record = package_start + package::HEADER_SIZE;
    // The walk ends at the first record with stored size 0, so the table needs its terminator, and
    // an entry with empty data would end it early.
    for (package::PackageEntry e = at(record); e.stored_size != 0; e = at(record)) {
        entry_crcs.push_back(BitwiseCrc32(installer, e.offset, e.stored_size));
        record += package::ENTRY_SIZE;
    }
    size_t table_end = record + package::ENTRY_SIZE;
    // 28 fixed bytes, 4 for each entry and 4 for the closing CRC: two entries give 40 bytes, with
    // their CRCs at 28 and 32 and the record's own at 36.
    uint32_t size = 32 + 4 * uint32_t(entry_crcs.size());
    std::string r = "VORINTEG";
    U32(r, 8, 1);
    U32(r, 12, size);
    U32(r, 16, uint32_t(entry_crcs.size()));
    // This range takes in the header, the entry records and the terminator, but none of the entry
    // data.
    U32(r, 20, BitwiseCrc32(installer, package_start, table_end - package_start));
    // This one runs to the end of the installer, so it must be taken before a record is appended.
    U32(r, 24, BitwiseCrc32(installer, package_start, installer.size() - package_start));
    for (size_t i = 0; i < entry_crcs.size(); ++i) U32(r, 28 + 4 * i, entry_crcs[i]);
    // Written last, because it covers every byte of the record before it.
    U32(r, size - 4, BitwiseCrc32(r, 0, size - 4));
    return r;
}

std::string WithIntegrityRecord(const std::string& installer, uint32_t package_start) {
    return installer + IntegrityRecord(installer, package_start);
}

std::string BuildPackage(uint32_t package_start, const std::string& title,
                         uint16_t first_file_number, const std::vector<Entry>& entries) {
    std::string p = title.substr(0, package::TITLE_SIZE);
    p.resize(package::TITLE_SIZE, '\0');
    // The records are appended right behind this field, so the offsets below hold only while
    // HEADER_SIZE equals TITLE_SIZE + 2.
    U16(p, package::TITLE_SIZE, first_file_number);
    // The extra record is the terminator, which also stands between the table and the first data
    // byte.
    uint32_t offset = package_start + package::HEADER_SIZE +
                      package::ENTRY_SIZE * uint32_t(entries.size() + 1);
    for (const Entry& e : entries) {
        p += Record(offset, uint32_t(e.data.size()), e.unpacked_size, e.extension);
        offset += uint32_t(e.data.size());
    }
    p += Record(0, 0, 0);
    // Same order as the table and no padding, as the running offset assumed.
    for (const Entry& e : entries) p += e.data;
    return p;
}

std::string BuildInstaller(const std::string& title, uint16_t first_file_number,
                           const std::vector<Entry>& entries, const PeOptions& options) {
    // The cut drops the placeholder and whatever follows it in the image, including the padding of
    // .rsrc and any later sections.
    PeImage image = BuildPe(options);
    return image.bytes.substr(0, image.package_start) +
           BuildPackage(image.package_start, title, first_file_number, entries);
}

}  // namespace testpe
