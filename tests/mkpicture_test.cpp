// tools/mkpicture, which makes the test scripts' pictures: each format
// decodes to the same pixels as its PNG, and a gradient runs from its first
// colour on the top row to its second on the bottom one.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#ifndef VORELTA_MKPICTURE_PATH
#define VORELTA_MKPICTURE_PATH ""
#endif

namespace {

namespace fs = std::filesystem;

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // `channels` bytes each, rows top down
};

class MkpictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "mkpicture-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs mkpicture with `args` and the file `name` last; its exit status.
    int Make(const std::string& args, const std::string& name) {
        std::string command = "'" VORELTA_MKPICTURE_PATH "' " + args + " '" + (dir_ / name).string() +
                              "' 2>/dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Decoded Decode(const std::string& name, int channels) {
        Decoded d;
        int stored = 0;
        stbi_uc* pixels = stbi_load((dir_ / name).string().c_str(), &d.width, &d.height, &stored,
                                    channels);
        if (pixels) d.pixels.assign(pixels, pixels + size_t(d.width) * d.height * channels);
        stbi_image_free(pixels);
        return d;
    }

    fs::path dir_;
};

struct SameAsPng {
    const char* extension;
    int tolerance;  // the most a channel may differ from the PNG's
};

class MkpictureFormatTest : public MkpictureTest, public ::testing::WithParamInterface<SameAsPng> {};

// Clouds give every pixel of a row its own colour, and 300 rows of 301
// pixels make the GIF's codes start anew many times, mid-row too.
TEST_P(MkpictureFormatTest, DecodesToThePngsPixels) {
    const std::string drawing = "--clouds 4 301x300 C02010-10A0F0";
    const std::string name = std::string("picture.") + GetParam().extension;
    ASSERT_EQ(Make(drawing, "picture.png"), 0);
    ASSERT_EQ(Make(drawing, name), 0);
    Decoded png = Decode("picture.png", 3), other = Decode(name, 3);
    ASSERT_EQ(png.width, 301);
    ASSERT_EQ(png.height, 300);
    ASSERT_EQ(other.width, png.width) << name << " does not decode";
    ASSERT_EQ(other.height, png.height);
    for (size_t i = 0; i < png.pixels.size(); ++i)
        ASSERT_LE(std::abs(png.pixels[i] - other.pixels[i]), GetParam().tolerance)
            << name << ": pixel " << i / 3 % 301 << "," << i / 3 / 301 << " channel " << i % 3;
}

INSTANTIATE_TEST_SUITE_P(Formats, MkpictureFormatTest,
                         ::testing::Values(SameAsPng{"bmp", 0}, SameAsPng{"gif", 0},
                                           SameAsPng{"JPG", 24}),
                         [](const ::testing::TestParamInfo<SameAsPng>& info) {
                             return std::string(info.param.extension);
                         });

TEST_F(MkpictureTest, GradientRunsFromTopToBottom) {
    ASSERT_EQ(Make("--alpha 255-51 48x32 FFFF00-00FFFF", "alpha.png"), 0);
    Decoded d = Decode("alpha.png", 4);
    ASSERT_EQ(d.width, 48);
    ASSERT_EQ(d.height, 32);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &d.pixels[(size_t(y) * d.width + x) * 4];
        return std::vector<int>(p, p + 4);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 255, 0, 255}));
    EXPECT_EQ(pixel(47, 0), (std::vector<int>{255, 255, 0, 255}));
    EXPECT_EQ(pixel(0, 31), (std::vector<int>{0, 255, 255, 51}));
    for (int y = 1; y < d.height; ++y) {
        EXPECT_LE(pixel(0, y)[0], pixel(0, y - 1)[0]) << "row " << y;
        EXPECT_GE(pixel(0, y)[2], pixel(0, y - 1)[2]) << "row " << y;
        EXPECT_EQ(pixel(47, y), pixel(0, y)) << "row " << y;
    }
}

TEST_F(MkpictureTest, RefusesWhatItCannotMake) {
    EXPECT_EQ(Make("40x30 C03020", "no-extension"), 2);
    EXPECT_EQ(Make("--alpha 128 40x30 C03020", "a.jpg"), 2);
    EXPECT_EQ(Make("64x48 C03020", "wide.ico"), 2);
    EXPECT_EQ(Make("40x30 C03020", "missing/a.png"), 1);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
