// Runs the tool as the benchmarks measure it: one child process, its
// standard output thrown away, under an address-space limit.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace bench {

struct ToolRun {
    int status;        // exit status; -1 when killed
    long peak_kib;     // ru_maxrss
    double seconds;    // wall-clock time
    std::string error; // the first line on standard error
};

// Runs `args` (the program first), its standard error into `err_path`,
// under RLIMIT_AS `limit` (RLIM_INFINITY for none), and waits for it.
ToolRun RunTool(const std::vector<std::string>& args, rlim_t limit, const std::string& err_path);

// One -j setting of a command measured by RunEachJobs.
struct JobsFigures {
    unsigned jobs;    // 0: no -j
    double best = 0;  // seconds, the fastest run
    long peak_kib = 0;
};

// The settings of JOBS, "1,2,8": one JobsFigures each, in order.
std::vector<JobsFigures> ParseJobs(const std::string& list);

// Runs the command `args` (after "-j N" where `jobs` is not 0) `runs` times
// for each setting of `figures`, the settings taking turns so that a change
// in the machine's load falls on all alike, each writing DIR/jN.exe given
// by `output`; keeps the best time and the highest peak of each. Ends the
// program as Fail does when a run fails.
void RunEachJobs(const std::string& program, const std::vector<std::string>& command,
                 const std::vector<std::string>& inputs, const std::string& dir, int runs,
                 std::vector<JobsFigures>* figures);

// The bytes of the file at `path`; ends the program as Fail does when it
// cannot be read.
std::string Contents(const std::string& program, const std::string& path);

// Prints `what` and ends the program with status 1.
[[noreturn]] void Fail(const std::string& program, const std::string& what);

}  // namespace bench
