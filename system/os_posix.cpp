// POSIX side of the tool's operating-system services.
#include "system/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/statfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace sys {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool PutText(std::FILE* stream, const std::string& utf8) {
    return utf8.empty() || std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

bool SeekTo(std::FILE* file, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
}

int64_t StreamPosition(std::FILE* file) {
    off_t at = ftello(file);
    return at < 0 ? -1 : int64_t(at);
}

int64_t StreamSize(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(file);
    return size < 0 ? -1 : int64_t(size);
}

int64_t ModifiedTime(std::FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

// A terminal that says it is dumb, or says nothing of itself, may show
// "\033[K" as it stands.
bool EnableLineEscapes(std::FILE*) {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

int TerminalColumns(std::FILE* file) {
    struct winsize size;
    return ioctl(fileno(file), TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

namespace {

struct Watched {
    std::FILE* target;
    const std::function<void(size_t)>* written;
};

ssize_t WriteWatched(void* cookie, const char* bytes, size_t size) {
    const Watched* watched = static_cast<const Watched*>(cookie);
    size_t n = std::fwrite(bytes, 1, size, watched->target);
    if (n > 0) (*watched->written)(n);
    // A short count, 0 included, fails the stream and its fwrite says so;
    // glibc would take -1 for a count and report the write whole.
    return ssize_t(n);
}

int CloseWatched(void* cookie) {
    delete static_cast<Watched*>(cookie);
    return 0;
}

}  // namespace

std::FILE* WatchWrites(std::FILE* target, const std::function<void(size_t)>* written) {
    Watched* watched = new Watched{target, written};
    cookie_io_functions_t io = {nullptr, WriteWatched, nullptr, CloseWatched};
    std::FILE* stream = fopencookie(watched, "wb", io);
    if (!stream) {
        delete watched;
        return nullptr;
    }
    // Unbuffered, so each write reaches `target` and the count at once.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void SetBinaryMode(std::FILE*) {}

const char* NullDevice() { return "/dev/null"; }

bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names, std::string* error) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        *error = LastErrorText();
        return false;
    }
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    bool ok = errno == 0;
    if (!ok) *error = LastErrorText();
    ::closedir(dir);
    return ok;
}

bool MakeDirectory(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    *error = LastErrorText();
    return errno == EEXIST && IsDirectory(path);
}

void SplitOutputPath(const std::string& path, std::string* directory, std::string* name) {
    size_t slash = path.rfind('/');
    *directory = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LastErrorText() { return std::strerror(errno); }

bool RandomBytes(unsigned char* out, size_t size) { return getentropy(out, size) == 0; }

namespace {

FileId IdOfStat(const struct stat& st) { return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

}  // namespace

bool IdentifyFile(const std::string& path, FileId* id) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    *id = IdOfStat(st);
    return true;
}

bool IdentifyStream(std::FILE* stream, FileId* id) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return false;
    *id = IdOfStat(st);
    return true;
}

bool IsKernelFileSystem(const std::string& path) {
    // The magic numbers of linux/magic.h: proc, sysfs, debugfs, tracefs,
    // securityfs, cgroup, cgroup2, pstore, bpf, configfs, devpts, efivarfs,
    // fusectl, binfmt_misc, selinuxfs and mqueue.
    static const unsigned long KERNEL[] = {
        0x9fa0,     0x62656572, 0x64626720, 0x74726163, 0x73636673, 0x27e0eb,
        0x63677270, 0x6165676c, 0xcafe4a11, 0x62656570, 0x1cd1,     0xde5e81e4,
        0x65735543, 0x42494e4d, 0xf97cff8c, 0x19800202};
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0) return false;
    for (unsigned long magic : KERNEL)
        if ((unsigned long)info.f_type == magic) return true;
    return false;
}

bool LookAtPath(const std::string& path, bool follow, PathLook* look, std::string* error) {
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        look->loop = errno == ELOOP;
        *error = LastErrorText();
        return false;
    }
    look->loop = false;
    look->id = IdOfStat(st);
    look->kind = S_ISLNK(st.st_mode)  ? NodeKind::Link
                 : S_ISDIR(st.st_mode) ? NodeKind::Directory
                 : S_ISREG(st.st_mode) ? NodeKind::File
                                       : NodeKind::Other;
    return true;
}

// O_NONBLOCK, so that a FIFO put in the file's place since it was looked
// at opens at once, and is then put down unread.
std::FILE* OpenRegularFile(const std::string& path, bool follow, bool* special,
                           std::string* error) {
    *special = false;
    int fd = ::open(path.c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        *error = LastErrorText();
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = LastErrorText();
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *special = true;
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        *error = LastErrorText();
        close(fd);
    }
    return file;
}

