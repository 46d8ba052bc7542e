// Windows side of writing.h. Writing goes through functions that can open
// a link itself rather than what it points to, and hold a directory open
// so that nobody can rename or remove it (and put a link in its place)
// meanwhile.
#include "system/writing.h"
#include "system/interrupts.h"
#include "system/win32.h"
#include "system/wide.h"

#include <windows.h>
#include <ntsecapi.h>

#include <fcntl.h>
#include <io.h>

namespace sys {
namespace {

// The files a console event removes, filled and emptied holding the
// interrupts off.
std::wstring unfinished[NewFile::SLOTS];

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t Stored(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// `name` in the directory `directory`, as the user's path goes on.
std::string Below(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    char last = directory.back();
    return last == '\\' || last == '/' || last == ':' ? directory + name
                                                      : directory + "\\" + name;
}

}  // namespace

void RemoveUnfinished() {
    for (int i = 0; i < NewFile::SLOTS; ++i)
        if (NewFile::slot_used[i]) DeleteFileW(unfinished[i].c_str());
}

bool RandomBytes(unsigned char* out, size_t size) { return RtlGenRandom(out, ULONG(size)); }

void Directory::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

bool Directory::Open(const std::string& path, std::string* error) {
    // "C:" alone is the current directory of drive C.
    std::string opened = !path.empty() && path.back() == ':' ? path + "." : path;
    HANDLE handle = OpenForAttributes(opened, false, PINNED);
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
    std::wstring wide;
    if (!SystemPath(path, &wide)) {
        // No directory has that name; none can be made.
        *found = NodeKind::Missing;
        if (make) *error = LastSystemErrorText();
        return false;
    }
    for (bool made = false;; made = true) {
        HANDLE handle = OpenForAttributes(path, true, PINNED);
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

NodeKind Directory::KindOf(const std::string& name, std::string* error) const {
    // A name that is not valid UTF-8 is missing: no file can have it.
    DWORD attributes = AttributesOf(Below(path_, name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == NOT_UTF8)
            return NodeKind::Missing;
        if (error) *error = SystemErrorText(code);
        return NodeKind::Other;
    }
    return KindOfAttributes(attributes);
}

bool Directory::IdOf(const std::string& name, FileId* id) const {
    HANDLE handle = OpenForAttributes(Below(path_, name), true, SHARED);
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
    InterruptsHeld held;
    int slot = FreeSlot(error);
    if (slot < 0) return false;
    std::wstring wide;
    if (!SystemPath(Below(dir.path_, name), &wide)) {
        *error = LastSystemErrorText();
        return false;
    }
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
    InterruptsHeld held;
    std::wstring to;
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is
    // taken, in one step; with it, a link there is replaced, not followed.
    if (!SystemPath(Below(dir_->path_, name), &to) ||
        !MoveFileExW(unfinished[slot_].c_str(), to.c_str(),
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
    InterruptsHeld held;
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
    std::wstring wide;
    if (!SystemPath(Below(dir.path_, name), &wide)) return true;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

// The system's directory for temporary files, with its closing backslash.
bool TemporaryDirectory(std::wstring* dir, std::string* error) {
    wchar_t path[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) {
        *error = "no directory for temporary files: " + LastSystemErrorText();
        return false;
    }
    dir->assign(path, length);
    return true;
}

std::wstring FreshWideName() {
    std::wstring name;
    ToWide(FreshName(), &name); // letters and digits: it always converts
    return name;
}

// Made under a fresh name, exclusively, and removed by the system when its
// last handle closes: when the process ends, too, however it ends.
std::FILE* TemporaryFile(std::string* error) {
    std::wstring dir;
    if (!TemporaryDirectory(&dir, error)) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring path = dir + FreshWideName();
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

}  // namespace sys
