/*
 * Starts a program as a child process, measures its wall-clock time and peak memory, and repeats
 * this over a list of -j settings. ParseJobs makes the list; RunEachJobs builds a command line for
 * each setting, passes it to RunTool and folds the figures back into the same list. A failure of
 * fork, wait4 or reading a file ends the process through Fail, while a failure of the measured
 * program comes back from RunTool as a status for the caller to judge.
 */
#include "tool_run.h"

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

void Fail(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    std::exit(1);
}

ToolRun RunTool(const std::vector<std::string>& args, rlim_t limit, const std::string& err_path) {
    std::vector<char*> argv;
    // execv wants writable char pointers, so argv points into these copies; they must stay alive
    // and unchanged until the child has called it.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    auto begun = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) Fail(args[0], "fork");
    if (pid == 0) {
        // Set in the child alone, so the parent keeps its own limit.
        struct rlimit rl = {limit, limit};
        int out = open("/dev/null", O_WRONLY);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit, not exit: the child holds a copy of the parent's unflushed stdio buffers and must
        // not write them a second time.
        if (setrlimit(RLIMIT_AS, &rl) != 0 || out < 0 || err < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    struct rusage usage = {};
    // wait4 gives the usage of this one child, so the peak is not mixed with that of earlier runs.
    if (wait4(pid, &raw, 0, &usage) != pid) Fail(args[0], "wait4");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, usage.ru_maxrss, took.count(), ""};
    if (std::FILE* f = std::fopen(err_path.c_str(), "r")) {
        char line[200];
        if (std::fgets(line, sizeof line, f)) run.error = line;
        std::fclose(f);
        while (!run.error.empty() && run.error.back() == '\n') run.error.pop_back();
    }
    return run;
}

std::string Contents(const std::string& program, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(program, "cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An item that does not start with a number parses as 0, the setting without -j: "0,4" measures
// the plain command and then -j 4.
std::vector<JobsFigures> ParseJobs(const std::string& list) {
    std::vector<JobsFigures> figures;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        figures.push_back({unsigned(std::strtoul(item.c_str(), nullptr, 10))});
    return figures;
}

void RunEachJobs(const std::string& program, const std::vector<std::string>& command,
                 const std::vector<std::string>& inputs, const std::string& dir, int runs,
                 std::vector<JobsFigures>* figures) {
    for (int run = 0; run < runs; ++run)
        for (JobsFigures& f : *figures) {
            std::vector<std::string> args(command.begin(), command.end());
            if (f.jobs) args.insert(args.end(), {"-j", std::to_string(f.jobs)});
            args.insert(args.end(), {"-o", dir + "/j" + std::to_string(f.jobs) + ".exe",
                                     "--title", "Parallel"});
            args.insert(args.end(), inputs.begin(), inputs.end());
            ToolRun r = RunTool(args, RLIM_INFINITY, dir + "/stderr.txt");
            if (r.status != 0) Fail(program, command.back() + " -j " + std::to_string(f.jobs) +
                                                 ": " + r.error);
            // `best` starts at 0, which no time could beat, so the first round has to set it.
            if (run == 0 || r.seconds < f.best) f.best = r.seconds;
            f.peak_kib = std::max(f.peak_kib, r.peak_kib);
        }
}

}  // namespace bench
