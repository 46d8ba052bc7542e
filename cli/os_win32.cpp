// Windows side of the tool's operating-system services: ANSI paths, as the
// installer itself names its files.
#include "cli/os.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

namespace cli {

bool SeekTo(std::FILE* file, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko64(file, int64_t(offset), SEEK_SET) == 0;
}

int64_t StreamSize(std::FILE* file) {
    if (fseeko64(file, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello64(file);
    return size < 0 ? -1 : size;
}

bool IsTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

void SetBinaryMode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

const char* NullDevice() { return "NUL"; }

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    return IsDirectory(path);
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             GetLastError(), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
    *error = n ? std::string(text, n) : std::string("cannot rename");
    return false;
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

bool ArgumentsAreUtf8() { return false; }

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace cli
