// The locator and the package readers against installers built here: the
// layouts the walk must cope with, the title, the entry-table total, and
// files cut short at every header the walk reads.
#include "package/locator.h"
#include "package/package.h"
#include "pe_writer.h"
#include "tests/sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using package::GetU32;

// The fixture ties the tests to one simulated machine: files, module path and open-handle count
// live in sim, while install_size_total is a global beside it. SetUp clears both, because a total
// left by one test would show in the next one that expects 0.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        install_size_total = 0;
    }
    // Writes to the module path configured at the time of the call, so a test that changes the
    // path must do so before installing.
    static void Install(const std::string& bytes) { sim::PutFile(sim::config().module_path, bytes); }
    // A seek of 0 bytes from the current position returns the offset and leaves the handle where
    // it is.
    static LONG Position(HFILE file) { return _llseek(file, 0, FILE_CURRENT); }
    static std::string ReadToEnd(HFILE file) {
        std::string out;
        char chunk[4096];
        UINT n;
        // Two results end the loop: 0 at the end of the file and HFILE_ERROR on failure. The cast
        // is needed because HFILE_ERROR is -1 and n is unsigned; without a stop on it, append
        // would be given a length far beyond the chunk.
        while ((n = _lread(file, chunk, sizeof chunk)) != 0 && n != UINT(HFILE_ERROR))
            out.append(chunk, n);
        return out;
    }
};

// An installer whose package is the given raw bytes (header and table as
// written by hand), placed at the LASTRES data.
std::string RawInstaller(const std::string& package_bytes,
                         const testpe::PeOptions& options = testpe::PeOptions()) {
    // The image is cut at its package start, so the given bytes begin exactly where the resource
    // data entry points and nothing of the built image follows them.
    testpe::PeImage image = testpe::BuildPe(options);
    return image.bytes.substr(0, image.package_start) + package_bytes;
}

// Builds the 34-byte header: the title, padded with NULs or cut to TITLE_SIZE, then the first file
// number with its low byte first. 0x1234 is written as 0x34, 0x12.
std::string Header(const std::string& title, uint16_t first_file_number = 1) {
    std::string h = title;
    h.resize(package::TITLE_SIZE, '\0');
    h += char(first_file_number & 0xff);
    h += char(first_file_number >> 8);
    return h;
}

// ---- Locator ---------------------------------------------------------------

struct Layout {
    // Becomes part of the gtest test name, so it may hold only letters, digits and underscores and
    // must be unique in the suite.
    const char* name;
    testpe::PeOptions options;
};

// Replaces both default section lists. Two empty lists therefore leave .rsrc as the sole section,
// while the other options keep their defaults.
testpe::PeOptions With(std::vector<std::string> before, std::vector<std::string> after) {
    testpe::PeOptions o;
    o.sections_before = before;
    o.sections_after = after;
    return o;
}

// Joins the fixture to the parameter, so the simulator is reset for every layout and no installed
// file carries over.
class LocatorLayoutTest : public PackageTest, public ::testing::WithParamInterface<Layout> {};

