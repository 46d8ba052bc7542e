// POSIX side of programs.h: posix_spawn, in a process group of its own.
#include "system/programs.h"
#include "system/interrupts.h"
#include "system/writing.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace sys {
namespace {

// The program RunProgram waits for (its pid, which is also its process
// group's) and the scratch directory with its files, for the handler:
// whole paths, since it may not build any. Set and cleared only while the
// signals are held off.
pid_t running_program = 0;
constexpr size_t SCRATCH_PATH_SIZE = 4096;
char scratch_paths[ScratchDirectory::NAMES + 1][SCRATCH_PATH_SIZE]; // the files, then the directory
size_t scratch_files = 0;
bool scratch_used = false;

}  // namespace

// What a signal leaves to be undone of other programs' work: the program
// is killed and waited for first, so it can write nothing more in the
// directory once its files are gone.
void EndProgramAndScratch() {
    if (running_program > 0) {
        kill(-running_program, SIGKILL);
        waitpid(running_program, nullptr, 0);
        running_program = 0;
    }
    if (!scratch_used) return;
    for (size_t i = 0; i < scratch_files; ++i) unlink(scratch_paths[i]);
    rmdir(scratch_paths[scratch_files]);
}

bool ScratchDirectory::Make(const std::vector<std::string>& names, std::string* error) {
    Remove();
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + FRESH_NAME_PREFIX + "XXXXXX";
    size_t longest = 0;
    for (const std::string& name : names) longest = std::max(longest, name.size());
    if (names.size() > NAMES || pattern.size() + 1 + longest >= SCRATCH_PATH_SIZE) {
        *error = pattern.substr(0, pattern.rfind('/')) + ": the path is too long";
        return false;
    }
    CatchInterrupts();
    InterruptsHeld held;
    // mkdtemp makes it with mode 0700.
    if (!mkdtemp(&pattern[0])) {
        *error = pattern.substr(0, pattern.rfind('/')) + ": " + LastErrorText();
        return false;
    }
    path_ = pattern;
    names_ = names;
    for (size_t i = 0; i < names.size(); ++i)
        std::snprintf(scratch_paths[i], SCRATCH_PATH_SIZE, "%s", File(names[i]).c_str());
    std::snprintf(scratch_paths[names.size()], SCRATCH_PATH_SIZE, "%s", path_.c_str());
    scratch_files = names.size();
    scratch_used = true;
    return true;
}

std::string ScratchDirectory::File(const std::string& name) const { return path_ + "/" + name; }

void ScratchDirectory::Remove() {
    if (path_.empty()) return;
    InterruptsHeld held;
    for (const std::string& name : names_) unlink(File(name).c_str());
    rmdir(path_.c_str());
    scratch_used = false;
    path_.clear();
    names_.clear();
}

namespace {

// Whether the program has ended, its status in `status`; the look and the
// forgetting of its pid are one step for the handler.
bool Reaped(pid_t pid, int* status) {
    InterruptsHeld held;
    pid_t got = waitpid(pid, status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR)) return false;
    if (got < 0) *status = -1;
    running_program = 0;
    return true;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::FILE* output, ProgramRun* run,
               std::string* error) {
    run->missing = run->timed_out = false;
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    for (std::string& arg : copies) args.push_back(&arg[0]);
    args.push_back(nullptr);
    std::fflush(output);
    int fd = fileno(output);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    // A group of its own, with none of the signals held off that are held
    // here while it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    CatchInterrupts();
    pid_t pid;
    int failed;
    {
        InterruptsHeld held;
        failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
        if (failed == 0) running_program = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        run->missing = failed == ENOENT;
        *error = std::strerror(failed);
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run->time_limit);
    int status = 0;
    while (!Reaped(pid, &status)) {
        if (run->time_limit > 0 && std::chrono::steady_clock::now() >= deadline) {
            {
                InterruptsHeld held;
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                running_program = 0;
            }
            run->timed_out = true;
            *error = "it ran past its time limit of " + std::to_string(run->time_limit) +
                     " seconds and was ended";
            return -1;
        }
        // The program's run is seconds long: a look every 10 ms costs nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status < 0 || (!WIFEXITED(status) && !WIFSIGNALED(status))) {
        *error = LastErrorText();
        return -1;
    }
    // Where the spawn is a fork and an exec (under valgrind, say), a program
    // that is not there is told by the child's 127, as a shell tells it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        run->missing = true;
        *error = std::strerror(ENOENT);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace sys
