// `vorelta pack` on one thread and on several: packs FILES at the default
// level with each -j of JOBS (a comma-separated list; 0 for no -j, one
// thread a processor), RUNS times each in turn, and prints for each the
// fastest wall-clock time, the speed-up over -j 1, the target for
// it (0.7 x min(entries, threads)), the largest peak resident set size and
// whether the installer is byte for byte the one -j 1 wrote.
//   pack_parallel TOOL DIR RUNS JOBS FILE...
#include "tool_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { bench::Fail("pack_parallel", what); }

std::string Contents(const std::string& path) { return bench::Contents("pack_parallel", path); }


}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) Fail("usage: pack_parallel TOOL DIR RUNS JOBS FILE...");
    std::string tool = argv[1], dir = argv[2];
    int runs = std::atoi(argv[3]);
    std::vector<bench::JobsFigures> figures = bench::ParseJobs(argv[4]);
    if (runs < 1 || figures.empty() || figures[0].jobs != 1)
        Fail("give RUNS of 1 or more and JOBS beginning with 1");
    std::vector<std::string> files(argv + 5, argv + argc);
    uint64_t total = 0;
    for (const std::string& f : files) {
        struct stat st;
        if (stat(f.c_str(), &st) != 0) Fail("cannot find " + f);
        total += uint64_t(st.st_size);
    }
    unsigned cores = std::thread::hardware_concurrency();
    double load[3] = {};
    if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
    std::printf("cores %u, load average %.2f %.2f %.2f; %zu entries, %llu bytes; fastest of %d\n",
                cores, load[0], load[1], load[2], files.size(), (unsigned long long)total, runs);

    bench::RunEachJobs("pack_parallel", {tool, "-q", "pack"}, files, dir, runs, &figures);

    std::string one = Contents(dir + "/j1.exe");
    std::printf("%-8s %8s %9s %8s %8s %10s %s\n", "-j", "threads", "seconds", "speed-up",
                "target", "peak KiB", "bytes");
    for (const bench::JobsFigures& f : figures) {
        unsigned threads = f.jobs ? f.jobs : cores;
        threads = std::min<unsigned>(threads, unsigned(files.size()));
        bool same = Contents(dir + "/j" + std::to_string(f.jobs) + ".exe") == one;
        std::printf("%-8s %8u %9.3f %8.2f %8.2f %10ld %s\n",
                    f.jobs ? std::to_string(f.jobs).c_str() : "(none)", threads, f.best,
                    figures[0].best / f.best, f.jobs == 1 ? 1.0 : 0.7 * threads, f.peak_kib,
                    same ? "same as -j 1" : "DIFFERENT");
        if (!same) return 1;
    }
    return 0;
}