// Whatever sections stand around it, the handle lands on the LASTRES data,
// and the package read from there runs on to the end of the file although
// the resource declares 4 bytes.
TEST_P(LocatorLayoutTest, HandleIsOnThePackageStart) {
    const testpe::PeOptions& options = GetParam().options;
    testpe::PeImage image = testpe::BuildPe(options);
    // The 3000-byte entry makes the package outgrow the resource section's raw data, which the
    // size assertion below relies on.
    std::vector<testpe::Entry> entries = {{std::string(3000, 'a'), 0, ""},
                                          {std::string(10, 'b'), 70, ".TMP"}};
    // The builder needs the package start because table records hold offsets from the beginning of
    // the file, not from the beginning of the package.
    std::string package = testpe::BuildPackage(image.package_start, "Aquarium", 19, entries);
    std::string file = image.bytes.substr(0, image.package_start) + package;
    // Without this the read to the end could succeed even if it stopped at the section's declared
    // size, and the test would prove nothing about a longer package.
    ASSERT_GT(file.size(), image.bytes.size()); // runs past the resource section's raw data
    Install(file);

    HFILE h = OpenPackage();
    ASSERT_NE(h, HFILE_ERROR);
    // Checked before ReadToEnd, which moves the handle to the end of the file.
    EXPECT_EQ(Position(h), LONG(image.package_start));
    EXPECT_EQ(ReadToEnd(h), package);
    _lclose(h);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

// The last layout is about name matching. ".textbss" and ".rsrcxyz" fill the 8-byte name field and
// leave no room for a NUL, and ".rsrcxyz" stands before the real section, so a search comparing
// just the first five characters would stop on the wrong header.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LocatorLayoutTest,
    ::testing::Values(Layout{"rsrc_last_after_code", With({".text", ".data"}, {})},
                      Layout{"rsrc_only", With({}, {})},
                      Layout{"rsrc_not_last", With({".text"}, {".reloc"})},
                      Layout{"many_before_and_after",
                             With({".text", ".rdata", ".data", ".bss", ".idata"},
                                  {".reloc", ".debug"})},
                      Layout{"eight_char_names", With({".textbss", ".rsrcxyz"}, {".rsrc2"})}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// One image in which the section search must come up empty; name feeds the gtest test name, as in
// Layout.
struct Missing {
    const char* name;
    testpe::PeOptions options;
};

class LocatorNoRsrcTest : public PackageTest, public ::testing::WithParamInterface<Missing> {};

// The search is bounded by NumberOfSections: a .rsrc beyond it, or none,
// fails, and the file is closed again.
TEST_P(LocatorNoRsrcTest, FailsWithNothingOpen) {
    // The file carries a well-formed header and a terminating record, so the refusal comes from
    // the section search and not from an unreadable package.
    Install(RawInstaller(Header("T") + testpe::Record(0, 0, 0), GetParam().options));
    EXPECT_EQ(OpenPackage(), HFILE_ERROR);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

testpe::PeOptions NoRsrc(int count) {
    testpe::PeOptions o;
    o.with_rsrc = false;
    o.sections_after = {".reloc"};
    o.number_of_sections = count;
    return o;
}

// The .rsrc header is really in the file, third in the table. With a count of 2 the search may
// look at .text and .data and must then give up; with 0 it may not look at any header.
testpe::PeOptions RsrcBeyondCount(int count) {
    testpe::PeOptions o; // .text, .data, .rsrc
    o.number_of_sections = count;
    return o;
}

// A count of 0xffff promises 65535 headers of 40 bytes, 2621400 bytes in all, so in that case the
// walk meets the end of the file before the end of the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocatorNoRsrcTest,
    ::testing::Values(Missing{"no_rsrc_at_all", NoRsrc(-1)},
                      Missing{"rsrc_third_but_count_two", RsrcBeyondCount(2)},
                      Missing{"count_zero", RsrcBeyondCount(0)},
                      Missing{"count_beyond_the_file", NoRsrc(0xffff)}),
    [](const ::testing::TestParamInfo<Missing>& info) { return std::string(info.param.name); });

TEST_F(PackageTest, TwoCallsGiveIndependentHandles) {
    // Built just for its package_start: BuildInstaller uses the same default image, so the offset
    // holds for the installed file too.
    testpe::PeImage image = testpe::BuildPe();
    Install(testpe::BuildInstaller("Two", 1, {{"payload", 0, ""}}));
    HFILE a = OpenPackage();
    HFILE b = OpenPackage();
    ASSERT_NE(a, HFILE_ERROR);
    ASSERT_NE(b, HFILE_ERROR);
    EXPECT_NE(a, b);
    EXPECT_EQ(sim::open_file_handles(), 2);

    char buffer[10];
    // Moves the first handle by 10 bytes. The second must stay on the package start, which would
    // fail if both calls shared one file position.
    EXPECT_EQ(_lread(a, buffer, sizeof buffer), sizeof buffer);
    EXPECT_EQ(Position(a), LONG(image.package_start + sizeof buffer));
    EXPECT_EQ(Position(b), LONG(image.package_start));
    _lclose(a);
    // Read after the first handle is closed, to show that closing one leaves the other usable and
    // still on the title's first byte.
    EXPECT_EQ(_lread(b, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "Two");
    _lclose(b);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

// The walk takes the first entry at each level without looking at it: with
// a numbered type first in the root, the handle is on that type's data.
TEST_F(PackageTest, WalkDoesNotCheckWhatItFinds) {
    testpe::PeOptions options;
    // Puts a numbered type ahead of LASTRES in the root directory, so the first entry at the top
    // level leads away from the package.
    options.lastres_first = false;
    testpe::PeImage image = testpe::BuildPe(options);
    Install(image.bytes);
    HFILE h = OpenPackage();
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_NE(Position(h), LONG(image.package_start));
    char first;
    EXPECT_EQ(_lread(h, &first, 1), 1u);
    // The cast matters where char is signed: the byte reads back as -48 there and would not equal
    // the int 0xd0, which is 208.
    EXPECT_EQ(first, char(0xd0)); // the dummy data of the first numbered type
    _lclose(h);
}

// The installer's handle and the tool's bytes in memory go through one
// walk, and land on the same byte.
TEST_F(PackageTest, HandleAndMemoryWalksAgree) {
    // Supplies the expected offset; the installer built next has the same default layout.
    testpe::PeImage image = testpe::BuildPe();
    std::string file = testpe::BuildInstaller("Other", 1, {{"x", 0, ""}});
    sim::PutFile("C:\\Elsewhere\\Other.exe", file);
    // Opened directly rather than through OpenPackage, since this file is not at the module path.
    // The handle must stay open until the walk is over; the result holds plain values that are
    // compared after the close.
    HFILE h = _lopen("C:\\Elsewhere\\Other.exe", OF_READ);
    ASSERT_NE(h, HFILE_ERROR);
    package::LocatorResult by_handle = package::LocatePackage(HandleSource(&h));
    _lclose(h);
    package::MemoryBytes bytes{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    package::LocatorResult in_memory = package::LocatePackage(package::MemorySource(&bytes));
    EXPECT_EQ(by_handle.step, package::LocatorStep::Found);
    EXPECT_EQ(in_memory.step, package::LocatorStep::Found);
    EXPECT_EQ(by_handle.target, image.package_start);
    EXPECT_EQ(in_memory.target, image.package_start);
}

TEST_F(PackageTest, OpenPackageFailsWithoutItsExecutable) {
    Install(testpe::BuildInstaller("T", 1, {}));
    // The executable is in place here, so the failure can come only from asking for the module
    // path. Below, the query works again and it is the file that is missing.
    sim::config().module_path_fails = true;
    EXPECT_EQ(OpenPackage(), HFILE_ERROR);
    sim::config().module_path_fails = false;
    sim::config().module_path = "C:\\Downloads\\Gone.exe";
    EXPECT_EQ(OpenPackage(), HFILE_ERROR);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

// The path is taken into 256 characters: one that fills them all was cut
// and names another file, so it is refused rather than opened.
TEST_F(PackageTest, ModulePathMustFitItsBuffer) {
    auto path_of_length = [](size_t length) {
        // Adds 100 characters at a time, 99 letters and a backslash, while more than 100 are still
        // to go. For 255 the path grows from 3 to 103 to 203 and stops.
        std::string p = "C:\\";
        while (p.size() + 100 < length) p += std::string(99, 'd') + "\\";
        // Fills up to the exact length: for 255, 48 letters and ".exe" after the 203 characters
        // already there. The length must leave at least 4 characters for the extension, or the
        // unsigned subtraction wraps.
        p += std::string(length - p.size() - 4, 'f') + ".exe";
        return p;
    };
    // 255 characters and a terminating NUL just fill a 256-character buffer; 256 characters leave
    // no room for the NUL.
    for (size_t length : {255u, 256u}) {
        SCOPED_TRACE(length);
        // SetUp runs once per test, not once per pass, so the loop has to clear the files and
        // settings of the previous length itself.
        sim::Reset();
        sim::config().module_path = path_of_length(length);
        ASSERT_EQ(sim::config().module_path.size(), length);
        Install(testpe::BuildInstaller("Long", 1, {}));
        // What the cut path would name, were it taken.
        sim::PutFile(sim::config().module_path.substr(0, 255), testpe::BuildInstaller("Cut", 1, {}));
        HFILE h = OpenPackage();
        // At 256 the cut name belongs to a different installer that does exist, so a locator that
        // accepted the cut path would open it and be caught here. At 255 the cut name is the path
        // itself, and opening must succeed.
        EXPECT_EQ(h != HFILE_ERROR, length == 255);
        if (h != HFILE_ERROR) _lclose(h);
        EXPECT_EQ(sim::open_file_handles(), 0);
    }
}

// ---- Truncated files ---------------------------------------------------------

// Where each record the walk reads lies in the default image.
struct Landmarks {
    // All values are offsets from the start of the file. file_start is always 0 and gives the cuts
    // that fall before the PE header a landmark to count from.
    uint32_t file_start, lfanew, file_header, optional_header, section_table, rsrc_header;
    uint32_t root, type_entry, name_entry, language_entry, data_entry, package_start;
};

// Works the offsets out from the file's own fields, separately from the locator under test. It
// checks no bounds along the way, so it must be given a whole installer with a .rsrc section.
Landmarks Find(const std::string& f) {
    auto u32 = [&](uint32_t at) { return GetU32(reinterpret_cast<const unsigned char*>(&f[at])); };
    Landmarks m;
    m.file_start = 0;
    // Offset 60 (0x3c) of the DOS header holds the file offset of the PE signature.
    m.lfanew = u32(60);
    // Skips the 4-byte signature, then the 20-byte file header and the 224-byte PE32 optional
    // header, to reach the section table.
    m.file_header = m.lfanew + 4;
    m.optional_header = m.file_header + 20;
    m.section_table = m.optional_header + 224;
    // Headers are 40 bytes apart. The comparison takes in the NUL after the name, so a longer name
    // such as ".rsrc2" does not match.
    m.rsrc_header = m.section_table;
    while (f.compare(m.rsrc_header, 6, std::string(".rsrc\0", 6)) != 0) m.rsrc_header += 40;
    // Field 20 of a section header is the file offset of its raw data; field 12, read next, is its
    // virtual address.
    m.root = u32(m.rsrc_header + 20);
    uint32_t va = u32(m.rsrc_header + 12);
    // A resource directory opens with a 16-byte header, and its first entry follows directly.
    m.type_entry = m.root + 16;
    // The second word of an entry is an offset from the resource root, whose top bit marks a
    // subdirectory and has to be masked off. The added 16 skips that subdirectory's header to land
    // on its first entry.
    m.name_entry = m.root + 16 + (u32(m.type_entry + 4) & 0x7fffffff);
    m.language_entry = m.root + 16 + (u32(m.name_entry + 4) & 0x7fffffff);
    // No mask at this level: the language entry leads to a data entry, not to another directory,
    // so the top bit is clear.
    m.data_entry = m.root + u32(m.language_entry + 4);
    // The data entry holds a virtual address, turned here into a file offset. With a section at
    // address 0x3000 and raw data at 0x800, an address of 0x3060 would give 0x860.
    m.package_start = u32(m.data_entry) - va + m.root;
    return m;
}

struct Cut {
    const char* where;
    // A pointer to member, because the parameter table is built before the installer exists; the
    // test looks the offset up once Find has run.
    uint32_t Landmarks::*field;
    int delta;      // bytes after the landmark at which the file ends
    package::LocatorStep step; // where the walk stops (Found: it opens)
};

class TruncatedTest : public PackageTest, public ::testing::WithParamInterface<Cut> {};

// Every header read that comes up short ends the walk with HFILE_ERROR and
// nothing left open; a file that ends at or inside the package opens, and
// the readers take what is there.
TEST_P(TruncatedTest, StopsCleanly) {
    std::string full = testpe::BuildInstaller("Cut Short", 1, {{std::string(50, 'z'), 0, ""}});
    Landmarks m = Find(full);
    // Confirms that Find and the image builder agree, since all the cuts are measured from these
    // landmarks.
    ASSERT_EQ(m.package_start, testpe::BuildPe().package_start);
    const Cut& cut = GetParam();
    // Signed, so that a cut before the start of the file would show as a negative length in the
    // next assertion instead of wrapping to a huge one.
    long length = long(m.*cut.field) + cut.delta;
    ASSERT_GE(length, 0);
    Install(full.substr(0, size_t(length)));

    bool opens = cut.step == package::LocatorStep::Found;
    HFILE h = OpenPackage();
    EXPECT_EQ(h != HFILE_ERROR, opens);
    // Closed at once, so the handle count at the end speaks for the title reader and the table
    // scan as well.
    if (h != HFILE_ERROR) _lclose(h);
    // The walk says which record it could not read.
    package::MemoryBytes bytes{reinterpret_cast<const uint8_t*>(full.data()), size_t(length)};
    EXPECT_EQ(package::LocatePackage(package::MemorySource(&bytes)).step, cut.step);

    // The title takes what there is of the package's first 32 bytes.
    std::string expected(33, '#');
    if (size_t(length) > m.package_start) {
        // For the cut 10 bytes into the title, the expected buffer is "Cut Short", one NUL of
        // padding and 23 untouched '#'. The cap of 32 keeps the 33rd byte a '#' however long the
        // file is.
        size_t there = std::min<size_t>(size_t(length) - m.package_start, 32);
        expected.replace(0, there, full.substr(m.package_start, there));
    }
    char title[33];
    // Filling with '#' tells bytes the reader left alone from NULs it copied out of the title's
    // padding.
    std::memset(title, '#', sizeof title);
    ReadPackageTitle(title);
    EXPECT_EQ(std::string(title, 33), expected);
    // The result tells whether the package could be opened, not whether a record was read: it is 1
    // even for a file that ends right at the package start.
    EXPECT_EQ(ScanEntryTable(), opens ? 1 : 0);
    // The longest cut ends 15 bytes into the first 16-byte record, so no record is whole and
    // nothing may be added.
    EXPECT_EQ(install_size_total, 0u);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

// Many cuts fall just short of a complete structure, such as 39 of a section header's 40 bytes or
// 15 of a data entry's 16. The root directory and its first entry report the same step. A file
// ending exactly at the package start still counts as found, because the walk reads nothing of the
// package itself.
INSTANTIATE_TEST_SUITE_P(
    Points, TruncatedTest,
    ::testing::Values(Cut{"empty_file", &Landmarks::file_start, 0, package::LocatorStep::Lfanew},
                      Cut{"before_e_lfanew", &Landmarks::file_start, 59, package::LocatorStep::Lfanew},
                      Cut{"inside_e_lfanew", &Landmarks::file_start, 62, package::LocatorStep::Lfanew},
                      Cut{"inside_signature", &Landmarks::lfanew, 2, package::LocatorStep::PeHeaders},
                      Cut{"inside_file_header", &Landmarks::file_header, 10, package::LocatorStep::PeHeaders},
                      Cut{"inside_optional_header", &Landmarks::optional_header, 200, package::LocatorStep::PeHeaders},
                      Cut{"inside_first_section_header", &Landmarks::section_table, 39, package::LocatorStep::SectionHeader},
                      Cut{"inside_rsrc_header", &Landmarks::rsrc_header, 21, package::LocatorStep::SectionHeader},
                      Cut{"inside_root_directory", &Landmarks::root, 8, package::LocatorStep::ResourceRoot},
                      Cut{"inside_type_entry", &Landmarks::type_entry, 7, package::LocatorStep::ResourceRoot},
                      Cut{"inside_name_entry", &Landmarks::name_entry, 4, package::LocatorStep::NameEntry},
                      Cut{"inside_language_entry", &Landmarks::language_entry, 5, package::LocatorStep::LanguageEntry},
                      Cut{"inside_data_entry", &Landmarks::data_entry, 15, package::LocatorStep::DataEntry},
                      Cut{"at_package_start", &Landmarks::package_start, 0, package::LocatorStep::Found},
                      Cut{"inside_title", &Landmarks::package_start, 10, package::LocatorStep::Found},
                      Cut{"inside_first_file_number", &Landmarks::package_start, 33, package::LocatorStep::Found},
                      Cut{"inside_first_record", &Landmarks::package_start, 34 + 15, package::LocatorStep::Found}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.where); });

// The installer seeks with a signed 32-bit offset: a data entry that puts
// the package at 2^31 or beyond (the sum wraps modulo 2^32 as the 32-bit one
// does) ends the walk there, and the last start below it is taken.
TEST(LocatorTest, PackageStartBelowTwoGiBOnly) {
    const std::string full = testpe::BuildInstaller("Far", 1, {{"abc", 0, ""}});
    const Landmarks m = Find(full);
    const uint32_t va = GetU32(reinterpret_cast<const unsigned char*>(&full[m.rsrc_header + 12]));
    const struct {
        uint32_t start;
        package::LocatorStep step;
    } cases[] = {{0x7FFFFFFFu, package::LocatorStep::Found},
                 {0x80000000u, package::LocatorStep::PackageStart},
                 {0x80000001u, package::LocatorStep::PackageStart},
                 {0xFFFFFFFFu, package::LocatorStep::PackageStart}};
    for (const auto& c : cases) {
        std::string bytes = full;
        // The reverse of the sum in Find: the walk subtracts va and adds the root, which gives
        // back c.start, with unsigned wrapping on both sides.
        uint32_t address = c.start + va - m.root;
        // Overwrites the address, the first four bytes of the data entry, low byte first.
        for (int i = 0; i < 4; ++i) bytes[m.data_entry + size_t(i)] = char(address >> (8 * i));
        package::MemoryBytes memory{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        package::LocatorResult walk = package::LocatePackage(package::MemorySource(&memory));
        EXPECT_EQ(walk.step, c.step) << std::hex << c.start;
        // The target is reported even when the walk refuses it. In the accepted case it lies far
        // beyond the end of these bytes, so finding a package does not mean that there is data at
        // its start.
        EXPECT_EQ(walk.target, c.start) << std::hex << c.start;
        EXPECT_EQ(walk.record, m.data_entry) << std::hex << c.start;
    }
}

// ---- Title -------------------------------------------------------------------

TEST_F(PackageTest, TitleOf32CharactersIsReadWhole) {
    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_EQ(title.size(), 32u);
    Install(testpe::BuildInstaller(title, 1, {}));
    // A title of 32 characters fills its field and has no NUL in the file. The reader fills at
    // most 32 bytes, so the terminator is the zero the caller put in the 33rd.
    char buffer[33] = {};
    ReadPackageTitle(buffer);
    EXPECT_EQ(std::string(buffer), title);
    EXPECT_EQ(buffer[32], 0);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(PackageTest, ShortTitleKeepsItsPadding) {
    Install(testpe::BuildInstaller("Fish  ", 1, {}));
    char buffer[33];
    std::memset(buffer, 'x', sizeof buffer);
    ReadPackageTitle(buffer);
    EXPECT_EQ(std::string(buffer), "Fish  ");
    // With the buffer full of 'x' beforehand, the 26 NULs prove that the whole field was copied, 6
    // characters and 26 bytes of padding, and not just the text.
    EXPECT_EQ(std::string(buffer + 6, 26), std::string(26, '\0'));
    EXPECT_EQ(buffer[32], 'x');
}

TEST_F(PackageTest, TitleStaysEmptyWhenThePackageCannotBeOpened) {
    struct Case {
        const char* name;
        bool module_fails;
        bool file_there;
    } cases[] = {{"module path fails", true, true}, {"file missing", false, false}};
    // The first case has the file but no module path, the second a path but no file, so each
    // failure has a single cause.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        if (c.file_there) Install(testpe::BuildInstaller("Never", 1, {}));
        sim::config().module_path_fails = c.module_fails;
        char buffer[33] = {};
        ReadPackageTitle(buffer);
        // Compares all 33 bytes, since a comparison as a C string would stop at the first NUL and
        // miss anything written after it.
        EXPECT_EQ(std::string(buffer, 33), std::string(33, '\0'));
        EXPECT_EQ(sim::open_file_handles(), 0);
    }
}

TEST_F(PackageTest, TitleReadShortLeavesTheRest) {
    testpe::PeImage image = testpe::BuildPe();
    Install(image.bytes.substr(0, image.package_start) + "Partial");
    char buffer[33];
    std::memset(buffer, '#', sizeof buffer);
    ReadPackageTitle(buffer);
    // The 7 bytes present are copied and 26 stay as they were. The reader adds no terminator, so a
    // caller that wants a C string must clear the buffer first.
    EXPECT_EQ(std::string(buffer, 33), "Partial" + std::string(26, '#'));
}

// ---- Entry table -------------------------------------------------------------

TEST_F(PackageTest, ExampleTotalAndOffsets) {
    testpe::PeImage image = testpe::BuildPe();
    std::string file = testpe::BuildInstaller(
        "Example", 1, {{std::string(138508, 'c'), 267776, ""}, {std::string(26587, 'd'), 222891, ""}});
    Install(file);
    EXPECT_EQ(ScanEntryTable(), 1);
    // 267776 + 222891 = 490667, the unpacked sizes alone; shifted right by 10 this is 479 whole
    // KiB.
    EXPECT_EQ(install_size_total, 490667u);
    EXPECT_EQ(install_size_total >> 10, 479u);

    HFILE h = OpenPackage();
    ASSERT_NE(h, HFILE_ERROR);
    // The handle already stands on the package start, so a relative seek over the header reaches
    // the first record. ReadPackageEntry then moves on by one record per call.
    _llseek(h, package::HEADER_SIZE, FILE_CURRENT);
    package::PackageEntry e0, e1, end;
    ASSERT_EQ(ReadPackageEntry(h, &e0), 1);
    ASSERT_EQ(ReadPackageEntry(h, &e1), 1);
    ASSERT_EQ(ReadPackageEntry(h, &end), 1);
    _lclose(h);
    // 82 is the 34-byte header plus three 16-byte records, the terminator included; the first
    // entry's data follows the table directly.
    EXPECT_EQ(e0.offset, image.package_start + 82);
    EXPECT_EQ(e1.offset, e0.offset + 138508);
    // The last entry's data runs to the very end of the file.
    EXPECT_EQ(file.size(), size_t(e1.offset) + 26587);
    EXPECT_EQ(end.stored_size, 0u);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

struct TableCase {
    const char* name;
    std::string records; // everything after the 34-byte header
    uint32_t total;
};

class ScanTest : public PackageTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(ScanTest, Total) {
    // The record offsets in these tables point at no real data, as nothing follows the records.
    // The scan goes by the sizes and does not follow the offsets.
    Install(RawInstaller(Header("Scan") + GetParam().records));
    EXPECT_EQ(ScanEntryTable(), 1);
    EXPECT_EQ(install_size_total, GetParam().total);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

using testpe::Record;

// An unpacked size of 0 stands for an entry stored as is, which counts with its stored size: 100 +
// 5 + 1000 = 1105. A stored size of 0 ends the table, but that record's unpacked size is still
// added: 10 + 7 = 17, without the 300 behind it. A missing terminator is no error: the scan keeps
// the whole records, 10 + 300 = 310. The wrapping case is 0xfffffff0 + 0x20 = 0x10.
INSTANTIATE_TEST_SUITE_P(
    Tables, ScanTest,
    ::testing::Values(
        TableCase{"stored_count_their_stored_size",
                  Record(100, 100, 0) + Record(200, 5, 0) + Record(205, 30, 1000) + Record(0, 0, 0),
                  1105},
        TableCase{"first_record_is_the_terminator", Record(0, 0, 0) + Record(1, 500, 0), 0},
        TableCase{"terminator_adds_like_any_record", Record(100, 10, 0) + Record(9, 0, 7), 17},
        TableCase{"terminator_with_other_fields_ends_the_table",
                  Record(100, 10, 0) + Record(100, 0, 7, ".TMP") + Record(110, 20, 300) +
                      Record(0, 0, 0),
                  17},
        TableCase{"sum_wraps_at_32_bits",
                  Record(100, 1, 0xfffffff0u) + Record(101, 1, 0x20) + Record(0, 0, 0), 0x10},
        TableCase{"cut_after_whole_records",
                  Record(100, 10, 0) + Record(110, 20, 300), 310},
        TableCase{"partial_record_does_not_count",
                  Record(100, 10, 0) + Record(110, 20, 300) + Record(130, 40, 4000).substr(0, 12),
                  310},
        TableCase{"no_records_at_all", std::string(), 0}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST_F(PackageTest, ScanWithoutPackageLeavesTotal) {
    sim::config().module_path = "C:\\Nowhere\\Missing.exe";
    install_size_total = 0;
    // 0 means that no package could be opened, as opposed to the 1 returned for a table without
    // records.
    EXPECT_EQ(ScanEntryTable(), 0);
    EXPECT_EQ(install_size_total, 0u);
    EXPECT_EQ(sim::open_file_handles(), 0);
}

TEST_F(PackageTest, ReadPackageEntryDecodesFields) {
    // The bytes of the three numbers all differ, so a swapped field or a wrong byte order would
    // show. The second record is cut to 15 of its 16 bytes.
    Install(RawInstaller(Header("R", 0x1234) + Record(0x01020304, 0x0a0b0c0d, 0x11223344, ".TMP") +
                         Record(7, 8, 9, ".A").substr(0, 15)));
    HFILE h = OpenPackage();
    ASSERT_NE(h, HFILE_ERROR);
    _llseek(h, package::HEADER_SIZE, FILE_CURRENT);
    package::PackageEntry e;
    ASSERT_EQ(ReadPackageEntry(h, &e), 1);
    EXPECT_EQ(e.offset, 0x01020304u);
    EXPECT_EQ(e.stored_size, 0x0a0b0c0du);
    EXPECT_EQ(e.unpacked_size, 0x11223344u);
    // The extension is four bytes with no room for a NUL after ".TMP", so the length has to be
    // given.
    EXPECT_EQ(std::string(e.extension, 4), ".TMP");
    EXPECT_EQ(ReadPackageEntry(h, &e), 0); // 15 bytes left: cut short
    _lclose(h);
}

}  // namespace
