// POSIX side of the tool's operating-system services.
#include "cli/os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

bool SeekTo(std::FILE* file, uint64_t offset) {
    // off_t is signed, so an offset above INT64_MAX would turn negative in the cast.
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
}

int64_t StreamSize(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(file);
    return size < 0 ? -1 : int64_t(size);
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

// POSIX streams have no separate text mode, so there is nothing to switch off.
void SetBinaryMode(std::FILE*) {}

const char* NullDevice() { return "/dev/null"; }

bool PathExists(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a directory passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // errno is tested first, before the stat in IsDirectory can overwrite it; a plain file already
    // at the path gives false.
    return errno == EEXIST && IsDirectory(path);
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* error) {
    // Both paths must be on one file system, or rename fails with EXDEV.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *error = LastErrorText();
    return false;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

bool ArgumentsAreUtf8() { return true; }

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace cli
