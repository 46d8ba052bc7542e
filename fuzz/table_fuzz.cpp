// The entry-table readers on arbitrary packages: the input is the package,
// placed after a well-formed test PE as the simulated machine's running
// installer. ScanEntryTable's total is checked against the records as they
// lie in the input, and the extraction loop's walk (record, seek to the
// data, seek back) must visit the same records and stop at the end of the
// file when the terminator is missing.
#include "package/package.h"
#include "tests/sim/sim.h"
#include "pe_writer.h"
#include "fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

testpe::PeImage image;

struct Expected {
    uint32_t total = 0;
    uint32_t records = 0; // whole records read, the terminator included
};

// The table as the format defines it, read straight from the input.
Expected ExpectedWalk(const uint8_t* data, size_t size) {
    Expected e;
    for (size_t at = package::HEADER_SIZE; at + package::ENTRY_SIZE <= size;
         at += package::ENTRY_SIZE) {
        package::PackageEntry entry = package::DecodeEntry(data + at);
        e.total += entry.unpacked_size ? entry.unpacked_size : entry.stored_size;
        ++e.records;
        if (entry.stored_size == 0) break;
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    image = testpe::BuildPe();
    sim::Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file = image.bytes.substr(0, image.package_start);
    file.append(reinterpret_cast<const char*>(data), size);
    sim::PutFile(sim::config().module_path, file);

    install_size_total = 0;
    Require(ScanEntryTable() == 1, "a well-formed PE did not open");
    const Expected expected = ExpectedWalk(data, size);
    Require(install_size_total == expected.total, "install total differs from the records");

    HFILE package_file = OpenPackage();
    Require(package_file != HFILE_ERROR, "OpenPackage");
    _llseek(package_file, package::TITLE_SIZE, FILE_CURRENT);
    unsigned char number[2];
    const bool header = _lread(package_file, number, 2) == 2;
    uint32_t records = 0;
    package::PackageEntry entry;
    while (header && ReadPackageEntry(package_file, &entry)) {
        ++records;
        Require(records <= expected.records, "walk ran past the table");
        if (entry.stored_size == 0) break;
        const LONG saved = _llseek(package_file, 0, FILE_CURRENT);
        if (entry.offset < package::OFFSET_LIMIT) {
            _llseek(package_file, LONG(entry.offset), FILE_BEGIN);
            unsigned char probe[64];
            _lread(package_file, probe, entry.stored_size < 64 ? entry.stored_size : 64);
        }
        _llseek(package_file, saved, FILE_BEGIN);
    }
    _lclose(package_file);
    Require(records == expected.records, "walk did not visit every record");
    Require(sim::open_file_handles() == 0, "a handle left open");
    return 0;
}
