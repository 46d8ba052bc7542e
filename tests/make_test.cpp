// vorelta make through its functions: the data file's writer read back by
// the saver's reader, the Exif orientation of crafted JPEG segments, the
// turns and the area filter, a table of pictures and what make packs for
// each, folders and captions, and whole runs checked by reading back the
// installer and the preview's sheet. Every picture is made here, tiny, but
// for one progressive JPEG in tests/data and one large solid one.
#include "cli/cli.h"
#include "cli/console.h"
#include "reading/installer_file.h"
#include "reading/integrity.h"
#include "authoring/make.h"
#include "authoring/music.h"
#include "authoring/preview.h"
#include "authoring/picture.h"
#include "authoring/jpeg_writer.h"
#include "file_bytes.h"
#include "jpeg_fixture.h"
#include "pe_writer.h"
#include "stb_plain.h"
#include "saver/layout.h"
#include "saver/settings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- pictures

struct Rgb {
    // Ints rather than bytes, so that Near can subtract two channels without wrapping and a test
    // can hand x and y straight in as a colour.
    int r, g, b;
};

// A picture of `width` x `height` whose pixel (x, y) is colour(x, y).
template <typename Colour>
authoring::Image Picture(int width, int height, Colour colour) {
    authoring::Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = colour(x, y);
            image.rgb.push_back(uint8_t(c.r));
            image.rgb.push_back(uint8_t(c.g));
            image.rgb.push_back(uint8_t(c.b));
        }
    return image;
}

// Every pixel its own, by a fixed rule: detail no filter or code smooths.
authoring::Image Noise(int width, int height) {
    uint32_t state = 12345;
    return Picture(width, height, [&state](int, int) {
        state = state * 1103515245 + 12345;
        return Rgb{int(state >> 24), int(state >> 16 & 0xFF), int(state >> 8 & 0xFF)};
    });
}

authoring::Image Solid(int width, int height, Rgb c) {
    return Picture(width, height, [c](int, int) { return c; });
}

// Quarters red, green (top), blue, white (bottom): every turn and mirror
// puts them somewhere else.
authoring::Image Quarters(int width, int height) {
    return Picture(width, height, [=](int x, int y) {
        bool right = x >= width / 2, bottom = y >= height / 2;
        if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
        return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
    });
}

// The write callback of stb_image_write, with the Bytes to fill as its context. The library may
// deliver one file in several pieces, so each call adds to the end and nothing is cleared here.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes Png(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
    Bytes out;
    // The last argument is the distance between rows in bytes. Rows are taken as tightly packed,
    // so `pixels` must hold width * height * channels bytes.
    stbi_write_png_to_func(Append, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

Bytes Png(const authoring::Image& image) { return Png(image.width, image.height, 3, image.rgb); }

Bytes Jpeg(const authoring::Image& image) {
    Bytes out;
    // Above 90 stb_image_write keeps the colour at full resolution.
    stbi_write_jpg_to_func(Append, &out, image.width, image.height, 3, image.rgb.data(), 100);
    return out;
}

Bytes Bmp(const authoring::Image& image) {
    Bytes out;
    stbi_write_bmp_to_func(Append, &out, image.width, image.height, 3, image.rgb.data());
    return out;
}

void PutU32Big(Bytes* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

// A PNG chunk with its CRC, which is the CRC-32 the integrity record uses.
void Chunk(Bytes* png, const char* type, const Bytes& data) {
    PutU32Big(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png->insert(png->end(), body.begin(), body.end());
    PutU32Big(png, reading::Crc32(0, body.data(), body.size()));
}

// A PNG of 16 bits a sample, which stb_image_write cannot make: `rows`
// are the filtered scanlines (a 0 filter byte, then big-endian samples).
// With no rows, only the signature and the header: enough for its size.
Bytes Png16(uint32_t width, uint32_t height, const Bytes& rows) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32Big(&header, width);
    PutU32Big(&header, height);
    // The three zeros are the compression, filter and interlace methods. With the two sizes before
    // them they make the 13 bytes an IHDR must have.
    header.insert(header.end(), {16, 2, 0, 0, 0}); // 16 bits, RGB
    Chunk(&png, "IHDR", header);
    if (rows.empty()) return png;
    int size = 0;
    // stbi_zlib_compress takes a pointer to bytes it may change, so a const vector cannot be
    // passed directly.
    Bytes copy = rows;
    unsigned char* packed = stbi_zlib_compress(copy.data(), int(copy.size()), &size, 8);
    Chunk(&png, "IDAT", Bytes(packed, packed + size));
    // The compressed block comes from the allocator of stb_image_write and belongs to the caller.
    // It is released here, after the IDAT chunk has taken its own copy.
    STBIW_FREE(packed);
    Chunk(&png, "IEND", {});
    return png;
}

// The frame marker of a JPEG (0xC0 baseline, 0xC2 progressive...) and its
// number of components; 0 when there is no frame before the scan.
std::pair<int, int> FrameOf(const Bytes& jpeg) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        uint8_t marker = jpeg[at + 1];
        size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker == 0xDA) break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC && at + 9 < jpeg.size())
            return {marker, jpeg[at + 9]};
        at += 2 + length;
    }
    return {0, 0};
}

