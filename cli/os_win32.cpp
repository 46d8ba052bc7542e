// Windows side of the tool's operating-system services. Paths arrive in the
// ANSI code page, as the installer itself names its files; what is written
// goes through the wide functions, which can open a link itself rather
// than what it points to, and hold a directory open so that nobody can
// rename or remove it (and put a link in its place) meanwhile.
#include "cli/os.h"

#include <windows.h>
#include <ntsecapi.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &out[0], n);
    return out;
}

std::string SystemErrorText(DWORD code) {
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
    return n ? std::string(text, n) : "system error " + std::to_string(code);
}

std::string LastSystemErrorText() { return SystemErrorText(GetLastError()); }

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t Stored(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// `name` in the directory `directory`, as the user's path goes on.
std::string Below(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    char last = directory.back();
    return last == '\\' || last == '/' || last == ':' ? directory + name
                                                      : directory + "\\" + name;
}

bool IdOfHandle(HANDLE handle, FileId* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    *id = FileId{info.dwVolumeSerialNumber,
                 (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// Opens what is at `path` for its attributes only, the link itself when
// `link_itself`, sharing everything but its removal and renaming.
HANDLE OpenForAttributes(const std::wstring& path, bool link_itself, DWORD share) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

constexpr DWORD PINNED = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD SHARED = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

NodeKind KindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NodeKind::Link;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? NodeKind::Directory : NodeKind::File;
}

// ------------------------------------------------------------- signals

// The files a console event removes, kept under one lock with the handler:
// it runs on a thread of its own.
CRITICAL_SECTION unfinished_lock;
std::wstring unfinished[NewFile::SLOTS];

class UnfinishedHeld {
public:
    UnfinishedHeld() { EnterCriticalSection(&unfinished_lock); }
    ~UnfinishedHeld() { LeaveCriticalSection(&unfinished_lock); }
    UnfinishedHeld(const UnfinishedHeld&) = delete;
    UnfinishedHeld& operator=(const UnfinishedHeld&) = delete;
};

// Ctrl-C and Ctrl-Break end the run as SIGINT does, 130; closing the
// console, logging off and shutting down as SIGHUP, 129. The lock is never
// given back: the process ends holding it, with no stream flushed that the
// main thread might be writing.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    UINT status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
    EnterCriticalSection(&unfinished_lock);
    for (int i = 0; i < NewFile::SLOTS; ++i)
        if (NewFile::slot_used[i]) DeleteFileW(unfinished[i].c_str());
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

void CatchInterrupts() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    InitializeCriticalSection(&unfinished_lock);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace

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

bool MakeDirectory(const std::string& path, std::string* error) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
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

bool ArgumentsAreUtf8() { return false; }

std::string LastErrorText() { return std::strerror(errno); }

bool RandomBytes(unsigned char* out, size_t size) { return RtlGenRandom(out, ULONG(size)); }

bool IdentifyFile(const std::string& path, FileId* id) {
    HANDLE handle = OpenForAttributes(Wide(path), false, SHARED);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = IdOfHandle(handle, id);
    CloseHandle(handle);
    return ok;
}

bool IdentifyStream(std::FILE* stream, FileId* id) {
    return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), id);
}

// ---------------------------------------------------------- directories

void Directory::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

bool Directory::Open(const std::string& path, std::string* error) {
    // "C:" alone is the current directory of drive C.
    std::string opened = !path.empty() && path.back() == ':' ? path + "." : path;
    HANDLE handle = OpenForAttributes(Wide(opened), false, PINNED);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = LastSystemErrorText();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "not a directory";
        CloseHandle(handle);
        return false;
    }
    Close();
    handle_ = Stored(handle);
    path_ = path;
    return true;
}

