// The pictures of bench/pictures: a folder of 4000 x 3000 photographs
// tiled from real ones, and the time make takes to prepare one.
//
//   picture_bench corpus COUNT FOLDER SOURCE...   COUNT photographs, each
//       four 2000 x 1500 pieces of the sources at their own resolution
//       (none is scaled), written as phones write them: baseline JPEG,
//       4:2:0, quality 95
//   picture_bench prepare RUNS FILE...            for each file, the fastest
//       of RUNS preparations on one thread in milliseconds, the size of the
//       file made and its form
#include "authoring/jpeg_writer.h"
#include "authoring/picture.h"

#define STBI_NO_STDIO
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The iterators read the stream's buffer directly and leave its state flags alone, so the result
// turns on whether the file could be opened: an empty file gives true with no bytes.
bool ReadFile(const std::string& path, Bytes* bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

// A decoded picture: rows of width * 3 bytes, one after another without padding, which the offsets
// in MakeCorpus rely on.
struct Source {
    int width = 0, height = 0;
    Bytes rgb;
};

// Decodes all sources first and keeps them in memory, so a bad one ends the run before any
// photograph is written. `paths` must not be empty, since the sources are picked modulo their
// number; main's argument count sees to that.
int MakeCorpus(int count, const std::string& folder, const std::vector<std::string>& paths) {
    constexpr int TILE_WIDTH = 2000, TILE_HEIGHT = 1500;
    std::vector<Source> sources;
    for (const std::string& path : paths) {
        Bytes file;
        Source source;
        int channels;
        // The final 3 asks for RGB whatever the file holds; `channels` only receives the file's
        // own count.
        stbi_uc* pixels = ReadFile(path, &file) ? stbi_load_from_memory(file.data(), int(file.size()),
                                                                       &source.width, &source.height,
                                                                       &channels, 3)
                                                : nullptr;
        // The minimum size also keeps the divisors of `left` and `top` below at 1 or more, and
        // each piece inside its source.
        if (!pixels || source.width < TILE_WIDTH || source.height < TILE_HEIGHT) {
            std::fprintf(stderr, "picture_bench: %s: no picture of 2000 x 1500 or more\n",
                         path.c_str());
            return 1;
        }
        source.rgb.assign(pixels, pixels + size_t(source.width) * source.height * 3);
        stbi_image_free(pixels);
        sources.push_back(std::move(source));
    }
    // One buffer serves every photograph: the four tiles cover it completely, so nothing of the
    // one before remains.
    Bytes photo(size_t(TILE_WIDTH) * 2 * TILE_HEIGHT * 2 * 3);
    size_t row = size_t(TILE_WIDTH) * 2 * 3;
    for (int n = 0; n < count; ++n) {
        for (int tile = 0; tile < 4; ++tile) {
            // With three sources, the first photograph takes 0, 1, 2, 0 and the second 1, 2, 0, 1.
            const Source& source = sources[size_t(n * 4 + tile) % sources.size()];
            // A different piece of each source every time it comes round.
            int left = (n * 733 + tile * 211) % (source.width - TILE_WIDTH + 1);
            // The + 1 admits the last offset that still fits. For a 4000 x 3000 source, n = 1 and
            // tile = 2 give left 1155 % 2001 = 1155 and top 703 % 1501 = 703.
            int top = (n * 389 + tile * 157) % (source.height - TILE_HEIGHT + 1);
            // tile / 2 chooses the upper or lower half and tile % 2 the left or right: tile 3
            // starts at byte 1500 * 12000 + 6000 = 18006000.
            for (int y = 0; y < TILE_HEIGHT; ++y)
                std::copy_n(&source.rgb[(size_t(top + y) * source.width + left) * 3],
                            size_t(TILE_WIDTH) * 3,
                            &photo[(size_t(tile / 2 * TILE_HEIGHT + y)) * row +
                                   size_t(tile % 2) * TILE_WIDTH * 3]);
        }
        Bytes jpeg = authoring::EncodeJpeg(photo.data(), TILE_WIDTH * 2, TILE_HEIGHT * 2, row, 95);
        char name[32];
        std::snprintf(name, sizeof name, "/photo%03d.jpg", n + 1);
        std::ofstream out(folder + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        if (!out) {
            std::fprintf(stderr, "picture_bench: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}

// Each file is read once, outside the timed span, so the figures leave out disk time.
int Prepare(int runs, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        Bytes file;
        if (!ReadFile(path, &file)) {
            std::fprintf(stderr, "picture_bench: cannot read %s\n", path.c_str());
            return 1;
        }
        double best = 1e9;
        authoring::PreparedPicture picture;
        for (int run = 0; run < runs; ++run) {
            authoring::PictureRules rules;
            std::string error;
            auto start = std::chrono::steady_clock::now();
            // Drops the former run's result, so that each preparation starts from an empty
            // picture.
            picture = authoring::PreparedPicture();
            if (!authoring::PreparePicture(file, rules, &picture, &error)) {
                std::fprintf(stderr, "picture_bench: %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (took.count() < best) best = took.count();
        }
        // The time is the fastest run's, while the size and form come from the last run's picture.
        std::printf("%s %.1f %zu %s\n", path.c_str(), best, picture.bytes.size(),
                    picture.extension);
    }
    return 0;
}

}  // namespace

// Returns 2 for a wrong command line, as against 1 when a command fails on a file.
int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "corpus" && argc >= 5)
        return MakeCorpus(std::atoi(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc));
    if (command == "prepare" && argc >= 4)
        return Prepare(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    std::fprintf(stderr, "usage: picture_bench corpus COUNT FOLDER SOURCE...\n"
                         "       picture_bench prepare RUNS FILE...\n");
    return 2;
}