namespace {

// What a node that is no regular file is, for a message.
std::string SpecialWords(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

// A pipe no name in the file system leads to: what a shell's <(...) and
// /dev/stdin on a pipe open. Linux keeps those on a file system of their
// own; elsewhere the name itself is looked at, a FIFO's being a FIFO.
bool IsUnnamedPipe(int fd, const std::string& path) {
#ifdef __linux__
    constexpr long PIPE_FILE_SYSTEM = 0x50495045;
    struct statfs fs;
    if (fstatfs(fd, &fs) == 0) return long(fs.f_type) == PIPE_FILE_SYSTEM;
#else
    (void)fd;
#endif
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode);
}

}  // namespace

std::string SpecialFileWords(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "is not a regular file";
    return SpecialWords(st.st_mode);
}

// A device is not even opened: opening one can do things (a tape rewinds
// when closed, a terminal becomes the run's). O_NONBLOCK, so that opening
// a FIFO does not wait for its writer, nor a device put in the file's
// place since it was looked at for its line; a pipe that is read is read
// blocking, as its writer writes.
std::FILE* OpenInput(const std::string& path, PipeRule pipes, InputKind* kind,
                     std::string* error) {
    *kind = InputKind::File;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *error = SpecialWords(st.st_mode);
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open: " + LastErrorText();
        return nullptr;
    }
    if (fstat(fd, &st) != 0) {
        *error = "cannot open: " + LastErrorText();
        close(fd);
        return nullptr;
    }
    bool readable = S_ISREG(st.st_mode);
    if (S_ISFIFO(st.st_mode)) {
        *kind = IsUnnamedPipe(fd, path) ? InputKind::Pipe : InputKind::NamedPipe;
        readable = *kind == InputKind::Pipe || pipes == PipeRule::Any;
    }
    if (!readable) {
        *error = SpecialWords(st.st_mode);
        close(fd);
        return nullptr;
    }
    std::FILE* file = nullptr;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) file = fdopen(fd, "rb");
    if (!file) {
        *error = "cannot open: " + LastErrorText();
        close(fd);
    }
    return file;
}

std::string StandardInputProblem() {
    struct stat st;
    if (fstat(0, &st) != 0) return "cannot be read: " + LastErrorText();
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return std::string();
    if (S_ISDIR(st.st_mode)) return "is a directory";
    return std::string(S_ISBLK(st.st_mode) ? "is a block device" : "is a character device") +
           ", not a regular file or a pipe";
}

// ------------------------------------------------------------- signals

namespace {

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The files a signal removes. Entries are filled and emptied only while
// the signals are held off, so the handler never sees half of one.
struct Unfinished {
    int dir;
    char name[FRESH_NAME_SIZE + 1];
};
Unfinished unfinished[NewFile::SLOTS] = {};

// The program RunProgram waits for (its pid, which is also its process
// group's) and the scratch directory with its files, for the handler:
// whole paths, since it may not build any. Set and cleared only while the
// signals are held off.
pid_t running_program = 0;
constexpr size_t SCRATCH_PATH_SIZE = 4096;
char scratch_paths[ScratchDirectory::NAMES + 1][SCRATCH_PATH_SIZE]; // the files, then the directory
size_t scratch_files = 0;
bool scratch_used = false;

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

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : INTERRUPTS) sigaddset(&set, s);
    return set;
}

extern "C" void OnInterrupt(int signal_number) {
    EndProgramAndScratch();
    for (int i = 0; i < NewFile::SLOTS; ++i)
        if (NewFile::slot_used[i]) unlinkat(unfinished[i].dir, unfinished[i].name, 0);
    // Ended by the signal itself, so whoever started the run sees what
    // ended it (a shell shows 128+N). It is held off until the handler
    // returns, and then nothing of the run's own runs again.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

void CatchInterrupts() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    action.sa_mask = InterruptSet();
    for (int s : INTERRUPTS) {
        struct sigaction before;
        // A run started with a signal ignored (in the background, say)
        // keeps ignoring it.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t set = InterruptSet();
        sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t before_;
};

int Fd(intptr_t handle) { return int(handle); }

// Renames only onto a free name, atomically where the file system can.
bool RenameIfFree(int dir, const char* from, const char* to, bool* taken) {
#ifdef RENAME_NOREPLACE
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *taken = errno == EEXIST;
        return false;
    }
#endif
    // A hard link is as exclusive.
    if (linkat(dir, from, dir, to, 0) == 0) {
        unlinkat(dir, from, 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) {
        *taken = errno == EEXIST;
        return false;
    }
    // A file system without either: a look just before the rename is all
    // that is left.
    struct stat st;
    if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        *taken = true;
        errno = EEXIST;
        return false;
    }
    return renameat(dir, from, dir, to) == 0;
}

}  // namespace

// ---------------------------------------------------------- directories

void Directory::Close() {
    if (handle_ >= 0) close(Fd(handle_));
    handle_ = -1;
}

bool Directory::Open(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = LastErrorText();
        return false;
    }
    Close();
    handle_ = fd;
    path_ = path;
    return true;
}

