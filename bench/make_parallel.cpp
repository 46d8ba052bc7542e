// `vorelta make` on one thread and on several: writes COUNT photo-sized
// JPEGs of WIDTH x HEIGHT into DIR/pics (smooth shading with grain, as a
// camera's are, at quality 90, each its own), makes the slideshow of them
// with each -j of JOBS (a comma-separated list beginning with 1; 0 for no
// -j, one thread a processor), RUNS times each in turn, and prints for each
// the fastest wall-clock time, the speed-up over -j 1, the largest peak
// resident set size and whether the installer is byte for byte the one -j 1
// wrote.
//   make_parallel TOOL DIR RUNS JOBS COUNT WIDTH HEIGHT
#include "tool_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

[[noreturn]] void Fail(const std::string& what) { bench::Fail("make_parallel", what); }

std::string Contents(const std::string& path) { return bench::Contents("make_parallel", path); }

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), size_t(size));
}

// Photo `index`: colours shading across it, a different slope each, and a
// grain of a few levels, which is what makes a camera's JPEGs large.
std::string Photo(int index, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint32_t seed = 2463534242u + uint32_t(index) * 7919u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            int grain = int(seed % 9) - 4;
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(std::clamp(x * 255 / width + grain, 0, 255));
            p[1] = uint8_t(std::clamp((y * (index + 1) * 255 / height) % 256 + grain, 0, 255));
            p[2] = uint8_t(std::clamp(((x + y) * 128 / (width + height) + index * 37) % 256 + grain,
                                      0, 255));
        }
    std::string out;
    stbi_write_jpg_to_func(Append, &out, width, height, 3, rgb.data(), 90);
    return out;
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) Fail("usage: make_parallel TOOL DIR RUNS JOBS COUNT WIDTH HEIGHT");
    std::string tool = argv[1], dir = argv[2];
    int runs = std::atoi(argv[3]);
    std::vector<bench::JobsFigures> figures = bench::ParseJobs(argv[4]);
    int count = std::atoi(argv[5]), width = std::atoi(argv[6]), height = std::atoi(argv[7]);
    if (runs < 1 || figures.empty() || figures[0].jobs != 1 || count < 1 || width < 1 ||
        height < 1)
        Fail("give RUNS, COUNT and the size of 1 or more and JOBS beginning with 1");

    std::string pics = dir + "/pics";
    if (mkdir(pics.c_str(), 0700) != 0) Fail("cannot make " + pics);
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i + 1);
        std::string photo = Photo(i, width, height);
        std::ofstream(pics + name, std::ios::binary) << photo;
        total += photo.size();
    }

    unsigned cores = std::thread::hardware_concurrency();
    double load[3] = {};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
    std::printf("cores %u, load average %.2f %.2f %.2f; %d photos of %d x %d, %llu bytes of "
                "JPEG; fastest of %d\n",
                cores, load[0], load[1], load[2], count, width, height,
                (unsigned long long)total, runs);

    bench::RunEachJobs("make_parallel", {tool, "-q", "make"}, {pics}, dir, runs, &figures);

    std::string one = Contents(dir + "/j1.exe");
    std::printf("%-8s %8s %9s %8s %10s %12s %s\n", "-j", "threads", "seconds", "speed-up",
                "peak KiB", "installer", "bytes");
    for (const bench::JobsFigures& f : figures) {
        unsigned threads = f.jobs ? f.jobs : cores;
        threads = std::min<unsigned>(threads, unsigned(count));
        std::string made = Contents(dir + "/j" + std::to_string(f.jobs) + ".exe");
        std::printf("%-8s %8u %9.3f %8.2f %10ld %12zu %s\n",
                    f.jobs ? std::to_string(f.jobs).c_str() : "(none)", threads, f.best,
                    figures[0].best / f.best, f.peak_kib, made.size(),
                    made == one ? "same as -j 1" : "DIFFERENT");
        if (made != one) return 1;
    }
    return 0;
}
