// The tool on packages of many one-byte entries: `vorelta pack`'s own code
// (authoring/pack.h) packs COUNT entries from a spool, timed here, and the tool
// then times `extract -t`, `check`, `list` and `list --json` of that
// installer, and `pack` of FILES one-byte files given on its command line.
// Each figure is the wall-clock time and the peak resident set size.
//   many_entries TOOL STUB DIR [COUNT [FILES]]  (default 1,000,000 and 100,000)
#include "authoring/pack.h"
#include "cli/console.h"
#include "tool_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { bench::Fail("many_entries", what); }

void Print(const char* what, uint32_t entries, double seconds, long peak_kib, int status,
           const std::string& error) {
    std::printf("%-24s %9u %9.3f %10ld %6d  %s\n", what, entries, seconds, peak_kib, status,
                error.c_str());
    std::fflush(stdout);
}

// The installer of `count` one-byte entries, packed by this process as
// `vorelta pack` packs, at the default level on every processor.
void PackSpooled(const std::string& stub, const std::string& out, uint32_t count) {
    std::FILE* spool = std::tmpfile();
    std::vector<char> bytes(count, 'x');
    if (!spool || std::fwrite(bytes.data(), 1, bytes.size(), spool) != bytes.size() ||
        std::fflush(spool) != 0)
        Fail("cannot write the spool");
    authoring::PackRequest request;
    request.output = out;
    request.title = "Many";
    request.stub_path = stub;
    std::vector<authoring::PackInput> inputs(count);
    for (uint32_t i = 0; i < count; ++i) {
        inputs[i].path = "entry " + std::to_string(i);
        inputs[i].spool = spool;
        inputs[i].offset = i;
        inputs[i].size = 1;
        inputs[i].extension = i >= 2 ? ".TMP" : "";
    }
    auto begun = std::chrono::steady_clock::now();
    authoring::PackPlan plan;
    authoring::Status status = authoring::PackageTitle(request, &plan.title);
    if (status == authoring::OK)
        status = authoring::PlanPack(request, request.inputs, std::move(inputs), &plan);
    if (status == authoring::OK) status = authoring::WritePack(request, plan);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    Print("pack (spooled, in here)", count, took.count(), usage.ru_maxrss, status, "");
    std::fclose(spool);
    if (status != authoring::OK) Fail("the pack failed");
}

// `count` one-byte files in `dir`, named 0, 1, 2...: short names, so that
// their command line stays within the system's limit.
void MakeFiles(const std::string& dir, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        std::string path = dir + "/" + std::to_string(i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fputc('x', f) == EOF || std::fclose(f) != 0) Fail("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) Fail("usage: many_entries TOOL STUB DIR [COUNT [FILES]]");
    std::string tool = argv[1], stub = argv[2], dir = argv[3];
    uint32_t count = argc > 4 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 1000000;
    uint32_t files = argc > 5 ? uint32_t(std::strtoul(argv[5], nullptr, 10)) : 100000;
    if (count < 3 || files < 3) Fail("give 3 entries or more");
    cli::SetVerbosity(cli::Verbosity::Quiet);
    std::string installer = dir + "/Many.exe", err = dir + "/stderr.txt";

    std::printf("%-24s %9s %9s %10s %6s\n", "command", "entries", "seconds", "peak KiB", "status");
    PackSpooled(stub, installer, count);
    const std::vector<std::vector<std::string>> commands = {
        {"extract", "-t"}, {"check"}, {"list"}, {"list", "--json"}};
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> args = {tool, "-q"};
        args.insert(args.end(), command.begin(), command.end());
        args.push_back(installer);
        bench::ToolRun run = bench::RunTool(args, RLIM_INFINITY, err);
        std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
        Print(name.c_str(), count, run.seconds, run.peak_kib, run.status, run.error);
    }
    std::remove(installer.c_str());

    // The files' names are relative: the tool runs in their directory.
    std::string folder = dir + "/files";
    if (mkdir(folder.c_str(), 0755) != 0) Fail("cannot make " + folder);
    MakeFiles(folder, files);
    if (chdir(folder.c_str()) != 0) Fail("cannot enter " + folder);
    std::vector<std::string> args = {tool, "-q", "pack", "-o", installer, "--title", "Many"};
    for (uint32_t i = 0; i < files; ++i) args.push_back(std::to_string(i));
    bench::ToolRun run = bench::RunTool(args, RLIM_INFINITY, err);
    Print("pack (files)", files, run.seconds, run.peak_kib, run.status, run.error);
    return 0;
}
