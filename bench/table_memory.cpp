// The memory the tool's reading commands take on tables of a thousand to a
// million records, each run under an address-space limit (RLIMIT_AS, what
// `ulimit -v` sets): the peak resident set size from wait4, the exit status
// and, for a failure, the tool's first message. The tables are laid out as
// pack lays them out: one stored byte per entry, one after another.
//   table_memory TOOL DIR [LIMIT_MIB]    (default limit: 64 MiB)
#include "package/format.h"
#include "pe_writer.h"
#include "tool_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { bench::Fail("table_memory", what); }

std::string Installer(uint32_t records) {
    testpe::PeImage pe = testpe::BuildPe();
    std::string out = pe.bytes.substr(0, pe.package_start);
    std::string header = "Memory";
    header.resize(package::TITLE_SIZE, '\0');
    out += header + std::string("\x01\x00", 2);
    uint32_t data = pe.package_start + package::HEADER_SIZE + package::ENTRY_SIZE * (records + 1);
    out.reserve(out.size() + package::ENTRY_SIZE * (records + 1) + records);
    for (uint32_t i = 0; i < records; ++i) out += testpe::Record(data + i, 1, 0, ".TMP");
    out += testpe::Record(0, 0, 0);
    return out + std::string(records, 'x');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Fail("usage: table_memory TOOL DIR [LIMIT_MIB]");
    std::string tool = argv[1], dir = argv[2];
    long limit_mib = argc > 3 ? std::atol(argv[3]) : 64;
    if (limit_mib <= 0) Fail("the limit is a number of MiB");
    rlim_t limit = rlim_t(limit_mib) << 20;

    const std::vector<std::vector<std::string>> commands = {
        {"list", "--json"}, {"list"}, {"check"}, {"extract", "-t"}};
    std::printf("address-space limit %ld MiB; peak resident set size in KiB\n", limit_mib);
    std::printf("%9s  %-12s %6s %10s  %s\n", "records", "command", "status", "peak KiB", "message");
    for (uint32_t records : {1000u, 10000u, 100000u, 1000000u}) {
        std::string path = dir + "/Table" + std::to_string(records) + ".exe";
        {
            // Freed before the runs: a child's peak counts what it shared
            // with this process until its exec.
            std::string bytes = Installer(records);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
                std::fclose(f))
                Fail("cannot write " + path);
        }
        for (const std::vector<std::string>& command : commands) {
            std::vector<std::string> args = {tool, "-q"};
            args.insert(args.end(), command.begin(), command.end());
            args.push_back(path);
            bench::ToolRun run = bench::RunTool(args, limit, dir + "/stderr.txt");
            std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
            std::printf("%9u  %-12s %6d %10ld  %s\n", records, name.c_str(), run.status,
                        run.peak_kib, run.error.c_str());
        }
        std::remove(path.c_str());
    }
    std::remove((dir + "/stderr.txt").c_str());
    return 0;
}
