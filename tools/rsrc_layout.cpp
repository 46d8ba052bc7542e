// rsrc_layout: lays out the resource section of the linked installer so that a
// package appended to the file starts at the data of its "LASTRES" resource.
//
//   rsrc_layout <installer.exe>
//
// The installer finds its package by walking the resource directory on disk,
// taking the first entry at each of the three levels, and reads on from that
// data to the end of the file. windres keeps the string-named type "LASTRES"
// first in the root directory but writes its data first as well, so the data
// of the icon and the dialogs would follow it. This tool rebuilds the section
// with the same directory, every other resource's data first and the "LASTRES"
// data last, then cuts the file at the end of the section's raw data. It
// refuses, and leaves the file alone, when the image is not a 32-bit PE, the
// resource section is not the last one, or the first root entry is not
// "LASTRES" with one id and one language below it. Running it again on its own
// output changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* image_path = "";

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "rsrc_layout: %s: %s\n", image_path, what.c_str());
    std::exit(1);
}

// Bounds-checked little-endian access to the image bytes.
struct Bytes {
    std::vector<uint8_t> data;

    void Need(uint64_t offset, uint64_t size, const char* what) const {
        if (offset + size > data.size()) Fail(std::string(what) + " lies outside the file");
    }
    uint16_t U16(uint64_t at) const {
        Need(at, 2, "a header field");
        return uint16_t(data[at] | (data[at + 1] << 8));
    }
    uint32_t U32(uint64_t at) const {
        Need(at, 4, "a header field");
        return uint32_t(U16(at)) | (uint32_t(U16(at + 2)) << 16);
    }
    void Set16(uint64_t at, uint16_t v) {
        data[at] = uint8_t(v);
        data[at + 1] = uint8_t(v >> 8);
    }
    void Set32(uint64_t at, uint32_t v) {
        Set16(at, uint16_t(v));
        Set16(at + 2, uint16_t(v >> 16));
    }
};

// PE/COFF offsets used here.
constexpr uint32_t DOS_LFANEW = 60;
constexpr uint32_t PE32_MAGIC = 0x10B;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t RESOURCE_DIRECTORY = 2;  // data directory index
constexpr uint32_t SUBDIRECTORY = 0x80000000u;
constexpr uint32_t NAME_IS_STRING = 0x80000000u;
constexpr int LEVELS = 3;                   // type, name, language
constexpr uint32_t DATA_ALIGNMENT = 8;
constexpr char PACKAGE_TYPE[] = "LASTRES";

uint32_t AlignUp(uint64_t value, uint32_t alignment) {
    uint64_t aligned = (value + alignment - 1) / alignment * alignment;
    if (aligned > 0xFFFFFFFFu) Fail("size overflows 32 bits");
    return uint32_t(aligned);
}

struct Section {
    uint32_t header;  // file offset of its header
    std::string name;
    uint32_t virtual_size, virtual_address, raw_size, raw_pointer;
};

struct Image {
    uint32_t optional_header = 0;
    uint32_t section_alignment = 0, file_alignment = 0;
    uint32_t data_directories = 0;  // file offset of DataDirectory[0]
    std::vector<Section> sections;
};

