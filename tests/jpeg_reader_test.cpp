// The tool's JPEG decoder: a table of JPEG kinds (sampling, progressive,
// restart markers, grey, the tool's own writer), each decoded at every
// reduction and compared with stb_image's whole decode scaled by the same
// area filter; and hostile files, each refused with its reason. The kinds
// are written by libjpeg's cjpeg and jpegtran from a picture made here.
#include "authoring/jpeg_idct.h"
#include "authoring/jpeg_reader.h"
#include "authoring/jpeg_writer.h"
#include "authoring/picture.h"
#include "jpeg_fixture.h"
#include "stb_plain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth shading with edges and some fine detail, of a size that is no
// whole number of MCUs.
authoring::Image Scene(int width, int height) {
    authoring::Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                        (height / 3) * (height / 3);
            int r = x * 255 / width, g = disc ? 230 : y * 255 / height;
            int b = 128 + int(60 * std::sin(x * 0.21) * std::cos(y * 0.13));
            image.rgb.insert(image.rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
        }
    return image;
}

std::string TempPath(const char* name) {
    return testing::TempDir() + "/jpeg_reader_" + std::to_string(getpid()) + "_" + name;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The scene as libjpeg's cjpeg writes it with `options`: by default of a
// size that is whole blocks at 1/8 but not whole MCUs of 4:2:0, so that
// every reduction's samples cover the same pixels as the area filter's.
Bytes Cjpeg(const std::string& options, int width = 200, int height = 152) {
    const authoring::Image scene = Scene(width, height);
    std::string ppm = TempPath("scene.ppm"), jpeg = TempPath("scene.jpg");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << scene.width << " " << scene.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(scene.rgb.data()), std::streamsize(scene.rgb.size()));
    }
    std::string command = "cjpeg " + options + " " + ppm + " >" + jpeg;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Bytes bytes = ReadAll(jpeg);
    std::remove(ppm.c_str());
    std::remove(jpeg.c_str());
    return bytes;
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// A case's name with what gtest takes in a test's name.
template <typename Case>
std::string TestName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(uint8_t(*c)) ? *c : '_';
    return name;
}

struct Kind {
    const char* name;
    std::function<Bytes()> make;
    double whole_psnr;   // at 1/1 against stb_image's decode
    double reduced_psnr; // at 1/2 to 1/8 against it scaled by the area filter
};

const Kind KINDS[] = {
    {"baseline 4:2:0", [] { return Cjpeg("-quality 90"); }, 40, 34},
    {"baseline 4:4:4", [] { return Cjpeg("-quality 95 -sample 1x1"); }, 44, 34},
    // Colour at half the rate one way only is upsampled that way at the
    // reduced size, where stb_image upsampled it at the whole size.
    {"baseline 4:2:2", [] { return Cjpeg("-quality 90 -sample 2x1"); }, 40, 25},
    {"baseline 4:4:0", [] { return Cjpeg("-quality 90 -sample 1x2"); }, 40, 29},
    // Its last block at 1/8 covers fewer pixels than the area filter's.
    {"baseline of an odd size", [] { return Cjpeg("-quality 90", 203, 157); }, 40, 24},
    {"grey", [] { return Cjpeg("-grayscale -quality 90"); }, 44, 34},
    {"restart every row", [] { return Cjpeg("-quality 90 -restart 1"); }, 40, 34},
    {"restart every 3 blocks", [] { return Cjpeg("-quality 90 -restart 3B"); }, 40, 34},
    {"optimized tables", [] { return Cjpeg("-quality 80 -optimize"); }, 40, 34},
    {"progressive 4:2:0", [] { return Cjpeg("-quality 90 -progressive"); }, 40, 34},
    {"progressive 4:4:4", [] { return Cjpeg("-quality 95 -progressive -sample 1x1"); }, 44, 34},
    {"progressive grey", [] { return Cjpeg("-grayscale -progressive"); }, 44, 34},
    {"progressive with restarts", [] { return Cjpeg("-progressive -restart 2B"); }, 40, 34},
    {"the tool's own writer",
     [] {
         authoring::Image scene = Scene(200, 152);
         return authoring::EncodeJpeg(scene.rgb.data(), scene.width, scene.height,
                                size_t(scene.width) * 3, 90);
     },
     40, 34},
    {"tests/data/progressive.jpg", [] { return ReadAll(VORELTA_TEST_DATA "/progressive.jpg"); },
     40, 30},
};

