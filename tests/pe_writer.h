// A tiny writer of PE files and packages for tests: just the records the
// locator and the tool read, laid out the way the installer's build lays
// them out, with knobs to break each of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testpe {

struct PeOptions {
    std::vector<std::string> sections_before = {".text", ".data"};
    std::vector<std::string> sections_after; // after .rsrc (e.g. ".reloc")
    bool with_rsrc = true;
    // Section count written in the file header; -1: the real count.
    int number_of_sections = -1;
    uint32_t placeholder_size = 4; // declared size of the LASTRES data
    char placeholder_fill = 'P';   // its bytes (the real build's are zeros)
    // The string-named type and its resource's id: another program's own
    // resource in place of the package's.
    std::string named_type = "LASTRES";
    uint16_t named_id = 1000;
    // Resource types after LASTRES (numbered): icon 3, dialog 5, group icon 14.
    std::vector<uint16_t> numbered_types = {3, 5, 14};
    bool lastres_first = true; // false: a numbered type comes first in the root
};

struct PeImage {
    std::string bytes;      // the file up to the end of .rsrc raw data (no overlay)
    uint32_t package_start; // file offset of the LASTRES data
};

PeImage BuildPe(const PeOptions& options = PeOptions());

struct Entry {
    std::string data;           // the bytes stored in the package
    uint32_t unpacked_size = 0; // 0: stored
    std::string extension;      // up to 4 bytes, NUL-padded
};

// Header, table with offsets computed for `package_start`, terminator, data.
std::string BuildPackage(uint32_t package_start, const std::string& title,
                         uint16_t first_file_number, const std::vector<Entry>& entries);

// An installer: the image cut at its package start, then the package.
std::string BuildInstaller(const std::string& title, uint16_t first_file_number,
                           const std::vector<Entry>& entries,
                           const PeOptions& options = PeOptions());

// The integrity record pack writes after the last entry's data, for an
// installer that ends with that data, worked out from the installer's bytes
// as docs/FORMAT.md describes it, with a CRC-32 of its own: the tool's is
// checked against it.
std::string IntegrityRecord(const std::string& installer, uint32_t package_start);
std::string WithIntegrityRecord(const std::string& installer, uint32_t package_start);

// Raw record helpers for hand-made malformed tables.
std::string Record(uint32_t offset, uint32_t stored_size, uint32_t unpacked_size,
                   const std::string& extension = std::string());

}  // namespace testpe