bool Directory::OpenChild(const std::string& name, bool make, Directory* child, NodeKind* found,
                          std::string* error) const {
    std::string path = Below(path_, name);
    std::wstring wide = Wide(path);
    for (bool made = false;; made = true) {
        HANDLE handle = OpenForAttributes(wide, true, PINNED);
        if (handle != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!GetFileInformationByHandle(handle, &info)) {
                *found = NodeKind::Other;
                *error = LastSystemErrorText();
                CloseHandle(handle);
                return false;
            }
            *found = KindOfAttributes(info.dwFileAttributes);
            if (*found != NodeKind::Directory) {
                CloseHandle(handle);
                return false;
            }
            child->Close();
            child->handle_ = Stored(handle);
            child->path_ = path;
            return true;
        }
        DWORD open_error = GetLastError();
        if (open_error == ERROR_FILE_NOT_FOUND && make && !made) {
            if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            *found = NodeKind::Missing;
            *error = LastSystemErrorText();
            return false;
        }
        *found = KindOf(name);
        if (*found == NodeKind::Directory || (*found == NodeKind::Missing && make))
            *error = SystemErrorText(open_error);
        return false;
    }
}

NodeKind Directory::KindOf(const std::string& name) const {
    DWORD attributes = GetFileAttributesW(Wide(Below(path_, name)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? NodeKind::Missing
                                                                            : NodeKind::Other;
    }
    return KindOfAttributes(attributes);
}

bool Directory::IdOf(const std::string& name, FileId* id) const {
    HANDLE handle = OpenForAttributes(Wide(Below(path_, name)), true, SHARED);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = IdOfHandle(handle, id);
    CloseHandle(handle);
    return ok;
}

// ------------------------------------------------------------ new files

// CREATE_NEW takes nothing that is there, a link included. Removal is
// shared, so that a console event can remove the file while it is written.
bool NewFile::CreateAs(const Directory& dir, const std::string& name, bool* taken,
                       std::string* error) {
    CatchInterrupts();
    UnfinishedHeld held;
    int slot = FreeSlot(error);
    if (slot < 0) return false;
    std::wstring wide = Wide(Below(dir.path_, name));
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        *taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        *error = SystemErrorText(code);
        return false;
    }
    int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    std::FILE* stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!stream) {
        *error = LastErrorText();
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        DeleteFileW(wide.c_str());
        return false;
    }
    unfinished[slot] = wide;
    Adopt(dir, stream, name, slot);
    return true;
}

bool NewFile::MoveInto(const std::string& name, bool replace, bool* taken, std::string* error) {
    UnfinishedHeld held;
    std::wstring to = Wide(Below(dir_->path_, name));
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is
    // taken, in one step; with it, a link there is replaced, not followed.
    if (!MoveFileExW(unfinished[slot_].c_str(), to.c_str(),
                     replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        DWORD code = GetLastError();
        *taken = !replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
        *error = SystemErrorText(code);
        return false;
    }
    Forget();
    return true;
}

void NewFile::Remove() {
    UnfinishedHeld held;
    DeleteFileW(unfinished[slot_].c_str());
    Forget();
}

// --------------------------------------------------------------- locks

// An open handle that shares only removal: another run's open for reading
// fails, and the renaming over it that this run does still works once the
// handle is closed.
bool ReplaceLock::Take(const Directory& dir, const std::string& name) {
    Release();
    if (dir.KindOf(name) != NodeKind::File) return true;
    HANDLE handle = CreateFileW(Wide(Below(dir.path_, name)).c_str(), GENERIC_READ,
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
    handle_ = Stored(handle);
    return true;
}

void ReplaceLock::ReleaseBeforeReplacing() { Release(); }

void ReplaceLock::Release() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

// ------------------------------------------------------ temporary files

// Made under a fresh name, exclusively, and removed by the system when its
// last handle closes: when the process ends, too, however it ends.
std::FILE* TemporaryFile(std::string* error) {
    wchar_t dir[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    if (length == 0 || length > MAX_PATH) {
        *error = "no directory for temporary files: " + LastSystemErrorText();
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring path = std::wstring(dir, length) + Wide(FreshName());
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            *error = LastSystemErrorText();
            return nullptr;
        }
        int fd = _open_osfhandle(Stored(handle), _O_RDWR | _O_BINARY);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "w+b");
        if (!file) {
            *error = LastErrorText();
            if (fd >= 0) _close(fd);
            else CloseHandle(handle);
        }
        return file;
    }
    *error = "every fresh name tried was taken";
    return nullptr;
}

}  // namespace cli