// At 4 bytes a pixel the colour is converted with SSE2, which must give
// the plain conversion's bytes `rgb` (3 a pixel), and 255 after each pixel.
void ExpectTheSameAtFourBytes(const Bytes& file, int reduction, const Bytes& rgb) {
    Bytes four;
    int width = 0, height = 0;
    std::string reason;
    ASSERT_EQ(authoring::DecodeJpeg(file.data(), file.size(), reduction, 4, authoring::JpegLimits(), &four,
                              &width, &height, &reason),
              authoring::JpegOutcome::Decoded)
        << reason;
    ASSERT_EQ(four.size(), rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        Bytes want = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255};
        ASSERT_TRUE(std::equal(want.begin(), want.end(), four.begin() + long(i) * 4))
            << "pixel " << i << " differs at 4 bytes a pixel";
    }
}

class JpegReaderTest : public testing::TestWithParam<Kind> {};

TEST_P(JpegReaderTest, DecodesAsStbDoesAtEveryReduction) {
    Bytes file = GetParam().make();
    ASSERT_FALSE(file.empty());
    int width, height;
    Bytes reference = test::DecodeWithoutSimd(file, 3, &width, &height);
    ASSERT_FALSE(reference.empty());
    authoring::Image whole{width, height, reference};
    for (int reduction = 0; reduction <= 3; ++reduction) {
        SCOPED_TRACE("reduction " + std::to_string(reduction));
        Bytes rgb;
        int got_width = 0, got_height = 0;
        std::string reason;
        ASSERT_EQ(authoring::DecodeJpeg(file.data(), file.size(), reduction, 3, authoring::JpegLimits(), &rgb,
                                  &got_width, &got_height, &reason),
                  authoring::JpegOutcome::Decoded)
            << reason;
        ASSERT_EQ(got_width, authoring::JpegReducedSide(width, reduction));
        ASSERT_EQ(got_height, authoring::JpegReducedSide(height, reduction));
        ExpectTheSameAtFourBytes(file, reduction, rgb);
        authoring::Image scaled = reduction ? authoring::Resize(whole, got_width, got_height) : whole;
        EXPECT_GE(Psnr(rgb, scaled.rgb),
                  reduction ? GetParam().reduced_psnr : GetParam().whole_psnr);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegReaderTest, testing::ValuesIn(KINDS), TestName<Kind>);

// Noise of every colour at the finest quality, which takes the colour
// differences and their clamping to both ends.
TEST(JpegReaderTest, ConvertsColourAlikeAtThreeAndFourBytes) {
    authoring::Image noise{203, 77, {}};
    uint32_t state = 7;
    for (int i = 0; i < noise.width * noise.height * 3; ++i) {
        state = state * 1103515245 + 12345;
        noise.rgb.push_back(uint8_t(state >> 23));
    }
    Bytes file = authoring::EncodeJpeg(noise.rgb.data(), noise.width, noise.height,
                                 size_t(noise.width) * 3, 100);
    for (int reduction = 0; reduction <= 1; ++reduction) {
        Bytes rgb;
        int width = 0, height = 0;
        std::string reason;
        ASSERT_EQ(authoring::DecodeJpeg(file.data(), file.size(), reduction, 3, authoring::JpegLimits(), &rgb,
                                  &width, &height, &reason),
                  authoring::JpegOutcome::Decoded)
            << reason;
        ExpectTheSameAtFourBytes(file, reduction, rgb);
    }
}

// The SSE2 inverse DCTs (8 x 8 and 4 x 4) against the plain ones on many
// blocks: coefficients of every size up to the limit, dense and sparse, and
// the extremes a hostile file can give, which drive both passes to their
// bounds.
TEST(JpegIdctTest, GivesTheSameSamplesWithVectorsAsWithout) {
    for (int reduction = 0; reduction <= 1; ++reduction) {
        SCOPED_TRACE("reduction " + std::to_string(reduction));
        authoring::JpegBlockTransform vector = authoring::JpegInverseDct(reduction, true);
        authoring::JpegBlockTransform plain = authoring::JpegInverseDct(reduction, false);
        uint32_t state = 99;
        auto next = [&state] {
            state = state * 1103515245 + 12345;
            return state >> 8;
        };
        const int32_t limit = authoring::JPEG_COEFFICIENT_LIMIT;
        for (int n = 0; n < 20000; ++n) {
            int32_t block[64];
            int kind = n % 5;
            for (int i = 0; i < 64; ++i) {
                uint32_t r = next();
                switch (kind) {
                case 0: block[i] = int32_t(r % uint32_t(2 * limit + 1)) - limit; break;
                case 1: block[i] = int32_t(r % 61) - 30; break;
                case 2: block[i] = r % 8 == 0 ? int32_t(r % uint32_t(2 * limit + 1)) - limit : 0; break;
                case 3: block[i] = r & 1 ? limit : -limit; break;
                default: block[i] = i == 0 || r % 16 == 0 ? (r & 2 ? limit : -limit) : 0; break;
                }
            }
            uint8_t got[8 * 10] = {}, want[8 * 10] = {};
            vector(block, got, 10);
            plain(block, want, 10);
            auto differ = std::mismatch(std::begin(got), std::end(got), std::begin(want));
            ASSERT_TRUE(differ.first == std::end(got))
                << "block " << n << " (kind " << kind << "): sample " << (differ.first - got)
                << " is " << int(*differ.first) << ", not " << int(*differ.second);
        }
    }
}

// ---------------------------------------------------------------- hostile

void Segment(Bytes* out, uint8_t marker, const Bytes& body) {
    size_t length = body.size() + 2;
    out->insert(out->end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out->insert(out->end(), body.begin(), body.end());
}

// `file` without its end marker, `tail` after it, and the marker again.
Bytes Appended(Bytes file, const Bytes& tail) {
    file.resize(file.size() - 2);
    file.insert(file.end(), tail.begin(), tail.end());
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

// `count` scans that code nothing: each one end-of-band run over every
// block of the first component's AC coefficients, with a table of that
// one symbol.
Bytes EmptyScans(const Bytes& progressive, int count) {
    Bytes tail;
    Segment(&tail, 0xC4, {0x13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0});
    for (int i = 0; i < count; ++i) {
        Segment(&tail, 0xDA, {1, 1, 0x03, 1, 63, 0x00});
        tail.insert(tail.end(), {0x00, 0x01}); // code 0, then 14 bits of run
    }
    return Appended(progressive, tail);
}

// Offset of the first `marker` segment.
size_t Find(const Bytes& file, uint8_t marker) {
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker) return i;
    return file.size();
}

struct Hostile {
    const char* name;
    std::function<Bytes()> make;
    const char* reason; // what the refusal says
    uint64_t memory = authoring::JpegLimits().memory; // the limit, when 1/8 is within it
};

const Hostile HOSTILE[] = {
    {"cut in its data",
     [] {
         Bytes file = Cjpeg("-quality 90");
         file.resize(file.size() * 2 / 3);
         return file;
     },
     "is cut short: its data ends before its picture does"},
    {"cut in its headers",
     [] {
         Bytes file = Cjpeg("-quality 90");
         file.resize(Find(file, 0xC4) + 10);
         return file;
     },
     "runs past the end of the file"},
    {"a huge size declared",
     [] {
         Bytes file = Cjpeg("-quality 90");
         size_t frame = Find(file, 0xC0);
         for (size_t i = 5; i < 9; ++i) file[frame + i] = 0xFF;
         return file;
     },
     "bytes cannot hold its 65535 x 65535 pixels"},
    {"more memory than allowed",
     [] {
         authoring::Image scene = Scene(1000, 800);
         return authoring::EncodeJpeg(scene.rgb.data(), scene.width, scene.height,
                                size_t(scene.width) * 3, 90);
     },
     "needs 6 MiB to decode, more than the 1 MiB make allows a picture", 1 << 20},
    {"50,000 empty scans", [] { return EmptyScans(Cjpeg("-progressive"), 50000); },
     "has more than 1000 scans"},
    {"empty scans that revisit the blocks",
     [] { return EmptyScans(Cjpeg("-progressive"), 900); },
     "has scans that visit its blocks more than 100 times over"},
    {"a Huffman table of more codes than fit",
     [] {
         Bytes file = Cjpeg("-quality 90");
         file[Find(file, 0xC4) + 5] = 3; // three codes of one bit
         return file;
     },
     "has a damaged Huffman table"},
    {"codes no table holds",
     [] {
         Bytes file = Cjpeg("-quality 90 -optimize");
         size_t scan = Find(file, 0xDA);
         for (size_t i = scan + 14; i + 2 < file.size(); ++i) file[i] = 0xFE;
         return file;
     },
     "has a damaged Huffman code in its data"},
    {"a restart marker missing",
     [] {
         Bytes file = Cjpeg("-quality 90 -restart 1");
         size_t restart = Find(file, 0xD0);
         file.erase(file.begin() + long(restart), file.begin() + long(restart) + 2);
         return file;
     },
     "restart marker missing"},
    {"a scan before its frame",
     [] {
         Bytes file = {0xFF, 0xD8};
         Segment(&file, 0xDA, {1, 1, 0, 0, 63, 0});
         file.insert(file.end(), {0xFF, 0xD9});
         return file;
     },
     "has a scan before its frame header"},
};

class JpegReaderHostileTest : public testing::TestWithParam<Hostile> {};

TEST_P(JpegReaderHostileTest, IsRefusedWithItsReason) {
    Bytes file = GetParam().make();
    authoring::JpegLimits limits;
    limits.memory = GetParam().memory;
    bool reduced_fits = GetParam().memory != authoring::JpegLimits().memory;
    for (int reduction = 0; reduction <= (reduced_fits ? 0 : 3); reduction += 3) {
        Bytes rgb;
        int width = 0, height = 0;
        std::string reason;
        // The limits are told from damage: make names them, not the file.
        bool limit = std::string(GetParam().reason).find("more than") != std::string::npos;
        EXPECT_EQ(authoring::DecodeJpeg(file.data(), file.size(), reduction, 3, limits, &rgb, &width,
                                  &height, &reason),
                  limit ? authoring::JpegOutcome::Beyond : authoring::JpegOutcome::Refused);
        EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
        EXPECT_TRUE(rgb.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegReaderHostileTest, testing::ValuesIn(HOSTILE),
                         TestName<Hostile>);

TEST(JpegReaderTest, LeavesFourComponentsToAnotherDecoder) {
    test::FlatJpeg cmyk;
    cmyk.components = 4;
    cmyk.adobe_transform = 0;
    Bytes file = test::MakeFlatJpeg(cmyk), rgb;
    int width, height;
    std::string reason;
    EXPECT_EQ(authoring::DecodeJpeg(file.data(), file.size(), 0, 3, authoring::JpegLimits(), &rgb, &width,
                              &height, &reason),
              authoring::JpegOutcome::Declined);
}

}  // namespace
