// The installer's own resources as pack rebuilds them: the .ico reader and
// what it refuses, the version details written and read back, the built
// stub laid out again with an author's icon and still found by the
// installer's locator, and pack and list doing it through the tool.
#include "reading/integrity.h"
#include "authoring/resource_writer.h"
#include "reading/resources.h"
#include "authoring/stub_layout.h"
#include "file_bytes.h"
#include "icon_file.h"
#include "pe_writer.h"
#include "package/locator.h"
#include "package/source.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifndef VORELTA_STUB_PATH
// Fallback for a build that passes no stub path: the file still compiles, and tests built on
// BuiltStub skip themselves when no stub can be read.
#define VORELTA_STUB_PATH ""
#endif
#ifndef VORELTA_TOOL_PATH
// Has to be a string literal, since Tool() pastes it between two other literals when it builds its
// command.
#define VORELTA_TOOL_PATH ""
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using testpe::Dib;
using testpe::IconFile;
using testpe::ImageSpec;
using testpe::Png;

// Overwrites four bytes in place, lowest byte first as .ico fields are stored. The vector is not
// grown, so at + 4 must lie within it.
void Set32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

// The author's icon of the tests: the sizes Windows asks for, the largest
// PNG-compressed, one without its bit count in the directory.
const std::vector<ImageSpec> FOUR_IMAGES = {
    {16, 32, false}, {32, 32, false}, {48, 8, false, false}, {256, 32, true}};
// Goes with FOUR_IMAGES entry by entry and in the same order. The 48x48 image still reads as 8-bit
// although its directory entry lacks the count, so the depth has to come from the bitmap itself.
const char FOUR_IMAGES_TEXT[] = "16x16 32-bit, 32x32 32-bit, 48x48 8-bit, 256x256 32-bit PNG";

// Puts a whole icon on one line, so that a single comparison covers the number of images, their
// order, size, depth and format. An empty list gives an empty string.
std::string IconText(const std::vector<reading::IconImage>& images) {
    std::string text;
    for (const reading::IconImage& image : images)
        text += (text.empty() ? "" : ", ") + reading::IconImageText(image);
    return text;
}

// Offsets in a two-image icon of 16 (DIB, 32-bit) and 48 (PNG).
constexpr size_t COUNT = 4, ENTRY_2 = 6 + 16;
// An entry is 16 bytes with the size at byte 8 and the offset at byte 12, so for image 2 these are
// 22 + 8 = 30 and 22 + 12 = 34. Taking 16 from either gives the same field of image 1, and ENTRY_2
// + 16 = 38 is where the directory ends and the first image's data begins.
constexpr size_t SIZE_2 = ENTRY_2 + 8, OFFSET_2 = ENTRY_2 + 12;

// One way to spoil a good icon: damage edits the file's bytes in place, and error is a part of the
// message expected, not the whole of it.
struct BadIconCase {
    const char* name;
    std::function<void(Bytes*)> damage;
    const char* error;
};