// The name never holds a '/' and is never "..": opening it without
// following a link is all the resolution there is.
bool Directory::OpenChild(const std::string& name, bool make, Directory* child, NodeKind* found,
                          std::string* error) const {
    for (bool made = false;; made = true) {
        int fd = openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            child->Close();
            child->handle_ = fd;
            child->path_ = path_ + "/" + name;
            *found = NodeKind::Directory;
            return true;
        }
        int open_error = errno;
        if (open_error == ENOENT && make && !made) {
            if (mkdirat(Fd(handle_), name.c_str(), 0777) == 0 || errno == EEXIST) continue;
            *found = NodeKind::Missing;
            *error = LastErrorText();
            return false;
        }
        *found = KindOf(name);
        if (*found == NodeKind::Directory || (*found == NodeKind::Missing && make)) {
            errno = open_error;
            *error = LastErrorText();
        }
        return false;
    }
}

NodeKind Directory::KindOf(const std::string& name, std::string* error) const {
    struct stat st;
    if (fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return NodeKind::Missing;
        if (error) *error = LastErrorText();
        return NodeKind::Other;
    }
    if (S_ISLNK(st.st_mode)) return NodeKind::Link;
    if (S_ISDIR(st.st_mode)) return NodeKind::Directory;
    return S_ISREG(st.st_mode) ? NodeKind::File : NodeKind::Other;
}

bool Directory::IdOf(const std::string& name, FileId* id) const {
    struct stat st;
    if (fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *id = IdOfStat(st);
    return true;
}

// ------------------------------------------------------------ new files

bool NewFile::CreateAs(const Directory& dir, const std::string& name, bool* taken,
                       std::string* error) {
    CatchInterrupts();
    InterruptsHeld held;
    int slot = FreeSlot(error);
    if (slot < 0) return false;
    int fd = openat(Fd(dir.handle_), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *taken = errno == EEXIST;
        *error = LastErrorText();
        return false;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        *error = LastErrorText();
        unlinkat(Fd(dir.handle_), name.c_str(), 0);
        close(fd);
        return false;
    }
    unfinished[slot].dir = Fd(dir.handle_);
    std::memcpy(unfinished[slot].name, name.c_str(), name.size() + 1);
    Adopt(dir, stream, name, slot);
    return true;
}

bool NewFile::MoveInto(const std::string& name, bool replace, bool* taken, std::string* error) {
    InterruptsHeld held;
    int dir = Fd(dir_->handle_);
    bool ok = replace ? renameat(dir, name_.c_str(), dir, name.c_str()) == 0
                      : RenameIfFree(dir, name_.c_str(), name.c_str(), taken);
    if (!ok) {
        *error = LastErrorText();
        return false;
    }
    Forget();
    return true;
}

void NewFile::Remove() {
    InterruptsHeld held;
    unlinkat(Fd(dir_->handle_), name_.c_str(), 0);
    Forget();
}

// --------------------------------------------------------------- locks

bool ReplaceLock::Take(const Directory& dir, const std::string& name) {
    Release();
    // Only a regular file is opened: opening a device can do things.
    if (dir.KindOf(name) != NodeKind::File) return true;
    int fd = openat(Fd(dir.handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return true;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return !busy;
    }
    handle_ = fd;
    return true;
}

void ReplaceLock::ReleaseBeforeReplacing() {}

void ReplaceLock::Release() {
    if (handle_ >= 0) close(Fd(handle_));
    handle_ = -1;
}

// ------------------------------------------------------ temporary files

// The name goes the moment it is made, before any signal could end the
// run between the two: what is left has no name to be left behind under.
std::FILE* TemporaryFile(std::string* error) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + FRESH_NAME_PREFIX + "XXXXXX";
    InterruptsHeld held;
    int fd = mkstemp(&path[0]);
    if (fd < 0) {
        *error = path.substr(0, path.rfind('/')) + ": " + LastErrorText();
        return nullptr;
    }
    unlink(path.c_str());
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        *error = LastErrorText();
        close(fd);
    }
    return file;
}

// ------------------------------------------------------------- programs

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

unsigned ProcessorCount() {
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

struct Lock::State {
    std::mutex mutex;
};

Lock::Lock() : state_(new State) {}
Lock::~Lock() { delete state_; }
void Lock::Take() { state_->mutex.lock(); }
void Lock::Release() { state_->mutex.unlock(); }

struct Signal::State {
    std::condition_variable condition;
};

Signal::Signal() : state_(new State) {}
Signal::~Signal() { delete state_; }

void Signal::Wait(Lock& lock, int ms) {
    std::unique_lock<std::mutex> held(lock.state_->mutex, std::adopt_lock);
    state_->condition.wait_for(held, std::chrono::milliseconds(ms));
    held.release();
}

void Signal::NotifyOne() { state_->condition.notify_one(); }
void Signal::NotifyAll() { state_->condition.notify_all(); }

bool Threads::Start(unsigned count, const std::function<void()>* work) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads_.push_back(new std::thread(*work));
        } catch (const std::system_error&) {
            return false;
        }
    }
    return true;
}

void Threads::Join() {
    for (void* thread : threads_) {
        static_cast<std::thread*>(thread)->join();
        delete static_cast<std::thread*>(thread);
    }
    threads_.clear();
}

}  // namespace sys