Image ReadHeaders(const Bytes& file) {
    Image image;
    if (file.data.size() < 64 || file.data[0] != 'M' || file.data[1] != 'Z')
        Fail("not an MZ executable");
    uint32_t pe = file.U32(DOS_LFANEW);
    if (file.U32(pe) != 0x00004550u) Fail("no PE signature");
    uint32_t coff = pe + 4;
    uint16_t sections = file.U16(coff + 2);
    if (file.U32(coff + 8) != 0 || file.U32(coff + 12) != 0)
        Fail("COFF symbols are present; link with -s");
    uint16_t optional_size = file.U16(coff + 16);
    image.optional_header = coff + 20;
    if (file.U16(image.optional_header) != PE32_MAGIC) Fail("not a 32-bit (PE32) image");
    image.section_alignment = file.U32(image.optional_header + 32);
    image.file_alignment = file.U32(image.optional_header + 36);
    if (image.section_alignment == 0 || image.file_alignment == 0)
        Fail("zero section or file alignment");
    if (file.U32(image.optional_header + 92) <= RESOURCE_DIRECTORY)
        Fail("no resource data directory");
    image.data_directories = image.optional_header + 96;
    uint32_t table = image.optional_header + optional_size;
    for (uint16_t i = 0; i < sections; ++i) {
        Section s;
        s.header = table + i * SECTION_HEADER_SIZE;
        file.Need(s.header, SECTION_HEADER_SIZE, "a section header");
        for (int c = 0; c < 8 && file.data[s.header + c]; ++c) s.name += char(file.data[s.header + c]);
        s.virtual_size = file.U32(s.header + 8);
        s.virtual_address = file.U32(s.header + 12);
        s.raw_size = file.U32(s.header + 16);
        s.raw_pointer = file.U32(s.header + 20);
        image.sections.push_back(s);
    }
    return image;
}

// The resource section must be last in the table, in memory and in the file:
// anything behind it would sit between the "LASTRES" data and an appended
// package.
const Section& ResourceSection(const Image& image) {
    if (image.sections.empty() || image.sections.back().name != ".rsrc") {
        std::string names;
        for (const Section& s : image.sections) names += " " + s.name;
        Fail(".rsrc is not the last section (sections:" + names + ")");
    }
    const Section& rsrc = image.sections.back();
    for (size_t i = 0; i + 1 < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        if (s.virtual_address >= rsrc.virtual_address ||
            (s.raw_size && uint64_t(s.raw_pointer) + s.raw_size > rsrc.raw_pointer))
            Fail("section " + s.name + " lies behind .rsrc");
    }
    return rsrc;
}

// The resource tree, held apart from its old offsets.
struct Leaf {
    uint32_t code_page = 0, reserved = 0;
    std::vector<uint8_t> bytes;
};
struct Directory;
struct Entry {
    bool named = false;
    uint32_t id = 0;
    std::vector<uint16_t> name;  // UTF-16 units when named
    int child = -1;              // index into directories, or into leaves at the last level
};
struct Directory {
    uint32_t characteristics = 0, time_stamp = 0;
    uint16_t major = 0, minor = 0;
    std::vector<Entry> entries;
};
struct Tree {
    std::vector<Directory> directories;  // [0] is the root
    std::vector<Leaf> leaves;
};

struct TreeReader {
    const Bytes& file;
    const Section& rsrc;
    Tree tree;

    uint32_t Limit() const {
        return rsrc.virtual_size < rsrc.raw_size ? rsrc.virtual_size : rsrc.raw_size;
    }
    uint32_t At(uint32_t offset, uint32_t size, const char* what) const {
        if (uint64_t(offset) + size > Limit()) Fail(std::string(what) + " lies outside .rsrc");
        return rsrc.raw_pointer + offset;
    }

    int ReadDirectory(uint32_t offset, int level) {
        uint32_t at = At(offset, 16, "a resource directory");
        Directory dir;
        dir.characteristics = file.U32(at);
        dir.time_stamp = file.U32(at + 4);
        dir.major = file.U16(at + 8);
        dir.minor = file.U16(at + 10);
        uint32_t count = uint32_t(file.U16(at + 12)) + file.U16(at + 14);
        int index = int(tree.directories.size());
        tree.directories.push_back(dir);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t e = At(offset + 16 + i * 8, 8, "a resource directory entry");
            uint32_t name = file.U32(e), target = file.U32(e + 4);
            Entry entry;
            if (name & NAME_IS_STRING) {
                uint32_t s = At(name & ~NAME_IS_STRING, 2, "a resource name");
                uint16_t length = file.U16(s);
                At((name & ~NAME_IS_STRING) + 2, length * 2u, "a resource name");
                entry.named = true;
                for (uint16_t c = 0; c < length; ++c) entry.name.push_back(file.U16(s + 2 + c * 2u));
            } else {
                entry.id = name;
            }
            bool last = level == LEVELS;
            if (bool(target & SUBDIRECTORY) == last)
                Fail("resource directory is not three levels deep");
            entry.child = last ? ReadLeaf(target) : ReadDirectory(target & ~SUBDIRECTORY, level + 1);
            tree.directories[index].entries.push_back(entry);
        }
        return index;
    }

    int ReadLeaf(uint32_t offset) {
        uint32_t at = At(offset, 16, "a resource data entry");
        uint32_t rva = file.U32(at), size = file.U32(at + 4);
        if (rva < rsrc.virtual_address) Fail("resource data lies before .rsrc");
        uint32_t data = At(rva - rsrc.virtual_address, size, "resource data");
        file.Need(data, size, "resource data");
        Leaf leaf;
        leaf.code_page = file.U32(at + 8);
        leaf.reserved = file.U32(at + 12);
        leaf.bytes.assign(file.data.begin() + data, file.data.begin() + data + size);
        tree.leaves.push_back(leaf);
        return int(tree.leaves.size() - 1);
    }
};