// The reverse of Set32. The top byte is widened before its shift, because a byte of 128 or more
// shifted by 24 as a plain int would run into the sign bit.
uint32_t Field(const Bytes& b, size_t at) {
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// The edits count on the file that the test builds: image 1 is a 16x16 bitmap, image 2 a 48x48 PNG
// that ends the file. In BitmapCutShort, the 1128 bytes are a 40-byte header, 16 * 16 * 4 = 1024
// bytes of colour and a mask of 16 rows of 4 bytes; one less in the size field gives 1127.
// BitmapWithoutHeader changes the first byte at offset 38, the header size that a bitmap starts
// with.
const BadIconCase BAD_ICONS[] = {
    {"Empty", [](Bytes* b) { b->clear(); }, "is not an icon file (.ico)"},
    {"Bitmap", [](Bytes* b) { *b = {'B', 'M', 0, 0, 0, 0, 0, 0}; }, "is not an icon file (.ico)"},
    {"PngPicture", [](Bytes* b) { *b = Png(16); }, "is a PNG picture, not an icon file"},
    {"Cursor", [](Bytes* b) { (*b)[2] = 2; }, "is a cursor file"},
    {"NoImages", [](Bytes* b) { (*b)[COUNT] = 0; }, "holds no images: its image count is 0"},
    {"DirectoryPastTheEnd", [](Bytes* b) { (*b)[COUNT] = (*b)[COUNT + 1] = 0xFF; },
     "its directory of 65535 images runs past the end of the file"},
    {"ImageOutsideTheFile", [](Bytes* b) { Set32(b, OFFSET_2, 1u << 30); },
     "image 2 (48x48 32-bit) lies outside the file"},
    {"ImageLongerThanTheFile", [](Bytes* b) { Set32(b, SIZE_2, Field(*b, SIZE_2) + 1); },
     "image 2 (48x48 32-bit) lies outside the file"},
    {"EmptyImage", [](Bytes* b) { Set32(b, SIZE_2, 0); }, "image 2 (48x48 32-bit) is empty"},
    {"ImageOverTheDirectory", [](Bytes* b) { Set32(b, OFFSET_2, 6); },
     "image 2 (48x48 32-bit) overlaps the icon's directory"},
    {"TruncatedPng",
     [](Bytes* b) {
         // Twenty bytes take away the 12-byte IEND chunk and the last 8 of the IDAT chunk before
         // it.
         b->resize(b->size() - 20);
         // The directory has to shrink with the file; otherwise the image would reach past the end
         // and be the ImageLongerThanTheFile case again.
         Set32(b, SIZE_2, Field(*b, SIZE_2) - 20);
     },
     "image 2 (48x48 32-bit) is a truncated PNG (its IDAT chunk runs past the end"},
    {"PngWithoutIend",
     [](Bytes* b) {
         // Twelve bytes are exactly the IEND chunk: length, type and checksum of four bytes each,
         // with no data. The chunks before it stay whole.
         b->resize(b->size() - 12);
         Set32(b, SIZE_2, Field(*b, SIZE_2) - 12);
     },
     "is a truncated PNG (it ends before its IEND chunk)"},
    {"PngOfAnotherSize", [](Bytes* b) { (*b)[ENTRY_2] = (*b)[ENTRY_2 + 1] = 32; },
     "is a PNG of 48x48 where the icon's directory says 32x32"},
    {"BitmapCutShort", [](Bytes* b) { Set32(b, SIZE_2 - 16, Field(*b, SIZE_2 - 16) - 1); },
     "image 1 (16x16 32-bit) is cut short: its bitmap needs 1128 bytes, the file gives it 1127"},
    {"BitmapWithoutHeader", [](Bytes* b) { (*b)[ENTRY_2 + 16] = 12; },
     "image 1 (16x16 32-bit) is neither a PNG nor a bitmap with its header"},
};

class BadIconTest : public ::testing::TestWithParam<BadIconCase> {};

// Each case starts from a fresh good icon, so the one edit is the sole reason for a refusal.
TEST_P(BadIconTest, IsRefusedSayingWhy) {
    Bytes file = IconFile({{16, 32, false}, {48, 32, true}});
    GetParam().damage(&file);
    std::vector<reading::IconImage> images;
    std::string error;
    EXPECT_FALSE(authoring::ParseIconFile(file, &images, &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    // A refusal hands over nothing, not even image 1 when the fault is in image 2, so a caller
    // can't go on with half an icon.
    EXPECT_TRUE(images.empty());
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Icons, BadIconTest, ::testing::ValuesIn(BAD_ICONS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IconFile, EveryImageIsTakenWithItsSizeAndDepth) {
    Bytes file = IconFile(FOUR_IMAGES);
    std::vector<reading::IconImage> images;
    std::string error;
    ASSERT_TRUE(authoring::ParseIconFile(file, &images, &error)) << error;
    EXPECT_EQ(IconText(images), FOUR_IMAGES_TEXT);
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(images.size(), 4u);
    // The data is kept byte for byte as the file holds it: a PNG is not unpacked, nor is a bitmap
    // rewritten.
    EXPECT_EQ(images[3].data, Png(256));
    EXPECT_EQ(images[0].data, Dib(16, 32));
}

TEST(VersionDetails, GoIntoTheResourceAndComeBack) {
    struct Case {
        authoring::VersionDetails details;
        std::vector<std::pair<std::string, std::string>> strings;
        const char *file, *product;
    };
    authoring::VersionDetails all;
    all.product = "Lumière";
    all.company = "Quilmont Example Software";
    all.description = "Drifting lights, a screen saver";
    all.copyright = "\xC2\xA9 2026 Quilmont";
    all.file_version = "1.2.3.4";
    all.product_version = "1.2";
    authoring::VersionDetails one_version;
    one_version.file_version = "65535.0.7";
    const Case cases[] = {
        {all,
         {{"CompanyName", "Quilmont Example Software"},
          {"FileDescription", "Drifting lights, a screen saver"},
          {"FileVersion", "1.2.3.4"},
          {"LegalCopyright", "\xC2\xA9 2026 Quilmont"},
          {"ProductName", "Lumière"},
          {"ProductVersion", "1.2"}},
         "1.2.3.4", "1.2.0.0"},
        // The defaults: names from the title, one version for both.
        {one_version,
         {{"FileDescription", "Drifting Lights Screen Saver Installation"},
          {"FileVersion", "65535.0.7"},
          {"ProductName", "Drifting Lights"},
          {"ProductVersion", "65535.0.7"}},
         "65535.0.7.0", "65535.0.7.0"},
    };
    for (const Case& c : cases) {
        Bytes data = authoring::VersionResource(c.details, "Drifting Lights");
        EXPECT_EQ(data.size() % 4, 0u);
        reading::VersionInfo info;
        std::string error;
        ASSERT_TRUE(reading::ParseVersionResource(data, &info, &error)) << error;
        EXPECT_TRUE(info.fixed);
        EXPECT_EQ(reading::VersionText(info.file_version), c.file);
        EXPECT_EQ(reading::VersionText(info.product_version), c.product);
        // Compares the order of the strings as well as their text.
        EXPECT_EQ(info.strings, c.strings);
        // A block cut anywhere is reported, never read past.
        for (size_t cut = 0; cut < data.size(); cut += 7) {
            // Steps of 7 make the cuts fall at every remainder of 4, inside fields as well as
            // between them. The first part is empty, and the full length is never reached, so
            // every part must be refused.
            Bytes part(data.begin(), data.begin() + cut);
            reading::VersionInfo ignored;
            EXPECT_FALSE(reading::ParseVersionResource(part, &ignored, &error)) << cut;
        }
    }
}

TEST(VersionDetails, VersionNumbersAreOneToFourParts) {
    for (const char* good : {"1", "1.2", "1.2.3.4", "0.0.0.0", "65535.65535.65535.65535"})
        EXPECT_TRUE(authoring::IsVersionNumber(good)) << good;
    // Covers empty parts, a fifth part, a value one above the 16-bit limit of 65535, signs and
    // letters. "000001" is refused for its form, though its value would fit.
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.2a", "v1",
                            "-1", "000001"})
        EXPECT_FALSE(authoring::IsVersionNumber(bad)) << bad;
}

using testpe::ReadBytes;
using testpe::WriteBytes;

// Counts numbered types. A type with a name is passed over whatever its id holds, so it can't be
// taken for an icon or a version.
int CountOf(const std::vector<reading::Resource>& resources, uint32_t type) {
    int n = 0;
    for (const reading::Resource& r : resources) n += r.type.text.empty() && r.type.id == type;
    return n;
}

// What the layout refuses, leaving the image as it was: what is read of an
// image is not always an image that can carry a package.
TEST(LayOutResources, RefusesAnImageTheLocatorCouldNotUse) {
    // Each case sets one of the two errors and leaves the other null, which tells the loop at
    // which stage the image must fail.
    struct Case {
        const char* what;
        testpe::PeOptions pe;
        const char* read_error;   // nullptr: the resources are read
        const char* layout_error;
    };
    testpe::PeOptions behind, other, none;
    behind.sections_after = {".reloc"};
    other.named_type = "OTHERRES";
    none.with_rsrc = false;
    const Case cases[] = {
        {"a section behind .rsrc", behind, nullptr, "\".rsrc\" is not the last section"},
        {"no LASTRES", other, nullptr, "one \"LASTRES\" resource in one language, not 0"},
        {"no .rsrc", none, "the image has no \".rsrc\" section", nullptr},
    };
    for (const Case& c : cases) {
        std::string built = testpe::BuildPe(c.pe).bytes;
        Bytes image(built.begin(), built.end());
        std::vector<reading::Resource> resources;
        std::string error;
        bool read = reading::ReadResources(image, &resources, &error);
        if (c.read_error) {
            EXPECT_FALSE(read) << c.what;
            EXPECT_NE(error.find(c.read_error), std::string::npos) << c.what << ": " << error;
            // With nothing read there is nothing to lay out, and layout_error is null here, so it
            // must not reach the search below.
            continue;
        }
        ASSERT_TRUE(read) << c.what << ": " << error;
        // Works on a copy, so that the original is there to show that a refused layout changed no
        // byte.
        Bytes laid = image;
        EXPECT_FALSE(authoring::LayOutResources(&laid, resources, &error)) << c.what;
        EXPECT_NE(error.find(c.layout_error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(laid, image) << c.what;
    }
}

// Loads the real stub and its resources for each test. A skip or a failed assertion in SetUp keeps
// the test body from running, so the bodies can rely on both members being filled.
class BuiltStub : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = ReadBytes(VORELTA_STUB_PATH);
        if (stub_.empty()) GTEST_SKIP() << "installer stub not built: " << VORELTA_STUB_PATH;
        std::string error;
        ASSERT_TRUE(reading::ReadResources(stub_, &resources_, &error)) << error;
    }
    Bytes stub_;
    std::vector<reading::Resource> resources_;
};

// The build lays the stub out with the same code: doing it again changes
// nothing, so pack's rebuild starts from the arrangement the build made.
TEST_F(BuiltStub, LayingItOutAgainChangesNothing) {
    Bytes again = stub_;
    std::string error;
    ASSERT_TRUE(authoring::LayOutResources(&again, resources_, &error)) << error;
    EXPECT_EQ(again, stub_);
    EXPECT_EQ(IconText(reading::IconOf(resources_)), "32x32 4-bit");
}

// Rebuilds the stub as pack does with an author's icon and details, then finds the package start
// in two ways, by CheckStubLayout and by the installer's locator, which must agree.
TEST_F(BuiltStub, AnAuthorsIconAndDetailsKeepThePackageWhereTheLocatorLooks) {
    std::vector<reading::IconImage> images;
    std::string error;
    ASSERT_TRUE(authoring::ParseIconFile(IconFile(FOUR_IMAGES), &images, &error)) << error;
    std::vector<reading::Resource> resources = resources_;
    // Works on the copied list; resources_ keeps the stub's own set for the count at the end.
    authoring::ReplaceIcon(&resources, images);
    reading::Resource version;
    version.type.id = reading::RESOURCE_VERSION;
    version.name.id = reading::VERSION_ID;
    version.language = reading::RESOURCE_LANGUAGE_US;
    authoring::VersionDetails details;
    details.company = "Quilmont Example Software";
    version.data = authoring::VersionResource(details, "Lights");
    resources.push_back(version);
    Bytes rebuilt = stub_;
    ASSERT_TRUE(authoring::LayOutResources(&rebuilt, resources, &error)) << error;

    uint32_t start = 0;
    ASSERT_TRUE(authoring::CheckStubLayout(rebuilt, &start, &error)) << error;
    package::MemoryBytes bytes{rebuilt.data(), rebuilt.size()};
    package::LocatorResult walk = package::LocatePackage(package::MemorySource(&bytes));
    EXPECT_EQ(walk.step, package::LocatorStep::Found);
    EXPECT_EQ(walk.target, start);

    // Read back as list reads an installer: up to its package start.
    std::vector<reading::Resource> read;
    // Cutting at start leaves out the placeholder's data, while the resource directory that names
    // it remains.
    ASSERT_TRUE(reading::ReadResources(Bytes(rebuilt.begin(), rebuilt.begin() + start), &read, &error))
        << error;
    EXPECT_EQ(IconText(reading::IconOf(read)), FOUR_IMAGES_TEXT);
    EXPECT_EQ(CountOf(read, reading::RESOURCE_GROUP_ICON), 1);
    EXPECT_EQ(CountOf(read, reading::RESOURCE_ICON), 4);
    EXPECT_EQ(CountOf(read, reading::RESOURCE_MANIFEST), 1);
    EXPECT_EQ(CountOf(read, reading::RESOURCE_VERSION), 1);
    // The stub's single icon image gives way to four, which adds 3, and the version resource adds
    // 1; the group icon is replaced, not added to.
    EXPECT_EQ(read.size(), resources_.size() + 4);
    EXPECT_TRUE(read.front().data.empty()) << "the package's placeholder is read as empty";
}

// pack and list through the tool: the author's resources go in only when
// asked for, and a bad icon stops the pack before anything is written.
class PackResources : public BuiltStub {
protected:
    void SetUp() override {
        BuiltStub::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked about
        // here before any files are made.
        if (IsSkipped()) return;
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("vorelta-resources-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        WriteBytes(dir_ / "saver.scr", Bytes{'M', 'Z', ' ', 's', 'a', 'v', 'e', 'r'});
        WriteBytes(dir_ / "author.ico", IconFile(FOUR_IMAGES));
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too; dir_ is still empty then and there is nothing
        // to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Runs the tool through the shell inside dir_, so args can name files without a path and is
    // split at its spaces. Each call overwrites out.txt and err.txt, so read them before the next
    // one. Gives the exit status, or -1 if the shell did not exit normally.
    int Tool(const std::string& args) {
        std::string command = "cd '" + dir_.string() + "' && '" VORELTA_TOOL_PATH "' " + args +
                              " >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Text(const char* name) {
        Bytes b = ReadBytes(dir_ / name);
        return std::string(b.begin(), b.end());
    }
    fs::path dir_;
};

TEST_F(PackResources, IconAndDetailsGoInOnlyWhenGiven) {
    ASSERT_EQ(Tool("-q pack -o Plain.exe --title Lights saver.scr"), 0) << Text("err.txt");
    Bytes plain = ReadBytes(dir_ / "Plain.exe");
    uint32_t start = 0;
    std::string error;
    // The package start of the untouched stub: up to here Plain.exe must match it byte for byte.
    ASSERT_TRUE(authoring::CheckStubLayout(stub_, &start, &error)) << error;
    EXPECT_TRUE(std::equal(stub_.begin(), stub_.begin() + start, plain.begin()))
        << "without the options the stub is copied as it is";

    ASSERT_EQ(Tool("-q pack -o Own.exe --title Lights --icon author.ico --company Quilmont "
                   "--file-version 2.1 saver.scr"),
              0)
        << Text("err.txt");
    ASSERT_EQ(Tool("list Own.exe"), 0) << Text("err.txt");
    std::string listing = Text("out.txt");
    EXPECT_NE(listing.find(std::string("icon: ") + FOUR_IMAGES_TEXT + "\n"), std::string::npos)
        << listing;
    for (const char* line : {"version details: file 2.1.0.0, product 2.1.0.0\n",
                             "  CompanyName: Quilmont\n", "  ProductName: Lights\n",
                             "  FileDescription: Lights Screen Saver Installation\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
    EXPECT_EQ(Tool("check Own.exe"), 0) << Text("err.txt");
    Bytes own = ReadBytes(dir_ / "Own.exe");
    package::MemoryBytes bytes{own.data(), own.size()};
    package::LocatorResult walk = package::LocatePackage(package::MemorySource(&bytes));
    ASSERT_EQ(walk.step, package::LocatorStep::Found);
    // The larger icon moves the package further into the file, so its length is compared, from
    // each installer's own package start to its end.
    EXPECT_EQ(own.size() - walk.target, plain.size() - start) << "the same package follows";

    Bytes bad = IconFile(FOUR_IMAGES);
    // The low byte of the image count, which was 4; the high byte is already 0, so the count
    // becomes 0.
    bad[4] = 0;
    WriteBytes(dir_ / "bad.ico", bad);
    // Status 1 is for an input file that is refused, while the malformed version number below is
    // an error in the command line and gives 2.
    EXPECT_EQ(Tool("pack -o Bad.exe --title Lights --icon bad.ico saver.scr"), 1);
    EXPECT_EQ(Text("err.txt"), "vorelta: bad.ico: holds no images: its image count is 0\n");
    EXPECT_FALSE(fs::exists(dir_ / "Bad.exe"));
    EXPECT_EQ(Tool("pack -o Bad.exe --title Lights --file-version 1.x saver.scr"), 2);
    EXPECT_FALSE(fs::exists(dir_ / "Bad.exe"));
}

}  // namespace
