// Windows side of files.h. Every string the tool holds is UTF-8: every
// path is converted to UTF-16 for the wide functions, so no name goes
// through the ANSI code page, which cannot hold most of them.
#include "system/files.h"
#include "system/win32.h"
#include "system/wide.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace sys {

bool SystemPath(const std::string& path, std::wstring* out) {
    if (!ToWide(path, out)) return false;
    constexpr size_t PLAIN_LIMIT = MAX_PATH - 12;
    if (out->size() < PLAIN_LIMIT || out->compare(0, 4, L"\\\\?\\") == 0 ||
        out->compare(0, 4, L"\\\\.\\") == 0)
        return true;
    DWORD n = GetFullPathNameW(out->c_str(), 0, nullptr, nullptr);
    if (n == 0) return true;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(out->c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size()) return true;
    full.resize(n);
    if (full.compare(0, 2, L"\\\\") == 0)
        *out = L"\\\\?\\UNC\\" + full.substr(2);
    else
        *out = L"\\\\?\\" + full;
    return true;
}

std::string SystemErrorText(DWORD code) {
    if (code == NOT_UTF8) return "the name is not valid UTF-8 (Windows names are Unicode)";
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.' ||
                     text[n - 1] == L' '))
        --n;
    return n ? Utf8(text, n) : "system error " + std::to_string(code);
}

std::string LastSystemErrorText() { return SystemErrorText(GetLastError()); }

bool IdOfHandle(HANDLE handle, FileId* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    *id = FileId{info.dwVolumeSerialNumber,
                 (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

HANDLE OpenForAttributes(const std::string& path, bool link_itself, DWORD share) {
    std::wstring wide;
    if (!SystemPath(path, &wide)) return INVALID_HANDLE_VALUE;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

DWORD AttributesOf(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, &wide)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide.c_str());
}

NodeKind KindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NodeKind::Link;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? NodeKind::Directory : NodeKind::File;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    std::wstring wide_path, wide_mode;
    if (!SystemPath(path, &wide_path) || !ToWide(mode, &wide_mode)) {
        errno = EILSEQ;
        return nullptr;
    }
    return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

bool SeekTo(std::FILE* file, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko64(file, int64_t(offset), SEEK_SET) == 0;
}

int64_t StreamPosition(std::FILE* file) {
    int64_t at = ftello64(file);
    return at < 0 ? -1 : at;
}

int64_t StreamSize(std::FILE* file) {
    if (fseeko64(file, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello64(file);
    return size < 0 ? -1 : size;
}

// FILETIME counts 100 ns from 1601.
int64_t ModifiedTime(std::FILE* file) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    FILETIME written;
    if (!GetFileTime(handle, nullptr, nullptr, &written)) return -1;
    uint64_t ticks = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    return int64_t(ticks / 10000000) - 11644473600LL;
}

// The C runtime has no streams made of the program's own functions.
std::FILE* WatchWrites(std::FILE*, const std::function<void(size_t)>*) { return nullptr; }

void SetBinaryMode(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }

const char* NullDevice() { return "NUL"; }

bool PathExists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) {
    DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names, std::string* error) {
    std::wstring wide;
    if (!SystemPath(path, &wide)) {
        *error = LastSystemErrorText();
        return false;
    }
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
    wide += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        *error = LastSystemErrorText();
        return false;
    }
    do {
        std::string name = Utf8(found.cFileName, wcslen(found.cFileName));
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(search, &found));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    if (!ok) *error = LastSystemErrorText();
    FindClose(search);
    return ok;
}

bool MakeDirectory(const std::string& path, std::string* error) {
    std::wstring wide;
    if (SystemPath(path, &wide) && CreateDirectoryW(wide.c_str(), nullptr)) return true;
    *error = LastSystemErrorText();
    return IsDirectory(path);
}

void SplitOutputPath(const std::string& path, std::string* directory, std::string* name) {
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    if (cut == std::string::npos) {
        directory->clear();
        *name = path;
        return;
    }
    // "\A.exe" and "C:\A.exe" keep their separator: without it they would
    // name another directory.
    bool keep = cut == 0 || path[cut] == ':' || (cut == 2 && path[1] == ':');
    *directory = path.substr(0, keep ? cut + 1 : cut);
    *name = path.substr(cut + 1);
}

std::string LastErrorText() { return std::strerror(errno); }

bool IdentifyFile(const std::string& path, FileId* id) {
    HANDLE handle = OpenForAttributes(path, false, SHARED);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = IdOfHandle(handle, id);
    CloseHandle(handle);
    return ok;
}

bool IdentifyStream(std::FILE* stream, FileId* id) {
    return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), id);
}

namespace {

// A loop of links is a name the system cannot resolve.
bool IsLoopError(DWORD code) { return code == ERROR_CANT_RESOLVE_FILENAME; }

}  // namespace

// Windows shows the kernel's state through no file system.
bool IsKernelFileSystem(const std::string&) { return false; }

