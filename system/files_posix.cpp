// POSIX side of files.h.
#include "system/files.h"
#include "system/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sys {

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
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

}  // namespace sys