// The leaf the installer's walk reaches: the first entry at every level.
int PackageLeaf(const Tree& tree) {
    const Directory& root = tree.directories[0];
    if (root.entries.empty()) Fail("the resource directory is empty");
    const Entry& type = root.entries[0];
    std::vector<uint16_t> wanted(PACKAGE_TYPE, PACKAGE_TYPE + sizeof PACKAGE_TYPE - 1);
    if (!type.named || type.name != wanted)
        Fail("the first resource type is not \"LASTRES\"");
    const Directory& names = tree.directories[type.child];
    if (names.entries.size() != 1) Fail("\"LASTRES\" must hold exactly one resource");
    const Directory& languages = tree.directories[names.entries[0].child];
    if (languages.entries.size() != 1) Fail("the \"LASTRES\" resource must have one language");
    return languages.entries[0].child;
}

void Put16(std::vector<uint8_t>* out, uint32_t at, uint16_t v) {
    (*out)[at] = uint8_t(v);
    (*out)[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>* out, uint32_t at, uint32_t v) {
    Put16(out, at, uint16_t(v));
    Put16(out, at + 2, uint16_t(v >> 16));
}

// Writes the tree as directories (breadth first), data entries, names, then
// the data, the package's last; returns the section's bytes, unpadded.
std::vector<uint8_t> BuildSection(const Tree& tree, uint32_t section_rva, int package) {
    // Directories breadth first, leaves in the order they are reached; the
    // entries of a level-3 directory point at leaves, all others at directories.
    std::vector<int> order{0};
    std::vector<int> leaf_order;
    std::vector<int> level_of(tree.directories.size(), 0);
    level_of[0] = 1;
    for (size_t i = 0; i < order.size(); ++i) {
        const Directory& d = tree.directories[order[i]];
        for (const Entry& e : d.entries) {
            if (level_of[order[i]] == LEVELS) {
                leaf_order.push_back(e.child);
            } else {
                level_of[e.child] = level_of[order[i]] + 1;
                order.push_back(e.child);
            }
        }
    }

    std::vector<uint32_t> dir_offset(tree.directories.size());
    uint32_t size = 0;
    for (int d : order) {
        dir_offset[d] = size;
        size += 16 + 8 * uint32_t(tree.directories[d].entries.size());
    }
    std::vector<uint32_t> entry_offset(tree.leaves.size());
    for (int l : leaf_order) {
        entry_offset[l] = size;
        size += 16;
    }
    uint32_t names_start = size;
    for (int d : order)
        for (const Entry& e : tree.directories[d].entries)
            if (e.named) size += 2 + 2 * uint32_t(e.name.size());
    std::vector<uint32_t> data_offset(tree.leaves.size());
    std::vector<int> data_order;
    for (int l : leaf_order)
        if (l != package) data_order.push_back(l);
    data_order.push_back(package);
    for (int l : data_order) {
        size = AlignUp(size, DATA_ALIGNMENT);
        data_offset[l] = size;
        size += uint32_t(tree.leaves[l].bytes.size());
    }

    std::vector<uint8_t> out(size, 0);
    uint32_t name_at = names_start;
    for (int d : order) {
        const Directory& dir = tree.directories[d];
        uint32_t at = dir_offset[d];
        uint16_t named = 0;
        for (const Entry& e : dir.entries) named = uint16_t(named + e.named);
        Put32(&out, at, dir.characteristics);
        Put32(&out, at + 4, dir.time_stamp);
        Put16(&out, at + 8, dir.major);
        Put16(&out, at + 10, dir.minor);
        Put16(&out, at + 12, named);
        Put16(&out, at + 14, uint16_t(dir.entries.size() - named));
        at += 16;
        for (const Entry& e : dir.entries) {
            uint32_t name = e.id;
            if (e.named) {
                name = name_at | NAME_IS_STRING;
                Put16(&out, name_at, uint16_t(e.name.size()));
                for (size_t c = 0; c < e.name.size(); ++c)
                    Put16(&out, name_at + 2 + 2 * uint32_t(c), e.name[c]);
                name_at += 2 + 2 * uint32_t(e.name.size());
            }
            uint32_t target = level_of[d] == LEVELS ? entry_offset[e.child]
                                                     : dir_offset[e.child] | SUBDIRECTORY;
            Put32(&out, at, name);
            Put32(&out, at + 4, target);
            at += 8;
        }
    }
    for (int l : leaf_order) {
        const Leaf& leaf = tree.leaves[l];
        uint32_t at = entry_offset[l];
        Put32(&out, at, section_rva + data_offset[l]);
        Put32(&out, at + 4, uint32_t(leaf.bytes.size()));
        Put32(&out, at + 8, leaf.code_page);
        Put32(&out, at + 12, leaf.reserved);
        std::copy(leaf.bytes.begin(), leaf.bytes.end(), out.begin() + data_offset[l]);
    }
    return out;
}

Bytes ReadFile(const char* path) {
    Bytes file;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) Fail("cannot open");
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        file.data.insert(file.data.end(), buffer, buffer + n);
    bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) Fail("cannot read");
    return file;
}