bool LookAtPath(const std::string& path, bool follow, PathLook* look, std::string* error) {
    look->loop = false;
    HANDLE handle = OpenForAttributes(path, !follow, SHARED);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        look->loop = IsLoopError(code);
        *error = SystemErrorText(code);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = true;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        look->kind = NodeKind::Other;
    } else if (GetFileInformationByHandle(handle, &info)) {
        look->kind = KindOfAttributes(info.dwFileAttributes);
        look->id = FileId{info.dwVolumeSerialNumber,
                          (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    } else {
        *error = LastSystemErrorText();
        ok = false;
    }
    CloseHandle(handle);
    return ok;
}

namespace {

bool StartsWithNoCase(const std::string& text, const char* start) {
    size_t n = std::strlen(start);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper((unsigned char)text[i]) != std::toupper((unsigned char)start[i]))
            return false;
    return true;
}

// What a path's spelling alone says it is when it names a device or a
// pipe, not a file: a name in the device namespace other than a drive's
// or a share's path (\\.\pipe\x, \\.\COM1), or a last component that
// Windows keeps for a device in every directory (CON, NUL, COM1...; any
// case, any extension). Empty for any other path. These are never
// opened: opening a device can do things, and reading one can wait.
std::string DeviceWords(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    if (StartsWithNoCase(path, "\\\\.\\") || StartsWithNoCase(path, "\\\\?\\")) {
        std::string rest = path.substr(4);
        if (StartsWithNoCase(rest, "pipe\\")) return "is a named pipe, not a regular file";
        bool drive = rest.size() >= 2 && std::isalpha((unsigned char)rest[0]) && rest[1] == ':';
        if (!drive && !StartsWithNoCase(rest, "UNC\\")) return "is a device, not a regular file";
    }
    size_t cut = path.find_last_of("\\:");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    // "CON", "con.txt", "NUL " and "COM1:" all open the device.
    if (cut != std::string::npos && path[cut] == ':' && cut + 1 == path.size()) {
        size_t before = path.find_last_of("\\", cut - 1);
        base = path.substr(before == std::string::npos ? 0 : before + 1,
                           cut - (before == std::string::npos ? 0 : before + 1));
    }
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = char(std::toupper((unsigned char)c));
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    bool device = std::find_if(std::begin(DEVICES), std::end(DEVICES), [&](const char* d) {
                      return base == d;
                  }) != std::end(DEVICES);
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        base[3] >= '1' && base[3] <= '9')
        device = true;
    return device ? "is a device, not a regular file" : std::string();
}

}  // namespace

namespace {

// A stream reading `handle`, which it then owns; nullptr, with `error` set
// after `lead` and the handle closed, when none can be made.
std::FILE* ReadingStream(HANDLE handle, const char* lead, std::string* error) {
    int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        *error = lead + LastErrorText();
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        *error = lead + LastErrorText();
        _close(fd);
    }
    return file;
}

}  // namespace

// Only what the system calls a disk file is read: a device name (CON,
// COM1) or a pipe could keep a read waiting. A device name is not even
// opened.
std::FILE* OpenRegularFile(const std::string& path, bool follow, bool* special,
                           std::string* error) {
    *special = !DeviceWords(path).empty();
    if (*special) return nullptr;
    std::wstring wide;
    if (!SystemPath(path, &wide)) {
        *error = LastSystemErrorText();
        return nullptr;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, SHARED, nullptr, OPEN_EXISTING,
                                follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = LastSystemErrorText();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        KindOfAttributes(info.dwFileAttributes) != NodeKind::File) {
        *special = true;
        CloseHandle(handle);
        return nullptr;
    }
    return ReadingStream(handle, "", error);
}

// Only what the system calls a disk file is read, or, when `pipes` allows
// them, a named pipe whose server is there: connecting to one never waits
// (a busy one fails), and reading it waits only for a writer it has.
std::FILE* OpenInput(const std::string& path, PipeRule pipes, InputKind* kind,
                     std::string* error) {
    *kind = InputKind::File;
    std::string words = DeviceWords(path);
    bool pipe_name = words == "is a named pipe, not a regular file";
    if (!words.empty() && !(pipe_name && pipes == PipeRule::Any)) {
        *error = words;
        return nullptr;
    }
    std::wstring wide;
    if (!SystemPath(path, &wide)) {
        *error = "cannot open: " + LastSystemErrorText();
        return nullptr;
    }
    DWORD attributes = pipe_name ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "is a directory";
        return nullptr;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, SHARED, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // In the C library's words, as the POSIX build says them, for the
        // errors both meet.
        DWORD code = GetLastError();
        bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        bool denied = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        *error = "cannot open: " + (missing  ? std::string(std::strerror(ENOENT))
                                    : denied ? std::string(std::strerror(EACCES))
                                             : SystemErrorText(code));
        return nullptr;
    }
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE && pipes == PipeRule::Any) {
        *kind = InputKind::NamedPipe;
    } else if (type != FILE_TYPE_DISK) {
        *error = type == FILE_TYPE_PIPE   ? "is a named pipe, not a regular file"
                 : type == FILE_TYPE_CHAR ? "is a device, not a regular file"
                                          : "is not a regular file";
        CloseHandle(handle);
        return nullptr;
    }
    return ReadingStream(handle, "cannot open: ", error);
}

// A console and NUL are both character devices to GetFileType.
std::string StandardInputProblem() {
    DWORD type = GetFileType(GetStdHandle(STD_INPUT_HANDLE));
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return std::string();
    return "is a character device, not a regular file or a pipe";
}

// Opening for attributes alone reads nothing, so neither a device nor a
// pipe can keep it waiting.
std::string SpecialFileWords(const std::string& path) {
    HANDLE handle = OpenForAttributes(path, false, SHARED);
    if (handle == INVALID_HANDLE_VALUE) return "is not a regular file";
    DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_PIPE   ? "is a named pipe, not a regular file"
           : type == FILE_TYPE_CHAR ? "is a device, not a regular file"
                                    : "is not a regular file";
}

// ---------------------------------------------------------- directories

}  // namespace sys
