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

// Prints `what` and ends the program with status 1.
[[noreturn]] void Fail(const std::string& program, const std::string& what);

}  // namespace bench