// Writes beside the image and renames, so a failure never leaves half a file.
void WriteFile(const char* path, const Bytes& file) {
    std::string temporary = std::string(path) + ".layout";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) Fail("cannot create " + temporary);
    bool ok = std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        Fail("cannot write");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rsrc_layout <installer.exe>\n");
        return 2;
    }
    image_path = argv[1];
    Bytes file = ReadFile(argv[1]);
    Image image = ReadHeaders(file);
    const Section rsrc = ResourceSection(image);
    uint32_t directory = image.data_directories + RESOURCE_DIRECTORY * 8;
    if (file.U32(directory) != rsrc.virtual_address)
        Fail("the resource data directory does not point at .rsrc");

    TreeReader reader{file, rsrc, Tree()};
    reader.ReadDirectory(0, 1);
    const Tree& tree = reader.tree;
    std::vector<uint8_t> section = BuildSection(tree, rsrc.virtual_address, PackageLeaf(tree));

    uint32_t used = uint32_t(section.size());
    uint32_t raw_size = AlignUp(used, image.file_alignment);
    section.resize(raw_size, 0);
    // Everything behind the section's raw data goes: the package is appended
    // there later and must follow the "LASTRES" data and its padding only.
    file.data.resize(rsrc.raw_pointer);
    file.data.insert(file.data.end(), section.begin(), section.end());

    uint32_t initialized = file.U32(image.optional_header + 8);
    file.Set32(image.optional_header + 8, initialized - rsrc.raw_size + raw_size);
    file.Set32(image.optional_header + 56,
               AlignUp(uint64_t(rsrc.virtual_address) + used, image.section_alignment));
    // No checksum survives a package being appended; claim none.
    file.Set32(image.optional_header + 64, 0);
    file.Set32(directory + 4, used);
    file.Set32(rsrc.header + 8, used);
    file.Set32(rsrc.header + 16, raw_size);
    WriteFile(argv[1], file);
    return 0;
}
