// Other programs run by the tool (osslsigncode, which signs what pack and
// make write), for authoring/ and the programs over it: a scratch
// directory for the files they read and write by name, and a run with no
// shell between, its output kept, that ends when this run ends. The build
// picks programs_posix.cpp or programs_win32.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sys {

// A directory of the run's own, for files another program reads and writes
// by name: made fresh in the system's directory for temporary files, open
// to this user alone. It goes, with the files named when it was made,
// when the object goes, and when a signal ends the run (the signals
// writing.h's NewFile lists) however far the run has got. One at a time.
class ScratchDirectory {
public:
    // At most this many names, each a short plain file name.
    static constexpr size_t NAMES = 4;

    ScratchDirectory() = default;
    ~ScratchDirectory() { Remove(); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Makes it, for the files `names`; false, with `error` set, when it
    // cannot be made.
    bool Make(const std::vector<std::string>& names, std::string* error);
    // The path of `name` in it.
    std::string File(const std::string& name) const;
    // Removes the files and the directory; the object is then empty.
    void Remove();

private:
    std::string path_;
    std::vector<std::string> names_;
};

// How RunProgram runs a program, and how it ended.
struct ProgramRun {
    unsigned time_limit = 0; // seconds it may run; 0: no limit
    bool missing = false;    // set: it is nowhere to be found
    bool timed_out = false;  // set: ended when the time limit passed
};

// Runs the program argv[0], found as the system finds a command (the PATH;
// on Windows also with ".exe" added), with argv[1...] as its arguments as
// they stand: no shell sees them. Its standard input is empty; its
// standard output and error go to `output`. It runs in a process group of
// its own (on Windows also in a job object), so a terminal's Ctrl-C
// reaches this run alone, and it is killed when a signal ends this run
// (writing.h's NewFile) and when run->time_limit passes. Waits for it and
// returns its exit status (128+N when signal N ended it); -1, with `error`
// set and run->missing or run->timed_out telling why, when it cannot be
// started or was killed at the time limit.
int RunProgram(const std::vector<std::string>& argv, std::FILE* output, ProgramRun* run,
               std::string* error);

}  // namespace sys