// A GIF of one red pixel, written out by hand: stb_image_write has no GIF.
Bytes Gif() {
    const char bytes[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    // The size comes from the array because the bytes include zeros, at which a string function
    // would stop. The 1 taken off is the terminator the compiler adds to the literal.
    return Bytes(bytes, bytes + sizeof bytes - 1);
}

// An Exif APP1 segment holding the orientation, in either byte order,
// with IFD0's entry of the given type and count.
Bytes ExifSegment(uint16_t orientation, bool big_endian, uint16_t type = 3, uint32_t count = 1) {
    // The TIFF part is built on its own because the offsets inside it count from its first byte
    // and not from the start of the segment or the file.
    Bytes tiff;
    auto u16 = [&](uint16_t v) {
        if (big_endian) tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
        else tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    // A 32-bit value is two 16-bit halves with the order of the halves chosen here and that of the
    // bytes within them by u16. So 0x00000008 becomes 00 00 00 08 in big-endian order and 08 00 00
    // 00 in little-endian.
    auto u32 = [&](uint32_t v) {
        if (big_endian) { u16(uint16_t(v >> 16)); u16(uint16_t(v)); }
        else { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    };
    tiff.insert(tiff.end(), big_endian ? std::initializer_list<uint8_t>{'M', 'M', 0, 42}
                                       : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
    // IFD0 starts at offset 8, straight after the header: two byte-order letters, the 42 and this
    // offset itself take 2 + 2 + 4 bytes.
    u32(8);
    u16(2);                             // two entries: another tag first
    u16(0x010F); u16(2); u32(4); u32(0); // Make, an ASCII string
    // An entry is 12 bytes: tag, type, count and a value field of four. A 16-bit value sits in the
    // first two bytes of that field whichever the byte order, so the orientation goes first and
    // the zero fills up the rest.
    u16(0x0112); u16(type); u32(count); u16(orientation); u16(0);
    // The offset of a next IFD, where 0 means that there is none.
    u32(0);
    Bytes segment = {0xFF, 0xE1};
    // A JPEG segment's length counts its own two bytes but not the marker. Here that is 2 + 6 for
    // the Exif letters + 38 of TIFF = 46, or 0x002E. It is written high byte first even when the
    // TIFF inside is little-endian.
    size_t length = 2 + 6 + tiff.size();
    segment.insert(segment.end(), {uint8_t(length >> 8), uint8_t(length)});
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// The JPEG with `segment` put right after its start of image.
Bytes WithSegment(const Bytes& jpeg, const Bytes& segment) {
    Bytes out = jpeg;
    // The first two bytes are the start-of-image marker, which has to stay in front, so `jpeg`
    // must hold at least those two.
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
}

Rgb PixelOf(const authoring::Image& image, int x, int y) {
    const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// Within `tolerance` in each channel: JPEG is lossy.
bool Near(Rgb got, Rgb want, int tolerance) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

// Rgb has no comparison of its own. The tests compare these strings instead, and a failure then
// prints both colours in readable form.
std::string Show(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

authoring::Image Decode(const Bytes& file) {
    authoring::Image image;
    int channels;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &image.width,
                                            &image.height, &channels, 3);
    if (pixels) image.rgb.assign(pixels, pixels + size_t(image.width) * image.height * 3);
    stbi_image_free(pixels);
    return image;
}

using testpe::ReadBytes;
using testpe::WriteBytes;

// Copies by the string's length and not up to a terminator, so the zero bytes of the executable
// that SetUp writes through here are kept.
void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// ---------------------------------------------------------------- the data file

struct SettingsCase {
    const char* name;
    const char* title;
    int seconds;
    slideshow::Order order;
    slideshow::Fit fit;
    uint32_t background;
    slideshow::Transition transition;
    slideshow::Monitors monitors;
    slideshow::Motion motion;
    slideshow::Clock clock;
    std::vector<std::pair<const char*, std::string>> pictures; // name, caption
};

class WriteSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(WriteSettingsTest, TheReaderGivesBackWhatWasWritten) {
    const SettingsCase& c = GetParam();
    auto written = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(written.get());
    std::strcpy(written->title, c.title);
    written->seconds = c.seconds;
    written->order = c.order;
    written->fit = c.fit;
    written->background = c.background;
    written->transition = c.transition;
    written->monitors = c.monitors;
    written->motion = c.motion;
    written->clock = c.clock;
    for (const auto& picture : c.pictures) {
        slideshow::Picture& p = written->pictures[written->picture_count++];
        std::strcpy(p.file, picture.first);
        std::strcpy(p.caption, picture.second.c_str());
    }
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    long length = slideshow::WriteSettings(*written, text.data(), text.size());
    ASSERT_GT(length, 0);

    auto read = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(read.get());
    slideshow::ReadReport report = slideshow::ReadSettings(text.data(), size_t(length), read.get());
    EXPECT_EQ(report.refused, 0) << "line " << report.first_line << " of:\n" << text.data();
    EXPECT_STREQ(read->title, c.title);
    EXPECT_EQ(read->seconds, c.seconds);
    EXPECT_EQ(read->order, c.order);
    EXPECT_EQ(read->fit, c.fit);
    EXPECT_EQ(read->background, c.background);
    EXPECT_EQ(read->transition, c.transition);
    EXPECT_EQ(read->monitors, c.monitors);
    EXPECT_EQ(read->motion, c.motion);
    EXPECT_EQ(read->clock, c.clock);
    ASSERT_EQ(read->picture_count, int(c.pictures.size()));
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        EXPECT_STREQ(read->pictures[i].file, c.pictures[i].first) << "picture " << i;
        EXPECT_EQ(read->pictures[i].caption, c.pictures[i].second) << "picture " << i;
    }
    // One byte short of its length it does not fit, and says so.
    EXPECT_EQ(slideshow::WriteSettings(*written, text.data(), size_t(length)), -1);
}

// One byte of CAPTION_SIZE is left for the terminator, so this is the longest caption TextProblem
// accepts at that size. One more letter makes it too long.
const std::string LONGEST_CAPTION(slideshow::CAPTION_SIZE - 1, 'c');

INSTANTIATE_TEST_SUITE_P(
    Make, WriteSettingsTest,
    ::testing::Values(
        SettingsCase{"Defaults", "", 6, slideshow::ORDER_SEQUENTIAL, slideshow::FIT_FIT, 0,
                     slideshow::TRANSITION_FADE, slideshow::MONITORS_EACH,
                     slideshow::MOTION_NONE, slideshow::CLOCK_NONE, {}},
        SettingsCase{"EveryChoice", "Summer 2026", 3600, slideshow::ORDER_SHUFFLED,
                     slideshow::FIT_CENTRE, 0xA0B1C2, slideshow::TRANSITION_CUT,
                     slideshow::MONITORS_SPAN, slideshow::MOTION_PAN_ZOOM,
                     slideshow::CLOCK_DATE,
                     {{"FILE0001.JPG", "The harbour"}, {"FILE0002.BMP", ""}}},
        SettingsCase{"OddCaptions", "a=b; #c", 1, slideshow::ORDER_SEQUENTIAL,
                     slideshow::FIT_FILL, 0xFFFFFF, slideshow::TRANSITION_FADE,
                     slideshow::MONITORS_EACH, slideshow::MOTION_NONE, slideshow::CLOCK_TIME,
                     {{"FILE0001.GIF", "key=value = more"},
                      {"FILE0002.GIF", "; not a comment"},
                      {"FILE0003.GIF", "# nor this"},
                      {"FILE0004.GIF", "tab\tinside, \"quotes\", \\back\\slashes, %s %n"},
                      {"FILE0005.GIF", "caf\xE9 \xC0 la cr\xE8me"},
                      {"FILE0006.GIF", "caption=picture=FILE0001.GIF"},
                      {"FILE0007.GIF", LONGEST_CAPTION}}},
        SettingsCase{"LongNumbers", "t", 42, slideshow::ORDER_SEQUENTIAL, slideshow::FIT_FIT, 1,
                     slideshow::TRANSITION_CUT, slideshow::MONITORS_EACH,
                     slideshow::MOTION_PAN_ZOOM, slideshow::CLOCK_NONE, {{"FILE12345.B", "x"}, {"FILE4294967295.JPG", "y"}}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// Each bad text is judged twice: TextProblem must give the reason, and WriteSettings must refuse a
// caption holding it with -1. This plain TEST can share its name with the parametrised suite
// because that one is registered with the prefix Make/.
TEST(WriteSettingsTest, WhatWouldNotReadBackIsRefused) {
    struct {
        std::string text;
        slideshow::LineProblem problem;
    } cases[] = {
        {"fine", slideshow::LINE_OK},
        {LONGEST_CAPTION, slideshow::LINE_OK},
        {LONGEST_CAPTION + "c", slideshow::LINE_TOO_LONG},
        {"two\nlines", slideshow::LINE_CONTROL_BYTE},
        {"a\rb", slideshow::LINE_CONTROL_BYTE},
        {"bell\x07", slideshow::LINE_CONTROL_BYTE},
        {"del\x7F", slideshow::LINE_CONTROL_BYTE},
        {" lead", slideshow::LINE_BAD_VALUE},
        {"trail\t", slideshow::LINE_BAD_VALUE},
    };
    for (const auto& c : cases) {
        // The second argument is the size of the field with its terminator, so texts of up to
        // CAPTION_SIZE - 1 bytes pass.
        EXPECT_EQ(slideshow::TextProblem(c.text.c_str(), slideshow::CAPTION_SIZE), c.problem)
            << c.text;
        // Good texts have nothing for the writer to refuse, and the one that is too long must not
        // reach the strcpy below, which would run past the caption.
        if (c.problem == slideshow::LINE_OK || c.problem == slideshow::LINE_TOO_LONG) continue;
        auto settings = std::make_unique<slideshow::Settings>();
        slideshow::DefaultSettings(settings.get());
        slideshow::Picture& p = settings->pictures[settings->picture_count++];
        std::strcpy(p.file, "FILE0001.JPG");
        std::strcpy(p.caption, c.text.c_str());
        std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
        EXPECT_EQ(slideshow::WriteSettings(*settings, text.data(), text.size()), -1) << c.text;
    }
    auto settings = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(settings.get());
    // The caption is left empty, so the file name, a path leading out of the folder, is what the
    // writer has to object to.
    std::strcpy(settings->pictures[settings->picture_count++].file, "..\\SYSTEM.INI");
    settings->pictures[0].caption[0] = '\0';
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    EXPECT_EQ(slideshow::WriteSettings(*settings, text.data(), text.size()), -1);
}

// The music's name, volume and mute read back as written; what would not
// is refused.
TEST(WriteSettingsTest, TheMusicReadsBack) {
    struct {
        const char* music;
        int volume;
        bool mute;
        bool written;
    } cases[] = {
        {"", slideshow::MAX_VOLUME, false, true},  {"FILE0002.WAV", 0, true, true},
        {"FILE4294967295.MID", 55, false, true},   {"FILE0010.MP3", slideshow::MAX_VOLUME, true, true},
        {"FILE0002.WAV", slideshow::MAX_VOLUME + 1, false, false},
        {"FILE0002.WAV", -1, false, false},        {"..\\FILE0002.WAV", 50, false, false},
    };
    for (const auto& c : cases) {
        auto written = std::make_unique<slideshow::Settings>();
        slideshow::DefaultSettings(written.get());
        std::strcpy(written->music, c.music);
        written->volume = c.volume;
        written->mute = c.mute;
        std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
        long length = slideshow::WriteSettings(*written, text.data(), text.size());
        if (!c.written) {
            EXPECT_EQ(length, -1) << c.music << " " << c.volume;
            continue;
        }
        ASSERT_GT(length, 0) << c.music;
        auto read = std::make_unique<slideshow::Settings>();
        slideshow::DefaultSettings(read.get());
        slideshow::ReadReport report =
            slideshow::ReadSettings(text.data(), size_t(length), read.get());
        EXPECT_EQ(report.refused, 0) << text.data();
        EXPECT_STREQ(read->music, c.music);
        EXPECT_EQ(read->volume, c.volume) << c.music;
        EXPECT_EQ(read->mute, c.mute) << c.music;
    }
}

TEST(WriteSettingsTest, TheFullestSettingsFitTheLimitAndTheSaversReadLimit) {
    auto settings = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(settings.get());
    std::string title(slideshow::TITLE_SIZE - 1, 't');
    std::strcpy(settings->title, title.c_str());
    for (int i = 0; i < slideshow::MAX_PICTURES; ++i) {
        slideshow::Picture& p = settings->pictures[settings->picture_count++];
        std::strcpy(p.file, ("FILE" + std::to_string(4294967295u - uint32_t(i)) + ".JPG").c_str());
        std::strcpy(p.caption, LONGEST_CAPTION.c_str());
        p.taken = slideshow::Date{9999, 12, 31};
    }
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    EXPECT_GT(slideshow::WriteSettings(*settings, text.data(), text.size()), 0);
    EXPECT_LT(slideshow::SETTINGS_TEXT_LIMIT, size_t(1) << 20);
}

// ---------------------------------------------------------------- orientation

// ---------------------------------------------------------------- music

struct MusicCase {
    const char* name;
    std::string bytes;
    const char* extension;  // nullptr: refused
    const char* why;        // a part of the refusal
};

class MusicKindTest : public ::testing::TestWithParam<MusicCase> {};

TEST_P(MusicKindTest, ToldByItsContent) {
    const MusicCase& c = GetParam();
    std::string why;
    const char* extension = authoring::MusicExtension(Bytes(c.bytes.begin(), c.bytes.end()), &why);
    if (!c.extension) {
        EXPECT_EQ(extension, nullptr);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    } else {
        ASSERT_NE(extension, nullptr) << why;
        EXPECT_STREQ(extension, c.extension);
    }
}

std::string Text(const char* bytes, size_t size) { return std::string(bytes, size); }

INSTANTIATE_TEST_SUITE_P(
    Make, MusicKindTest,
    ::testing::Values(
        MusicCase{"Wave", Text("RIFF\x24\0\0\0WAVEfmt ", 16), ".WAV", ""},
        MusicCase{"Midi", Text("MThd\0\0\0\6\0\0\0\1\0\x60", 14), ".MID", ""},
        MusicCase{"Id3", "ID3\x03\x00", ".MP3", ""},
        MusicCase{"Mpeg1Layer3", Text("\xFF\xFB\x90\x64", 4), ".MP3", ""},
        MusicCase{"Mpeg2Layer3", Text("\xFF\xF3\x48\xC4", 4), ".MP3", ""},
        MusicCase{"Mpeg25Layer3", Text("\xFF\xE3\x18\xC4", 4), ".MP3", ""},
        MusicCase{"RiffOfAnotherForm", Text("RIFF\x24\0\0\0AVI LIST", 16), nullptr,
                  "is no WAV, MIDI or MP3"},
        MusicCase{"RiffMidi", Text("RIFF\x24\0\0\0RMIDdata", 16), nullptr,
                  "save it as a standard MIDI file"},
        MusicCase{"MidiHeaderOfAnotherLength", Text("MThd\0\0\0\7\0\0\0\1\0\x60", 14),
                  nullptr, "is no WAV"},
        MusicCase{"MidiCutShort", Text("MThd\0\0\0\6\0", 9), nullptr, "is no WAV"},
        MusicCase{"MpegReservedVersion", Text("\xFF\xEB\x90\x64", 4), nullptr, "is no WAV"},
        MusicCase{"MpegNoLayer", Text("\xFF\xF9\x90\x64", 4), nullptr, "is no WAV"},
        MusicCase{"MpegBadBitRate", Text("\xFF\xFB\xF0\x64", 4), nullptr, "is no WAV"},
        MusicCase{"MpegBadSampleRate", Text("\xFF\xFB\x9C\x64", 4), nullptr, "is no WAV"},
        MusicCase{"JpegStart", Text("\xFF\xD8\xFF\xE0", 4), nullptr, "is no WAV"},
        MusicCase{"Ogg", "OggS\0\x02", nullptr, "is Ogg audio, which Windows 98 cannot play"},
        MusicCase{"Flac", "fLaC\0", nullptr, "is FLAC audio"},
        MusicCase{"Empty", "", nullptr, "is empty"},
        MusicCase{"Text", "music.mp3\n", nullptr, "is no WAV, MIDI or MP3 file"}),
    [](const ::testing::TestParamInfo<MusicCase>& info) { return info.param.name; });

struct ExifCase {
    const char* name;
    Bytes segments; // after the start of image
    int orientation;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class ExifTest : public ::testing::TestWithParam<ExifCase> {};

TEST_P(ExifTest, Orientation) {
    Bytes jpeg = Concat({{0xFF, 0xD8}, GetParam().segments});
    EXPECT_EQ(authoring::ExifOrientation(jpeg.data(), jpeg.size()), GetParam().orientation);
    // Cut anywhere, it never reads past the end.
    for (size_t size = 0; size < jpeg.size(); ++size) {
        Bytes cut(jpeg.begin(), jpeg.begin() + long(size));
        int got = authoring::ExifOrientation(cut.data(), cut.size());
        EXPECT_TRUE(got >= 1 && got <= 8);
    }
}

// The length of 6 is its own two bytes and the four letters, so the next marker follows at once.
const Bytes APP0 = {0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
// A scan header with nothing in it. Its marker is what ends the search, as the case AfterTheScan
// checks by putting a good Exif segment behind it.
const Bytes SCAN = {0xFF, 0xDA, 0x00, 0x02};

// Takes the segment by value, so the caller's bytes stay as they were and calls can be nested to
// damage two places. `at` must lie inside the segment.
Bytes Damaged(Bytes segment, size_t at, uint8_t value) {
    segment[at] = value;
    return segment;
}

// Offsets in ExifSegment's little-endian segment: the TIFF header from 10,
// IFD0's entry count at 18, the orientation's tag at 32.
constexpr size_t IFD_OFFSET_AT = 14, COUNT_AT = 19, ORIENTATION_TAG_AT = 32;

// LengthPastTheEnd changes the high byte of the length, so 0x002E becomes 0x7F2E, or 32558 bytes.
// The two cases with a huge entry count belong together. With the tag changed to 0x0113 there is
// no orientation to find, and the walk must stop at the segment's end and give 1. With the tag
// intact the entry comes before that end, and its 6 still counts.
INSTANTIATE_TEST_SUITE_P(
    Make, ExifTest,
    ::testing::Values(
        ExifCase{"None", Concat({APP0, SCAN}), 1},
        ExifCase{"LittleEndian6", Concat({ExifSegment(6, false), SCAN}), 6},
        ExifCase{"BigEndian8", Concat({ExifSegment(8, true), SCAN}), 8},
        ExifCase{"AfterApp0AndFill", Concat({APP0, {0xFF}, ExifSegment(3, true), SCAN}), 3},
        ExifCase{"EveryValue2", Concat({ExifSegment(2, false)}), 2},
        ExifCase{"EveryValue7", Concat({ExifSegment(7, true)}), 7},
        ExifCase{"OutOfRange", Concat({ExifSegment(9, false)}), 1},
        ExifCase{"Zero", Concat({ExifSegment(0, true)}), 1},
        ExifCase{"NotAShort", Concat({ExifSegment(6, false, 4)}), 1},
        ExifCase{"CountOfTwo", Concat({ExifSegment(6, false, 3, 2)}), 1},
        ExifCase{"AfterTheScan", Concat({SCAN, ExifSegment(6, false)}), 1},
        // The segment's length past the end, the IFD past the segment, an
        // entry count past the segment, a byte order neither II nor MM.
        ExifCase{"LengthPastTheEnd", Damaged(ExifSegment(6, false), 2, 0x7F), 1},
        ExifCase{"IfdPastTheSegment", Damaged(ExifSegment(6, false), IFD_OFFSET_AT, 0xF0), 1},
        ExifCase{"CountPastTheSegment",
                 Damaged(Damaged(ExifSegment(6, false), COUNT_AT, 0x40), ORIENTATION_TAG_AT, 0x13),
                 1},
        ExifCase{"CountPastTheSegmentAfterTheTag",
                 Damaged(ExifSegment(6, false), COUNT_AT, 0x40), 6},
        ExifCase{"NoByteOrder", Damaged(ExifSegment(6, false), 10, 'X'), 1},
        ExifCase{"NoMarker", Concat({{0x12, 0x34}, ExifSegment(6, false)}), 1}),
    [](const ::testing::TestParamInfo<ExifCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- turning and scaling

TEST(PictureTest, EachOrientationPutsTheCornersWhereTheyBelong) {
    // 3 x 2, every pixel its own: (x, y) holds (x, y, 9).
    authoring::Image image = Picture(3, 2, [](int x, int y) { return Rgb{x, y, 9}; });
    struct {
        int orientation, width, height;
        Rgb top_left, top_right; // which old pixels the new corners show
    } cases[] = {
        {1, 3, 2, {0, 0, 9}, {2, 0, 9}}, {2, 3, 2, {2, 0, 9}, {0, 0, 9}},
        {3, 3, 2, {2, 1, 9}, {0, 1, 9}}, {4, 3, 2, {0, 1, 9}, {2, 1, 9}},
        {5, 2, 3, {0, 0, 9}, {0, 1, 9}}, {6, 2, 3, {0, 1, 9}, {0, 0, 9}},
        {7, 2, 3, {2, 1, 9}, {2, 0, 9}}, {8, 2, 3, {2, 0, 9}, {2, 1, 9}},
    };
    for (const auto& c : cases) {
        authoring::Image turned = authoring::Orient(image, c.orientation);
        ASSERT_EQ(turned.width, c.width) << c.orientation;
        ASSERT_EQ(turned.height, c.height) << c.orientation;
        EXPECT_EQ(Show(PixelOf(turned, 0, 0)), Show(c.top_left)) << c.orientation;
        EXPECT_EQ(Show(PixelOf(turned, c.width - 1, 0)), Show(c.top_right)) << c.orientation;
    }
}

TEST(PictureTest, TheAreaFilterWeighsWhatEachPixelCovers) {
    // 3 pixels into 2: each new one covers one and a half old ones.
    authoring::Image row = Picture(3, 1, [](int x, int) { return Rgb{x * 90, 0, 255}; });
    authoring::Image two = authoring::Resize(row, 2, 1);
    EXPECT_EQ(Show(PixelOf(two, 0, 0)), Show({30, 0, 255}));  // (0 * 2 + 90) / 3
    EXPECT_EQ(Show(PixelOf(two, 1, 0)), Show({150, 0, 255})); // (90 + 180 * 2) / 3
    // 4 x 4 into 2 x 2: the average of each quarter; and down to one pixel.
    authoring::Image quarters = Quarters(4, 4);
    authoring::Image half = authoring::Resize(quarters, 2, 2);
    EXPECT_EQ(Show(PixelOf(half, 0, 0)), Show({255, 0, 0}));
    EXPECT_EQ(Show(PixelOf(half, 1, 1)), Show({255, 255, 255}));
    authoring::Image one = authoring::Resize(quarters, 1, 1);
    EXPECT_EQ(Show(PixelOf(one, 0, 0)), Show({128, 128, 128})); // (255 * 2 + 0 * 2) / 4, rounded
    // Columns only: rows stay.
    authoring::Image narrow = authoring::Resize(quarters, 1, 4);
    EXPECT_EQ(Show(PixelOf(narrow, 0, 0)), Show({128, 128, 0}));
    EXPECT_EQ(Show(PixelOf(narrow, 0, 3)), Show({128, 128, 255}));
}

// The area filter as its rule says it, sample by sample in 64 bits: old
// sample j spans [j * to, (j + 1) * to), new sample i [i * from, (i + 1) *
// from); across each row first, rounded, then down.
authoring::Image ResizeByTheRule(const authoring::Image& image, int width, int height) {
    auto axis = [](uint64_t from, uint64_t to, uint64_t i, auto sample) {
        uint64_t low = i * from, high = (i + 1) * from, sum = 0;
        for (uint64_t j = low / to; j * to < high; ++j)
            sum += (std::min((j + 1) * to, high) - std::max(j * to, low)) * sample(j);
        return uint8_t((sum + from / 2) / from);
    };
    size_t w = size_t(image.width), h = size_t(image.height);
    std::vector<uint8_t> across(size_t(width) * 3 * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t i = 0; i < size_t(width); ++i)
            for (size_t c = 0; c < 3; ++c)
                across[(y * size_t(width) + i) * 3 + c] = axis(w, uint64_t(width), i, [&](uint64_t j) {
                    return image.rgb[(y * w + size_t(j)) * 3 + c];
                });
    authoring::Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(height); ++i)
        for (size_t n = 0; n < size_t(width) * 3; ++n)
            out.rgb[i * size_t(width) * 3 + n] = axis(h, uint64_t(height), i, [&](uint64_t j) {
                return across[size_t(j) * size_t(width) * 3 + n];
            });
    return out;
}

TEST(PictureTest, TheAreaFilterGivesWhatItsRuleSays) {
    struct {
        int width, height, to_width, to_height;
    } cases[] = {{4000, 30, 1600, 12}, {97, 61, 13, 7}, {61, 97, 60, 96}, {5, 3, 12, 7},
                 {1, 40, 1, 3},        {40, 1, 3, 1},   {7, 7, 7, 2},     {301, 2, 2, 2}};
    for (const auto& c : cases) {
        authoring::Image noise = Noise(c.width, c.height);
        authoring::Image got = authoring::Resize(noise, c.to_width, c.to_height);
        authoring::Image want = ResizeByTheRule(noise, c.to_width, c.to_height);
        auto differ = std::mismatch(got.rgb.begin(), got.rgb.end(), want.rgb.begin());
        EXPECT_TRUE(differ.first == got.rgb.end())
            << c.width << "x" << c.height << " to " << c.to_width << "x" << c.to_height
            << ": first differs at byte " << (differ.first - got.rgb.begin());
    }
}

// The area filter's vector loops against its plain ones, on pixels of 3
// and of 4 bytes (the fourth left out): sizes with one, two and many taps
// each way, odd widths that leave a tail of sums, and bright noise that
// takes the sums near their largest.
TEST(PictureTest, TheAreaFilterGivesTheSameBytesWithVectorsAsWithout) {
    struct {
        int width, height, to_width, to_height;
    } cases[] = {{2000, 150, 1600, 120}, {4000, 30, 1599, 12}, {97, 61, 13, 7}, {61, 97, 60, 96},
                 {5, 3, 12, 7},          {301, 9, 2, 2},      {33, 5, 33, 3},  {1000, 4, 999, 1}};
    for (const auto& c : cases) {
        authoring::Image noise = Noise(c.width, c.height);
        Bytes four;
        for (size_t i = 0; i < noise.rgb.size(); i += 3) {
            four.insert(four.end(), noise.rgb.begin() + long(i), noise.rgb.begin() + long(i) + 3);
            four.push_back(uint8_t(i % 251));
        }
        for (int step : {3, 4}) {
            const uint8_t* pixels = step == 3 ? noise.rgb.data() : four.data();
            authoring::Image vector =
                authoring::ResizePixels(pixels, step, c.width, c.height, c.to_width, c.to_height, true);
            authoring::Image plain =
                authoring::ResizePixels(pixels, step, c.width, c.height, c.to_width, c.to_height, false);
            auto differ = std::mismatch(vector.rgb.begin(), vector.rgb.end(), plain.rgb.begin());
            EXPECT_TRUE(differ.first == vector.rgb.end())
                << c.width << "x" << c.height << " to " << c.to_width << "x" << c.to_height
                << ", " << step << " bytes a pixel: first differs at byte "
                << (differ.first - vector.rgb.begin());
        }
    }
}

TEST(PictureTest, FitWithinKeepsTheShape) {
    struct {
        int width, height, max_width, max_height, want_width, want_height;
    } cases[] = {
        {640, 480, 1920, 1200, 640, 480},     {1920, 1200, 1920, 1200, 1920, 1200},
        {3840, 2400, 1920, 1200, 1920, 1200}, {10000, 10000, 1920, 1200, 1200, 1200},
        {4000, 1000, 1920, 1200, 1920, 480},  {1000, 4000, 1920, 1200, 300, 1200},
        {100000, 1, 1920, 1200, 1920, 1},     {3, 2, 2, 2, 2, 1},
    };
    for (const auto& c : cases) {
        int w, h;
        authoring::FitWithin(c.width, c.height, c.max_width, c.max_height, &w, &h);
        EXPECT_EQ(w, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.want_height) << c.width << "x" << c.height;
    }
}

// ---------------------------------------------------------------- what make packs

struct ConversionCase {
    const char* name;
    Bytes (*file)();
    bool taken;             // the picture as it is
    const char* extension;  // what is packed: as it is, a baseline JPEG or a BMP
    const char* error;      // part of the message; nullptr when packed
    int width, height;      // as the saver shows it
    // Pixels of what is packed, as decoded: (x, y) and colour.
    std::vector<std::pair<std::pair<int, int>, Rgb>> pixels;
    int tolerance;
};

Bytes TestDataFile(const char* name) { return ReadBytes(fs::path(VORELTA_TEST_DATA) / name); }

// A JPEG of quarters, 32 x 16, each quarter whole blocks of 8 x 8.
Bytes QuarterJpeg() { return Jpeg(Quarters(32, 16)); }
// The stored pixels are the same for every orientation, only the tag differs, so a different
// result can come from the tag alone.
Bytes Turned(uint16_t orientation) { return WithSegment(QuarterJpeg(), ExifSegment(orientation, false)); }

const Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255};

// A flat 16 x 16 JPEG of the given frame and components, each component
// at its level of `levels` (128 when not given).
Bytes FlatJpegOf(uint8_t frame, int components, int adobe_transform,
                 std::vector<int> levels = {}, int precision = 8) {
    test::FlatJpeg jpeg;
    jpeg.frame = frame;
    jpeg.components = components;
    jpeg.adobe_transform = adobe_transform;
    jpeg.precision = precision;
    jpeg.level = [levels](int c, int, int) {
        return size_t(c) < levels.size() ? levels[size_t(c)] : 128;
    };
    return test::MakeFlatJpeg(jpeg);
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, PacksWhatTheSaverShows) {
    const ConversionCase& c = GetParam();
    Bytes file = c.file();
    authoring::PictureRules rules;
    authoring::PreparedPicture picture;
    std::string error;
    bool ok = authoring::PreparePicture(file, rules, &picture, &error);
    if (c.error) {
        ASSERT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(!picture.converted, c.taken);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_STREQ(picture.extension, c.extension);
    if (c.taken) {
        EXPECT_TRUE(picture.bytes == file) << "not the picture byte for byte";
    } else if (std::strcmp(c.extension, ".JPG") == 0) {
        // Baseline YCbCr, which every Windows shows.
        EXPECT_EQ(FrameOf(picture.bytes), std::make_pair(0xC0, 3));
    } else {
        EXPECT_EQ(authoring::SniffPicture(picture.bytes.data(), picture.bytes.size()),
                  authoring::PictureFormat::Bmp);
        // 24 bits a pixel.
        ASSERT_GT(picture.bytes.size(), 30u);
        EXPECT_EQ(picture.bytes[28], 24);
    }
    authoring::Image packed = Decode(picture.bytes);
    ASSERT_EQ(packed.width, c.width);
    ASSERT_EQ(packed.height, c.height);
    for (const auto& pixel : c.pixels) {
        Rgb got = PixelOf(packed, pixel.first.first, pixel.first.second);
        EXPECT_TRUE(Near(got, pixel.second, c.tolerance))
            << "at " << pixel.first.first << "," << pixel.first.second << ": " << Show(got)
            << ", not " << Show(pixel.second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Make, ConversionTest,
    ::testing::Values(
        ConversionCase{"PngWithAlpha",
                       [] {
                           // Opaque red, half transparent green, transparent blue.
                           return Png(3, 1, 4, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0});
                       },
                       false, ".BMP", nullptr, 3, 1,
                       {{{0, 0}, RED}, {{1, 0}, {0, 128, 0}}, {{2, 0}, {0, 0, 0}}}, 0},
        ConversionCase{"Png16Bit",
                       [] {
                           return Png16(2, 1, {0, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00,
                                               0x12, 0x34, 0x00, 0x00, 0xFF, 0xFF});
                       },
                       false, ".BMP", nullptr, 2, 1,
                       {{{0, 0}, {255, 128, 0}}, {{1, 0}, {0x12, 0, 255}}}, 0},
        // Some Windows cannot show these: made baseline YCbCr.
        ConversionCase{"ProgressiveJpeg", [] { return TestDataFile("progressive.jpg"); }, false,
                       ".JPG", nullptr, 16, 16, {{{8, 8}, {0x30, 0x60, 0xC0}}}, 8},
        ConversionCase{"FlatProgressiveJpeg", [] { return FlatJpegOf(0xC2, 3, -1); }, false,
                       ".JPG", nullptr, 16, 16, {{{4, 4}, {128, 128, 128}}}, 4},
        // Adobe's CMYK is stored inverted: C, M, Y and K of 255 are none.
        ConversionCase{"CmykJpeg", [] { return FlatJpegOf(0xC0, 4, 0, {255, 0, 0, 255}); }, false,
                       ".JPG", nullptr, 16, 16, {{{4, 4}, RED}, {{12, 12}, RED}}, 8},
        ConversionCase{"YcckJpeg", [] { return FlatJpegOf(0xC0, 4, 2); }, false, ".JPG", nullptr,
                       16, 16, {{{4, 4}, {64, 64, 64}}}, 4},
        // What every Windows shows stays as it is.
        ConversionCase{"GreyJpeg", [] { return FlatJpegOf(0xC0, 1, -1); }, true, ".JPG", nullptr,
                       16, 16, {{{4, 4}, {128, 128, 128}}}, 2},
        ConversionCase{"ExtendedSequentialJpeg", [] { return FlatJpegOf(0xC1, 3, -1); }, true,
                       ".JPG", nullptr, 16, 16, {{{4, 4}, {128, 128, 128}}}, 2},
        // What make cannot decode is refused, saying what to do.
        ConversionCase{"ArithmeticJpeg", [] { return FlatJpegOf(0xC9, 3, -1); }, false, nullptr,
                       "is an arithmetic-coded JPEG, which make cannot decode; save it again",
                       0, 0, {}, 0},
        ConversionCase{"ProgressiveArithmeticJpeg", [] { return FlatJpegOf(0xCA, 3, -1); },
                       false, nullptr, "arithmetic-coded JPEG", 0, 0, {}, 0},
        ConversionCase{"LosslessJpeg", [] { return FlatJpegOf(0xC3, 3, -1); }, false, nullptr,
                       "is a lossless JPEG, which make cannot decode", 0, 0, {}, 0},
        ConversionCase{"HierarchicalJpeg", [] { return FlatJpegOf(0xC5, 3, -1); }, false,
                       nullptr, "is a hierarchical JPEG", 0, 0, {}, 0},
        ConversionCase{"TwelveBitJpeg", [] { return FlatJpegOf(0xC1, 3, -1, {}, 12); }, false,
                       nullptr, "is a JPEG of 12-bit samples, which make cannot decode", 0, 0,
                       {}, 0},
        ConversionCase{"PlainJpeg", QuarterJpeg, true, ".JPG", nullptr, 32, 16,
                       {{{4, 4}, RED}, {{28, 4}, GREEN}, {{4, 12}, BLUE}, {{28, 12}, WHITE}}, 24},
        ConversionCase{"ExifOrientation1", [] { return Turned(1); }, true, ".JPG", nullptr, 32,
                       16, {{{4, 4}, RED}}, 24},
        // Half round: red, once top left, is bottom right.
        ConversionCase{"ExifOrientation3", [] { return Turned(3); }, false, ".JPG", nullptr, 32,
                       16, {{{4, 4}, WHITE}, {{28, 4}, BLUE}, {{4, 12}, GREEN}, {{28, 12}, RED}},
                       24},
        // A quarter clockwise: the left column, bottom up, becomes the top row.
        ConversionCase{"ExifOrientation6", [] { return Turned(6); }, false, ".JPG", nullptr, 16,
                       32, {{{4, 4}, BLUE}, {{12, 4}, RED}, {{4, 28}, WHITE}, {{12, 28}, GREEN}},
                       24},
        // A quarter anticlockwise: the top row, right to left, becomes the left column.
        ConversionCase{"ExifOrientation8", [] { return Turned(8); }, false, ".JPG", nullptr, 16,
                       32, {{{4, 4}, GREEN}, {{12, 4}, WHITE}, {{4, 28}, RED}, {{12, 28}, BLUE}},
                       24},
        ConversionCase{"Gif", Gif, true, ".GIF", nullptr, 1, 1, {{{0, 0}, RED}}, 0},
        ConversionCase{"Bmp", [] { return Bmp(Quarters(6, 4)); }, true, ".BMP", nullptr, 6, 4,
                       {{{0, 0}, RED}, {{5, 3}, WHITE}}, 0},
        // Within the rules it would be taken; the limit makes it converted.
        ConversionCase{"LargeJpeg", [] { return Jpeg(Quarters(2048, 64)); }, false, ".JPG",
                       nullptr, 1920, 60, {{{100, 15}, RED}, {{1800, 45}, WHITE}}, 24},
        // Lossless pictures stay lossless, scaled as well.
        ConversionCase{"LargePng", [] { return Png(Quarters(2400, 30)); }, false, ".BMP",
                       nullptr, 1920, 24, {{{100, 5}, RED}, {{1800, 20}, WHITE}}, 0},
        ConversionCase{"LargeBmp", [] { return Bmp(Quarters(2400, 30)); }, false, ".BMP",
                       nullptr, 1920, 24, {{{100, 5}, RED}, {{1800, 20}, WHITE}}, 0},
        // 100 megapixels of one colour: a few hundred KB of PNG.
        ConversionCase{"TenThousandSquare",
                       [] {
                           std::vector<uint8_t> grey(size_t(10000) * 10000, 0x5A);
                           Bytes png;
                           stbi_write_png_to_func(Append, &png, 10000, 10000, 1, grey.data(),
                                                  10000);
                           return png;
                       },
                       false, ".BMP", nullptr, 1200, 1200,
                       {{{0, 0}, {0x5A, 0x5A, 0x5A}}, {{1199, 1199}, {0x5A, 0x5A, 0x5A}}}, 0},
        ConversionCase{"OverTheDecodeLimit", [] { return Png16(10001, 10000, {}); }, false,
                       nullptr, "10001 x 10000 pixels, more than the 100 megapixels", 0, 0, {},
                       0},
        // The real reasons, where stb_image would call a PNG no PNG or
        // decode a PNM's missing samples as black.
        ConversionCase{"HugePng",
                       [] {
                           Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                        'I', 'H', 'D', 'R', 0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0,
                                        8, 2, 0, 0, 0, 0, 0, 0, 0};
                           return png;
                       },
                       false, nullptr, "is 100000 x 100000 pixels, more than the 100 megapixels",
                       0, 0, {}, 0},
        ConversionCase{"TruncatedPnm",
                       [] {
                           std::string header = "P6\n# cut\n10000 10000\n255\n";
                           Bytes pnm(header.begin(), header.end());
                           pnm.resize(pnm.size() + 100, 0x80);
                           return pnm;
                       },
                       false, nullptr,
                       "is cut short: its 10000 x 10000 pixels need 300000000 bytes, and 100 "
                       "follow its header",
                       0, 0, {}, 0},
        ConversionCase{"CorruptPng",
                       [] {
                           Bytes png = Png(Quarters(8, 8));
                           png.resize(png.size() - 20);
                           return png;
                       },
                       false, nullptr, "cannot be decoded as a PNG", 0, 0, {}, 0},
        ConversionCase{"CorruptJpeg",
                       [] {
                           Bytes jpeg = QuarterJpeg();
                           return Bytes(jpeg.begin(), jpeg.begin() + 40);
                       },
                       false, nullptr, "cannot be decoded as a JPEG", 0, 0, {}, 0},
        ConversionCase{"NoPicture",
                       [] {
                           std::string text = "Dear diary, today I took pictures.\n";
                           return Bytes(text.begin(), text.end());
                       },
                       false, nullptr, "is no picture make takes", 0, 0, {}, 0},
        ConversionCase{"TextStartingWithBm",
                       [] {
                           std::string text = "BMW 320i, bought 2019; photos of it to follow\n";
                           return Bytes(text.begin(), text.end());
                       },
                       false, nullptr, "is no picture make takes", 0, 0, {}, 0},
        ConversionCase{"Tiff", [] { return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}; }, false,
                       nullptr, "TIFF pictures are not taken; convert it to PNG or JPEG", 0, 0,
                       {}, 0},
        ConversionCase{"WebP",
                       [] {
                           const char riff[] = "RIFF\x20\0\0\0WEBPVP8 ";
                           return Bytes(riff, riff + sizeof riff - 1);
                       },
                       false, nullptr, "WebP pictures are not taken", 0, 0, {}, 0}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(PictureTest, TheProgressiveFixtureIsProgressive) {
    Bytes jpeg = TestDataFile("progressive.jpg");
    // The marker that starts a progressive frame. If the fixture were replaced by an ordinary
    // JPEG, the case ProgressiveJpeg would still pass without testing what it is there for, and
    // this test would fail instead.
    const uint8_t sof2[] = {0xFF, 0xC2};
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), sof2, sof2 + 2), jpeg.end());
}

TEST(PictureTest, TheQualityRuleSetsTheJpegsMade) {
    Bytes jpeg = Jpeg(Noise(2400, 64));
    authoring::PictureRules rules;
    size_t sizes[2];
    for (int i = 0; i < 2; ++i) {
        rules.quality = i == 0 ? 30 : 95;
        authoring::PreparedPicture picture;
        std::string error;
        ASSERT_TRUE(authoring::PreparePicture(jpeg, rules, &picture, &error)) << error;
        ASSERT_STREQ(picture.extension, ".JPG");
        sizes[i] = picture.bytes.size();
    }
    EXPECT_LT(sizes[0] * 2, sizes[1]);
}

// ---------------------------------------------------------------- the JPEG writer

// The peak signal-to-noise ratio of `b` against `a`, in dB; 99 when equal.
double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

struct WriterCase {
    int width, height, quality;
    double min_psnr;
};

class JpegWriterTest : public ::testing::TestWithParam<WriterCase> {};

// Smooth colour, as photographs mostly are, with an edge and fine detail;
// every size, 1 x 1 and sizes off the 8 and 16 pixel grid among them, and
// the qualities from the least to the most, decode back within a bound.
TEST_P(JpegWriterTest, DecodesBackCloseToThePicture) {
    const WriterCase& c = GetParam();
    authoring::Image image = Picture(c.width, c.height, [&](int x, int y) {
        int edge = x * 3 > c.width ? 60 : 0;
        return Rgb{(x * 255) / c.width, (y * 255) / c.height, 100 + edge + (x + y) % 3 * 10};
    });
    Bytes jpeg = authoring::EncodeJpeg(image.rgb.data(), c.width, c.height, size_t(c.width) * 3,
                                 c.quality);
    EXPECT_EQ(FrameOf(jpeg), std::make_pair(0xC0, 3));
    authoring::Image back = Decode(jpeg);
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    EXPECT_GE(Psnr(image.rgb, back.rgb), c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Make, JpegWriterTest,
    // Each bound a little below what libjpeg makes of the same picture at
    // the same quality and sampling; the colour's detail, halved each way,
    // is what bounds the best qualities.
    ::testing::Values(WriterCase{1, 1, 90, 35}, WriterCase{1, 1, 1, 15},
                      WriterCase{7, 5, 90, 25}, WriterCase{8, 8, 90, 27},
                      WriterCase{9, 17, 50, 26.5}, WriterCase{17, 9, 100, 31.5},
                      WriterCase{33, 31, 75, 30}, WriterCase{64, 48, 90, 33},
                      WriterCase{257, 3, 90, 22.5}, WriterCase{3, 257, 90, 22.5},
                      WriterCase{640, 480, 90, 33.5}, WriterCase{640, 480, 10, 24},
                      WriterCase{640, 480, 100, 34.5}),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "q" +
               std::to_string(info.param.quality);
    });

TEST(JpegWriterTest, RefusesSizesAFrameCannotRecord) {
    uint8_t pixel[3] = {1, 2, 3};
    EXPECT_TRUE(authoring::EncodeJpeg(pixel, 0, 1, 3, 90).empty());
    EXPECT_TRUE(authoring::EncodeJpeg(pixel, 1, 0, 3, 90).empty());
    EXPECT_TRUE(authoring::EncodeJpeg(pixel, authoring::JPEG_SIZE_LIMIT + 1, 1, 3, 90).empty());
}

TEST(JpegWriterTest, ReadsRowsAStrideApart) {
    // Two 2 x 2 pictures side by side in one buffer: the right one alone.
    authoring::Image both = Picture(4, 2, [](int x, int) { return x < 2 ? RED : BLUE; });
    Bytes jpeg = authoring::EncodeJpeg(both.rgb.data() + 6, 2, 2, 12, 95);
    authoring::Image back = Decode(jpeg);
    ASSERT_EQ(back.width, 2);
    EXPECT_TRUE(Near(PixelOf(back, 1, 1), BLUE, 8)) << Show(PixelOf(back, 1, 1));
}

// stb_image's SSE2 paths, which the tool decodes with, against its C paths:
// the same bytes from JPEGs of colour at half size and at full size, odd
// sizes, progressive, CMYK, and detail that drives the inverse DCT and the
// colour conversion to their limits.
TEST(PictureTest, DecodingWithSimdGivesTheSameBytesAsWithout) {
    std::vector<std::pair<std::string, Bytes>> files = {
        {"noise 4:2:0 q90", authoring::EncodeJpeg(Noise(123, 77).rgb.data(), 123, 77, 123 * 3, 90)},
        {"noise 4:2:0 q100", authoring::EncodeJpeg(Noise(64, 64).rgb.data(), 64, 64, 64 * 3, 100)},
        {"noise 4:2:0 q20", authoring::EncodeJpeg(Noise(31, 45).rgb.data(), 31, 45, 31 * 3, 20)},
        {"quarters 4:4:4", Jpeg(Quarters(40, 24))},
        {"noise 4:4:4", Jpeg(Noise(57, 33))},
        {"progressive", TestDataFile("progressive.jpg")},
        {"cmyk", FlatJpegOf(0xC0, 4, 0, {10, 200, 90, 250})},
    };
    // The tool asks for 4 bytes a pixel, for which stb_image converts the
    // colour with SSE2; 3 takes its C conversion with the SSE2 DCT.
    for (int channels : {3, 4})
        for (const auto& file : files) {
            std::string name = file.first + ", " + std::to_string(channels) + " channels";
            int width = 0, height = 0, got;
            stbi_uc* pixels = stbi_load_from_memory(file.second.data(), int(file.second.size()),
                                                    &width, &height, &got, channels);
            ASSERT_NE(pixels, nullptr) << name;
            Bytes simd(pixels, pixels + size_t(width) * size_t(height) * size_t(channels));
            stbi_image_free(pixels);
            int plain_width = 0, plain_height = 0;
            Bytes plain = test::DecodeWithoutSimd(file.second, channels, &plain_width, &plain_height);
            EXPECT_EQ(plain_width, width) << name;
            EXPECT_EQ(plain_height, height) << name;
            auto differ = std::mismatch(simd.begin(), simd.end(), plain.begin(), plain.end());
            EXPECT_TRUE(differ.first == simd.end() && differ.second == plain.end())
                << name << ": first differs at byte " << (differ.first - simd.begin());
        }
}

// ---------------------------------------------------------------- whole runs

class MakeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // make's messages, read on standard error as the tool prints them.
        cli::InstallConsole();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-make-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        testpe::PeImage stub = testpe::BuildPe();
        WriteText(dir_ / "stub.exe", stub.bytes);
        request_.stub_path = (dir_ / "stub.exe").string();
        request_.saver = SAVER;
        request_.saver_size = sizeof SAVER;
        request_.output = (dir_ / "Photos.exe").string();
        request_.title = "Photos";
        request_.method = authoring::Method::Fast;
        fs::create_directory(dir_ / "pics");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The two colons are needed. Without them the name would find this member first, and the call
    // would go round for ever.
    void WriteText(const fs::path& path, const std::string& text) { ::WriteText(path, text); }

    // make with its messages on standard error kept in `err_`.
    authoring::Status Make() {
        ::testing::internal::CaptureStderr();
        authoring::Status status = authoring::Make(request_);
        err_ = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // Extracts the made installer into out/ and gives its data directory.
    fs::path Extract() {
        cli::ExtractOptions extract;
        extract.installers = {request_.output};
        extract.directory = (dir_ / "out").string();
        ::testing::internal::CaptureStderr();
        int status = cli::RunExtract(extract);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << err;
        return dir_ / "out" / "QUILMONT" / "VORELTA" / "Photos";
    }

    // The picture files of the made installer's data file, in order.
    std::vector<std::string> Installed() {
        Bytes text = ReadBytes(Extract() / "Photos.DAT");
        auto settings = std::make_unique<slideshow::Settings>();
        slideshow::DefaultSettings(settings.get());
        slideshow::ReadSettings(reinterpret_cast<const char*>(text.data()), text.size(),
                                settings.get());
        std::vector<std::string> files;
        for (int i = 0; i < settings->picture_count; ++i)
            files.push_back(settings->pictures[i].file);
        fs::remove_all(dir_ / "out");
        return files;
    }

    // The data file of the data directory `data`, read, with what it refused.
    std::unique_ptr<slideshow::Settings> ReadDataFile(const fs::path& data,
                                                      slideshow::ReadReport* report) {
        Bytes text = ReadBytes(data / "Photos.DAT");
        auto settings = std::make_unique<slideshow::Settings>();
        slideshow::DefaultSettings(settings.get());
        *report = slideshow::ReadSettings(reinterpret_cast<const char*>(text.data()), text.size(),
                                          settings.get());
        return settings;
    }

    bool Says(const std::string& text) const { return err_.find(text) != std::string::npos; }

    static constexpr uint8_t SAVER[] = {'M', 'Z', 's', 'a', 'v', 'e', 'r'};
    fs::path dir_;
    authoring::MakeRequest request_;
    std::string err_;
};

constexpr uint8_t MakeRunTest::SAVER[];

TEST_F(MakeRunTest, AFolderInNameOrderWithCaptionsBecomesTheInstaller) {
    // Byte order: digits, then capitals, then small letters; "10" before "9".
    Bytes jpeg = Jpeg(Solid(8, 8, RED)), gif = Gif(), bmp = Bmp(Solid(4, 4, BLUE));
    WriteBytes(dir_ / "pics" / "b.bmp", bmp);
    WriteBytes(dir_ / "pics" / "a.png", Png(Solid(4, 2, GREEN)));
    WriteBytes(dir_ / "pics" / "C.gif", gif);
    WriteBytes(dir_ / "pics" / "10.jpg", jpeg);
    WriteBytes(dir_ / "pics" / "9.jpg", jpeg);
    WriteText(dir_ / "pics" / "notes.txt", "not a picture\n");
    fs::create_directory(dir_ / "pics" / "inner");
    WriteBytes(dir_ / "pics" / "inner" / "d.jpg", jpeg);
    WriteText(dir_ / "captions.txt", "\xEF\xBB\xBF# the captions\r\n"
                                     "10.JPG\tTen = ten; #10\r\n"
                                     "\r\n"
                                     "a.png\t  Green, caf\xC3\xA9  \r\n");
    request_.pictures = {(dir_ / "pics").string()};
    request_.captions_file = (dir_ / "captions.txt").string();
    request_.seconds = 9;
    request_.shuffle = true;
    request_.fit = slideshow::FIT_FILL;
    request_.fade = true;
    ASSERT_EQ(Make(), authoring::OK) << err_;
    EXPECT_NE(err_.find("notes.txt: is no picture; left out"), std::string::npos) << err_;

    cli::InstallerOptions check;
    check.installers = {request_.output};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cli::RunCheck(check), 0);
    ::testing::internal::GetCapturedStdout();

    fs::path data = Extract();
    Bytes saver = ReadBytes(dir_ / "out" / "PHOTOS.SCR");
    EXPECT_TRUE(saver == Bytes(SAVER, SAVER + sizeof SAVER));
    struct {
        const char* name;
        Bytes bytes; // empty: converted, checked by its size
    } files[] = {{"FILE0001.JPG", jpeg}, {"FILE0002.JPG", jpeg}, {"FILE0003.GIF", gif},
                 {"FILE0004.BMP", {}}, {"FILE0005.BMP", bmp}};
    for (const auto& file : files) {
        Bytes got = ReadBytes(data / file.name);
        if (file.bytes.empty())
            EXPECT_EQ(Decode(got).width, 4) << file.name;
        else
            EXPECT_TRUE(got == file.bytes) << file.name;
    }
    EXPECT_FALSE(fs::exists(data / "FILE0006.JPG"));

    slideshow::ReadReport report;
    auto settings = ReadDataFile(data, &report);
    EXPECT_EQ(report.refused, 0);
    EXPECT_STREQ(settings->title, "Photos");
    EXPECT_EQ(settings->seconds, 9);
    EXPECT_EQ(settings->order, slideshow::ORDER_SHUFFLED);
    EXPECT_EQ(settings->fit, slideshow::FIT_FILL);
    EXPECT_EQ(settings->transition, slideshow::TRANSITION_FADE);
    ASSERT_EQ(settings->picture_count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(settings->pictures[i].file, files[i].name);
    EXPECT_STREQ(settings->pictures[0].caption, "Ten = ten; #10");
    EXPECT_STREQ(settings->pictures[1].caption, "");
    EXPECT_STREQ(settings->pictures[3].caption, "Green, caf\xE9"); // in code page 1252
}

// --captions-from name: a picture the captions file names keeps that
// caption, the others take their file names; a name the code page cannot
// hold leaves its picture without one, with a warning.
TEST_F(MakeRunTest, CaptionsFromNames) {
    Bytes jpeg = Jpeg(Solid(8, 8, RED));
    WriteBytes(dir_ / "pics" / "1 Harbour at dawn.jpg", jpeg);
    WriteBytes(dir_ / "pics" / "2 boat.tar.jpg", jpeg);
    WriteBytes(dir_ / "pics" / "3 named.jpg", jpeg);
    WriteBytes(dir_ / "pics" / "4 \xE2\x82\xAC\xE2\x80\xA2 \xCE\xB1.jpg", jpeg);  // Greek alpha: not in 1252
    WriteText(dir_ / "captions.txt", "3 named.jpg\tFrom the file\n");
    request_.pictures = {(dir_ / "pics").string()};
    request_.captions_file = (dir_ / "captions.txt").string();
    request_.captions_from_name = true;
    ASSERT_EQ(Make(), authoring::OK) << err_;
    EXPECT_TRUE(Says("its name as a caption has characters code page 1252 cannot hold")) << err_;
    Bytes text = ReadBytes(Extract() / "Photos.DAT");
    auto settings = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(settings.get());
    slideshow::ReadSettings(reinterpret_cast<const char*>(text.data()), text.size(),
                            settings.get());
    ASSERT_EQ(settings->picture_count, 4);
    EXPECT_STREQ(settings->pictures[0].caption, "1 Harbour at dawn");
    EXPECT_STREQ(settings->pictures[1].caption, "2 boat.tar");
    EXPECT_STREQ(settings->pictures[2].caption, "From the file");
    EXPECT_STREQ(settings->pictures[3].caption, "");
}

// `jpeg` with an Exif APP1 after its start whose IFD0 holds only a
// DateTime (0x0132) of `date`, "YYYY:MM:DD HH:MM:SS".
Bytes Dated(const Bytes& jpeg, const char* date) {
    Bytes segment = {0xFF, 0xE1, 0, 54, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                     1, 0, 0x32, 0x01, 2, 0, 20, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0};
    segment.insert(segment.end(), date, date + 19);
    segment.push_back(0);
    Bytes out = jpeg;
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
}

// --captions-from date: the captions file still wins; the others get the
// day their Exif gives, kept as a date for the saver to write out, also
// when the JPEG is made anew; a PNG, and a camera's unknown date, none.
TEST_F(MakeRunTest, CaptionsFromDates) {
    Bytes jpeg = Jpeg(Solid(8, 8, RED));
    WriteBytes(dir_ / "pics" / "1 dated.jpg", Dated(jpeg, "2024:07:14 10:11:12"));
    WriteBytes(dir_ / "pics" / "2 named.jpg", Dated(jpeg, "2024:07:15 10:11:12"));
    WriteBytes(dir_ / "pics" / "3 plain.png", Png(Solid(4, 4, RED)));
    WriteBytes(dir_ / "pics" / "4 large.jpg", Dated(Jpeg(Solid(64, 32, RED)), "2001:02:03 04:05:06"));
    WriteBytes(dir_ / "pics" / "5 unknown.jpg", Dated(jpeg, "0000:00:00 00:00:00"));
    WriteText(dir_ / "captions.txt", "2 named.jpg\tFrom the file\n");
    request_.pictures = {(dir_ / "pics").string()};
    request_.captions_file = (dir_ / "captions.txt").string();
    request_.captions_from_date = true;
    request_.max_width = 16;
    ASSERT_EQ(Make(), authoring::OK) << err_;
    fs::path data = Extract();
    slideshow::ReadReport report;
    auto settings = ReadDataFile(data, &report);
    EXPECT_EQ(report.refused, 0);
    ASSERT_EQ(settings->picture_count, 5);
    const struct {
        const char* caption;
        int year, month, day;
    } want[] = {{"", 2024, 7, 14}, {"From the file", 0, 0, 0}, {"", 0, 0, 0},
                {"", 2001, 2, 3},  {"", 0, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        const slideshow::Picture& p = settings->pictures[i];
        EXPECT_STREQ(p.caption, want[i].caption) << i;
        EXPECT_EQ(p.taken.year, want[i].year) << i;
        EXPECT_EQ(p.taken.month, want[i].month) << i;
        EXPECT_EQ(p.taken.day, want[i].day) << i;
    }
    // The picture kept as it is keeps its Exif; the large one was made anew.
    EXPECT_TRUE(ReadBytes(data / "FILE0001.JPG") == Dated(jpeg, "2024:07:14 10:11:12"));
    EXPECT_EQ(Decode(ReadBytes(data / "FILE0004.JPG")).width, 16);
}

// --music: the file packed byte for byte as the numbered file after the
// last picture packed, with the extension its content calls for, and named
// in the data file; one that is no music refused before any picture.
TEST_F(MakeRunTest, TheMusicFollowsThePictures) {
    Bytes jpeg = Jpeg(Solid(8, 8, RED));
    WriteBytes(dir_ / "pics" / "1.jpg", jpeg);
    WriteBytes(dir_ / "pics" / "2.jpg", jpeg);
    WriteBytes(dir_ / "pics" / "3.jpg", Bytes{0xFF, 0xD8, 0xFF});  // cut short
    std::string midi("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26);
    WriteText(dir_ / "tune.mp3", midi);  // a MIDI file whatever its name says
    request_.pictures = {(dir_ / "pics").string()};
    request_.music = (dir_ / "tune.mp3").string();
    request_.skip_bad = true;
    ASSERT_EQ(Make(), authoring::OK) << err_;
    EXPECT_TRUE(Says("the music is FILE0003.MID")) << err_;
    fs::path data = Extract();
    EXPECT_TRUE(ReadBytes(data / "FILE0003.MID") == Bytes(midi.begin(), midi.end()));
    slideshow::ReadReport report;
    auto settings = ReadDataFile(data, &report);
    EXPECT_EQ(report.refused, 0);
    EXPECT_EQ(settings->picture_count, 2);
    EXPECT_STREQ(settings->music, "FILE0003.MID");
    EXPECT_EQ(settings->volume, slideshow::MAX_VOLUME);
    EXPECT_FALSE(settings->mute);
    fs::remove(request_.output);

    struct {
        const char* name;
        std::string path;
        const char* message;
    } refusals[] = {
        {"no music", (dir_ / "pics" / "1.jpg").string(), "1.jpg: is no WAV, MIDI or MP3 file"},
        {"missing", (dir_ / "none.wav").string(), "none.wav: cannot open"},
        {"folder", (dir_ / "pics").string(), "pics: is a folder, not a music file"},
    };
    for (const auto& c : refusals) {
        request_.music = c.path;
        EXPECT_EQ(Make(), authoring::BAD_INPUT) << c.name;
        EXPECT_TRUE(Says(c.message)) << c.name << ": " << err_;
        // Refused before the pictures, the damaged one among them, are looked at.
        EXPECT_FALSE(Says("3.jpg")) << c.name << ": " << err_;
        EXPECT_FALSE(fs::exists(request_.output)) << c.name;
    }
}

TEST_F(MakeRunTest, RefusalsNameWhatIsWrongAndWriteNothing) {
    WriteBytes(dir_ / "pics" / "red.png", Png(Solid(4, 4, RED)));
    fs::create_directory(dir_ / "empty");
    WriteText(dir_ / "empty" / "readme.txt", "nothing here\n");
    WriteBytes(dir_ / "photo.tif", {'M', 'M', 0, 42, 0, 0, 0, 8});
    std::string pics = (dir_ / "pics").string();
    struct {
        const char* name;
        std::vector<std::string> inputs;
        std::string captions; // the captions file's text; empty: none
        std::string title;
        authoring::Status status;
        const char* message;
    } cases[] = {
        {"empty folder", {(dir_ / "empty").string()}, "", "Photos", authoring::BAD_INPUT, "empty: holds no pictures"},
        {"missing", {(dir_ / "nothing.jpg").string()}, "", "Photos", authoring::BAD_INPUT, "nothing.jpg: cannot open"},
        {"tiff", {pics, (dir_ / "photo.tif").string()}, "", "Photos", authoring::BAD_INPUT,
         "photo.tif: TIFF pictures are not taken; convert it to PNG or JPEG"},
        {"not a picture", {(dir_ / "empty" / "readme.txt").string()}, "", "Photos", authoring::BAD_INPUT,
         "readme.txt: is no picture make takes"},
        {"caption with a line end", {pics}, "red.png\tone\rtwo\n", "Photos", authoring::BAD_INPUT,
         "red.png: its caption \"one\\x0dtwo\" holds a line end"},
        {"caption too long", {pics}, "red.png\t" + std::string(128, 'x') + "\n", "Photos", authoring::BAD_INPUT,
         "red.png: its caption"},
        {"caption not in the code page", {pics}, "red.png\t\xE2\x98\x83\n", "Photos", authoring::BAD_INPUT,
         "red.png: its caption has characters code page 1252 cannot hold"},
        {"caption of no picture", {pics}, "blue.png\tBlue\n", "Photos", authoring::BAD_INPUT,
         "has a caption for \"blue.png\", which is none of the pictures' names"},
        {"caption without a tab", {pics}, "red.png Red\n", "Photos", authoring::BAD_INPUT,
         "line 1: no tab between the picture's file name and its caption"},
        {"title too long", {pics}, "", std::string(33, 't'), authoring::BAD_REQUEST, "it holds at most 32"},
        {"title with a line end", {pics}, "", "two\nlines", authoring::BAD_REQUEST, "the title \"two\\x0alines\""},
    };
    for (const auto& c : cases) {
        request_.pictures = c.inputs;
        request_.title = c.title;
        request_.captions_file.clear();
        if (!c.captions.empty()) {
            WriteText(dir_ / "captions.txt", c.captions);
            request_.captions_file = (dir_ / "captions.txt").string();
        }
        EXPECT_EQ(Make(), c.status) << c.name << ": " << err_;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.name << ": " << err_;
        EXPECT_FALSE(fs::exists(request_.output)) << c.name;
    }
    // A caption's message names the page as it was typed, and one that holds it.
    request_.pictures = {pics};
    request_.title = "Photos";
    request_.place.page = sys::CodePage::Latin1;
    request_.place.page_as_typed = "latin1";
    WriteText(dir_ / "captions.txt", "red.png\t\xE2\x82\xACuro\n");
    request_.captions_file = (dir_ / "captions.txt").string();
    EXPECT_EQ(Make(), authoring::BAD_INPUT) << err_;
    EXPECT_NE(err_.find("red.png: its caption has characters code page \"latin1\" (28591) cannot "
                        "hold: \"\xE2\x82\xAC\" (U+20AC); --codepage 1252 (Western European) "
                        "holds it"),
              std::string::npos)
        << err_;
}

// A folder as people have them: a picture, and beside it a TIFF, a
// damaged JPEG, a link to nothing and a FIFO. The FIFO is passed over
// unopened (opened, it would keep the run waiting: the test's timeout
// bounds it); the other three are each named with the reason in the one
// run, then counted, and nothing is written. --skip-bad makes the
// installer of the one picture left.
TEST_F(MakeRunTest, EveryPictureThatCannotBeUsedIsNamedInOneRun) {
    WriteBytes(dir_ / "pics" / "a.png", Png(Solid(4, 4, RED)));
    WriteBytes(dir_ / "pics" / "b.tif", {'M', 'M', 0, 42, 0, 0, 0, 8});
    Bytes damaged = Jpeg(Solid(16, 16, BLUE));
    damaged.resize(20);
    WriteBytes(dir_ / "pics" / "c.jpg", damaged);
    fs::create_symlink("gone.jpg", dir_ / "pics" / "d.jpg");
    ASSERT_EQ(mkfifo((dir_ / "pics" / "e").c_str(), 0600), 0);
    request_.pictures = {(dir_ / "pics").string()};

    EXPECT_EQ(Make(), authoring::BAD_INPUT) << err_;
    EXPECT_TRUE(Says("pics/e: is a FIFO, not a regular file; left out\n")) << err_;
    EXPECT_TRUE(Says("pics/b.tif: TIFF pictures are not taken")) << err_;
    EXPECT_TRUE(Says("pics/c.jpg: ")) << err_;
    EXPECT_TRUE(Says("pics/d.jpg: is a link to nothing")) << err_;
    EXPECT_TRUE(Says("vorelta: 3 of 4 pictures cannot be used")) << err_;
    EXPECT_FALSE(Says("a.png")) << err_;
    EXPECT_FALSE(fs::exists(request_.output));

    request_.skip_bad = true;
    ASSERT_EQ(Make(), authoring::OK) << err_;
    for (const char* name : {"b.tif: ", "c.jpg: ", "d.jpg: "}) {
        size_t at = err_.find(name);
        ASSERT_NE(at, std::string::npos) << name << err_;
        EXPECT_NE(err_.substr(at, err_.find('\n', at) - at).find("; left out"),
                  std::string::npos)
            << name << err_;
    }
    EXPECT_TRUE(Says("3 of 4 pictures left out")) << err_;
    EXPECT_EQ(Installed(), std::vector<std::string>{"FILE0001.BMP"});

    fs::remove(request_.output);
    fs::remove(dir_ / "pics" / "a.png");
    EXPECT_EQ(Make(), authoring::BAD_INPUT) << err_;
    EXPECT_TRUE(Says("none of the 3 pictures can be used")) << err_;
    EXPECT_FALSE(fs::exists(request_.output));
}

// Named as pictures, what is no regular file is refused, never opened to
// be read; so is what is missing, along with the rest.
TEST_F(MakeRunTest, WhatIsNoRegularFileIsRefusedUnopened) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    WriteBytes(dir_ / "a.png", Png(Solid(4, 4, RED)));
    struct {
        std::vector<std::string> inputs;
        const char* messages[3];
    } cases[] = {
        {{(dir_ / "fifo").string()}, {"fifo: is a FIFO, not a regular file\n"}},
        {{"/dev/null"}, {"/dev/null: is a character device, not a regular file\n"}},
        {{(dir_ / "fifo").string(), (dir_ / "a.png").string(), (dir_ / "gone.jpg").string()},
         {"fifo: is a FIFO", "gone.jpg: cannot open: no such file or folder",
          "2 of 3 pictures cannot be used"}},
    };
    for (const auto& c : cases) {
        request_.pictures = c.inputs;
        EXPECT_EQ(Make(), authoring::BAD_INPUT) << c.inputs[0] << err_;
        for (const char* message : c.messages) {
            if (!message) continue;
            EXPECT_TRUE(Says(message)) << message << ": " << err_;
        }
        EXPECT_FALSE(fs::exists(request_.output));
    }
}

// Pictures are prepared on the -j threads, yet the installer is the same
// to the byte whatever their number: conversions, pictures kept as they
// are and one that is scaled, more of them than the threads.
TEST_F(MakeRunTest, TheInstallerIsTheSameWhateverTheThreads) {
    for (int i = 0; i < 12; ++i) {
        Rgb colour = {i * 20, 255 - i * 20, 128};
        std::string name = "p" + std::to_string(10 + i);
        if (i % 3 == 0) WriteBytes(dir_ / "pics" / (name + ".png"), Png(Quarters(6 + i, 4)));
        if (i % 3 == 1) WriteBytes(dir_ / "pics" / (name + ".jpg"), Jpeg(Solid(8, 8, colour)));
        if (i % 3 == 2) WriteBytes(dir_ / "pics" / (name + ".bmp"), Bmp(Quarters(40, 20)));
    }
    request_.pictures = {(dir_ / "pics").string()};
    request_.max_width = 16;
    request_.max_height = 16;
    Bytes first;
    for (uint32_t jobs : {1u, 3u, 8u, 30u}) {
        request_.jobs = jobs;
        ASSERT_EQ(Make(), authoring::OK) << jobs << ": " << err_;
        Bytes made = ReadBytes(request_.output);
        if (first.empty()) first = made;
        EXPECT_TRUE(made == first) << "-j " << jobs << " made other bytes";
    }
    EXPECT_EQ(Installed().size(), 12u);
}

// A JPEG is a JPEG by its content, whatever its name says.
TEST_F(MakeRunTest, PicturesAreTakenByTheirContentWhateverTheirName) {
    Bytes jpeg = Jpeg(Solid(8, 8, RED));
    for (const char* name : {"a.jpeg", "b.JFIF", "c.Jpg", "d.JPEG", "e.png", "f"})
        WriteBytes(dir_ / "pics" / name, jpeg);
    request_.pictures = {(dir_ / "pics").string()};
    ASSERT_EQ(Make(), authoring::OK) << err_;
    std::vector<std::string> want;
    for (int i = 1; i <= 6; ++i) want.push_back("FILE000" + std::to_string(i) + ".JPG");
    EXPECT_EQ(Installed(), want);
}

// With pictures left out the sheet shows the rest as the saver would: one
// picture, so the whole sheet its screen.
TEST_F(MakeRunTest, ThePreviewOfWhatIsLeftShowsThatAlone) {
    WriteBytes(dir_ / "pics" / "a.png", Png(Solid(64, 48, RED)));
    WriteBytes(dir_ / "pics" / "b.tif", {'M', 'M', 0, 42, 0, 0, 0, 8});
    request_.output.clear();
    request_.preview = (dir_ / "preview").string();
    request_.pictures = {(dir_ / "pics").string()};
    request_.background = 0x0000FF;
    EXPECT_EQ(Make(), authoring::BAD_INPUT) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "preview" / "contact-sheet.png"));
    request_.skip_bad = true;
    ASSERT_EQ(Make(), authoring::OK) << err_;
    EXPECT_TRUE(Says("b.tif: TIFF pictures are not taken; convert it to PNG or JPEG; left out"))
        << err_;
    authoring::Image sheet = Decode(ReadBytes(dir_ / "preview" / "contact-sheet.png"));
    ASSERT_EQ(sheet.width, 1024);
    EXPECT_EQ(Show(PixelOf(sheet, 512, 384)), Show(RED));
    EXPECT_EQ(Show(PixelOf(sheet, 0, 0)), Show(RED));
}

TEST_F(MakeRunTest, ThePreviewPlacesThePictureAsTheSaverDoes) {
    WriteBytes(dir_ / "pics" / "wide.png", Png(Solid(64, 32, RED)));
    request_.output.clear();
    request_.preview = (dir_ / "preview").string();
    request_.pictures = {(dir_ / "pics" / "wide.png").string()};
    request_.background = 0x0000FF;
    struct {
        slideshow::Fit fit;
        slideshow::Box place; // on the 1024 x 768 screen
    } cases[] = {
        {slideshow::FIT_FIT, {0, 128, 1024, 640}},
        {slideshow::FIT_FILL, {-256, 0, 1280, 768}},
        {slideshow::FIT_CENTRE, {480, 368, 544, 400}},
    };
    for (const auto& c : cases) {
        request_.fit = c.fit;
        ASSERT_EQ(Make(), authoring::OK) << err_;
        authoring::Image sheet = Decode(ReadBytes(dir_ / "preview" / "contact-sheet.png"));
        ASSERT_EQ(sheet.width, 1024);
        ASSERT_EQ(sheet.height, 768);
        slideshow::Box place = slideshow::PicturePlace({0, 0, 1024, 768}, 64, 32, c.fit, 1, 1);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.left, c.place.left);
        for (int y : {0, 100, 127, 128, 383, 639, 640, 767})
            for (int x : {0, 479, 480, 512, 543, 544, 1023}) {
                bool inside = x >= c.place.left && x < c.place.right && y >= c.place.top &&
                              y < c.place.bottom;
                EXPECT_EQ(Show(PixelOf(sheet, x, y)), Show(inside ? RED : BLUE))
                    << "fit " << c.fit << " at " << x << "," << y;
            }
    }
    EXPECT_FALSE(fs::exists(dir_ / "Photos.exe"));
}

TEST(ContactSheetTest, ManyPicturesShareTheSheetInSmallScreens) {
    authoring::ContactSheet sheet(5, slideshow::FIT_FIT, 0x000000);
    // 5 pictures: 3 columns of screens a third of the sheet each.
    slideshow::Box first = sheet.Screen(0), fifth = sheet.Screen(4);
    EXPECT_EQ(first.left, 1);
    EXPECT_EQ(first.right, 1024 / 3 - 1);
    EXPECT_EQ(fifth.left, 1024 / 3 + 1);
    EXPECT_EQ(fifth.top, 256 + 1);
    sheet.Draw(4, Solid(40, 30, GREEN));
    const authoring::Image& image = sheet.image();
    EXPECT_EQ(Show(PixelOf(image, (fifth.left + fifth.right) / 2, (fifth.top + fifth.bottom) / 2)),
              Show(GREEN));
    EXPECT_EQ(Show(PixelOf(image, (first.left + first.right) / 2, (first.top + first.bottom) / 2)),
              Show({0, 0, 0}));
    EXPECT_EQ(Show(PixelOf(image, 0, 0)), Show({128, 128, 128}));
}

// With pan and zoom the sheet shows a picture in the saver's framing: a
// point left of its middle brought to the screen's middle moves its
// halfway line right of the screen's.
TEST(ContactSheetTest, AFramingZoomsAboutItsPoint) {
    authoring::Image halves = Picture(40, 30, [](int x, int) { return x < 20 ? RED : BLUE; });
    authoring::ContactSheet plain(1, slideshow::FIT_FIT, 0), framed(1, slideshow::FIT_FIT, 0);
    plain.Draw(0, halves);
    framed.Draw(0, halves, slideshow::Framing{slideshow::MAX_ZOOM, 435, 500});
    EXPECT_EQ(Show(PixelOf(plain.image(), 550, 384)), Show(BLUE));
    EXPECT_EQ(Show(PixelOf(framed.image(), 550, 384)), Show(RED));
    EXPECT_EQ(Show(PixelOf(framed.image(), 600, 384)), Show(BLUE));
    EXPECT_EQ(Show(PixelOf(framed.image(), 2, 2)), Show(RED));
}

}  // namespace
