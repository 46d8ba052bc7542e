// POSIX side of writing.h: every name is reached from an open directory
// (openat and its kin), never through a link.
#include "system/writing.h"
#include "system/interrupts.h"
#include "system/posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sys {
namespace {

// The files a signal removes. Entries are filled and emptied only while
// the signals are held off, so the handler never sees half of one.
struct Unfinished {
    int dir;
    char name[FRESH_NAME_SIZE + 1];
};
Unfinished unfinished[NewFile::SLOTS] = {};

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

void RemoveUnfinished() {
    for (int i = 0; i < NewFile::SLOTS; ++i)
        if (NewFile::slot_used[i]) unlinkat(unfinished[i].dir, unfinished[i].name, 0);
}

bool RandomBytes(unsigned char* out, size_t size) { return getentropy(out, size) == 0; }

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

}  // namespace sys
