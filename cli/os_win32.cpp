// Windows side of the tool's operating-system services. Every string the
// tool holds is UTF-8: the arguments are read wide and converted once, and
// every path is converted back to UTF-16 for the wide functions, so no
// name goes through the ANSI code page, which cannot hold most of them.
// Writing goes through functions that can open a link itself rather than
// what it points to, and hold a directory open so that nobody can rename
// or remove it (and put a link in its place) meanwhile.
#include "cli/os.h"
#include "cli/wide.h"

#include <windows.h>
#include <ntsecapi.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

// The runtime's own terminate handler names the exception that ended the
// run, through a demangler of some 37 KB in every program. main catches
// what the tool throws and the threads throw nothing out; an exception that
// still escapes ends the run as abort does.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The runtime's throwers of the containers' errors build std::length_error
// and std::out_of_range, whose messages live in the old copy-on-write
// string: that string's whole instantiation, the standard string's and
// their unwind tables come along (70 KB), and --gc-sections cannot drop
// them on this target, where the unwind tables keep every function they
// describe. These end in the same messages from main: a length past any
// allocation as std::bad_alloc, out of memory as length_error was; the
// others, a caller's mistake, as an error whose text main reports.
namespace {

class ContainerError : public std::exception {
public:
    explicit ContainerError(const char* text) { std::snprintf(text_, sizeof text_, "%s", text); }
    ContainerError(const char* format, va_list args) {
        std::vsnprintf(text_, sizeof text_, format, args);
    }
    const char* what() const noexcept override { return text_; }

private:
    char text_[160];
};

}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char* text) { throw ContainerError(text); }
void __throw_out_of_range(const char* text) { throw ContainerError(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ContainerError error(format, args);
    va_end(args);
    throw error;
}
void __throw_invalid_argument(const char* text) { throw ContainerError(text); }
}  // namespace std

namespace cli {
namespace {

// The last error of a path that is not valid UTF-8 (or holds a NUL): no
// name on Windows is spelled by it. SystemErrorText says so in its words.
constexpr DWORD NOT_UTF8 = ERROR_NO_UNICODE_TRANSLATION;

}  // namespace

bool ToWide(const std::string& text, std::wstring* out) {
    out->clear();
    if (text.empty()) return true;
    if (text.size() > size_t(INT_MAX) || text.find('\0') != std::string::npos) {
        SetLastError(NOT_UTF8);
        return false;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                                nullptr, 0);
    if (n <= 0) {
        SetLastError(NOT_UTF8);
        return false;
    }
    out->resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &(*out)[0],
                        n);
    return true;
}

std::string Utf8(const wchar_t* text, size_t size) {
    if (size == 0 || size > size_t(INT_MAX)) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(size), &out[0], n, nullptr, nullptr);
    return out;
}

namespace {

// A path as the wide functions take it. One that is too long for the
// plain form (CreateDirectoryW's limit, MAX_PATH less room for an 8.3
// name, is the lowest) is made absolute and given the \\?\ prefix, which
// lifts the limit to 32767 characters; shorter ones are left to the
// system's own resolution.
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
// `link_itself`, sharing what `share` says.
HANDLE OpenForAttributes(const std::string& path, bool link_itself, DWORD share) {
    std::wstring wide;
    if (!SystemPath(path, &wide)) return INVALID_HANDLE_VALUE;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// The attributes of what is at `path`, INVALID_FILE_ATTRIBUTES with the
// last error set when there is nothing or it cannot be reached.
DWORD AttributesOf(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, &wide)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide.c_str());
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

// The program RunProgram waits for, and the job it runs in (nullptr when
// it could not be put in one), and the scratch directory's files, then
// the directory, for the same handler.
HANDLE running_process = nullptr;
HANDLE running_job = nullptr;
std::wstring scratch_paths[ScratchDirectory::NAMES + 1];
size_t scratch_files = 0;
bool scratch_used = false;

// The program is ended and waited for first: its files cannot be removed
// while it has them open, and it writes nothing more once they are gone.
void EndProgramAndScratch() {
    if (running_process) {
        if (running_job)
            TerminateJobObject(running_job, 1);
        else
            TerminateProcess(running_process, 1);
        WaitForSingleObject(running_process, 5000);
    }
    if (!scratch_used) return;
    for (size_t i = 0; i < scratch_files; ++i) DeleteFileW(scratch_paths[i].c_str());
    RemoveDirectoryW(scratch_paths[scratch_files].c_str());
}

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
    EndProgramAndScratch();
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

// The console `stream` writes to, or nullptr when it writes to anything
// else: a pipe, a file, NUL (which _isatty takes for a terminal). Standard
// output and standard error are looked at once: a list of a million lines
// asks a million times.
HANDLE ConsoleOf(std::FILE* stream) {
    int fd = _fileno(stream);
    auto look = [fd]() -> HANDLE {
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        DWORD mode;
        return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
    };
    if (fd != 1 && fd != 2) return fd < 0 ? nullptr : look();
    static HANDLE consoles[3];
    static bool looked[3];
    if (!looked[fd]) {
        consoles[fd] = look();
        looked[fd] = true;
    }
    return consoles[fd];
}

// Text for WriteConsoleW: UTF-16 with CRLF line ends, as the C library's
// text mode writes them; a byte that is no UTF-8 shows as U+FFFD.
std::wstring ConsoleText(const std::string& utf8) {
    std::string text;
    text.reserve(utf8.size() + 8);
    for (char c : utf8) {
        if (c == '\n') text += '\r';
        text += c;
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], wcslen(wide[i])));
        LocalFree(wide);
        return args;
    }
    // Only when the system has no memory to split it: the C library's
    // arguments, in the ANSI code page.
    for (int i = 0; i < argc; ++i) {
        int n = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
        std::wstring text(size_t(n > 0 ? n : 1), L'\0');
        if (n > 0) MultiByteToWideChar(CP_ACP, 0, argv[i], -1, &text[0], n);
        args.push_back(Utf8(text.c_str(), wcslen(text.c_str())));
    }
    return args;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    std::wstring wide_path, wide_mode;
    if (!SystemPath(path, &wide_path) || !ToWide(mode, &wide_mode)) {
        errno = EILSEQ;
        return nullptr;
    }
    return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

bool PutText(std::FILE* stream, const std::string& utf8) {
    if (utf8.empty()) return true;
    HANDLE console = ConsoleOf(stream);
    if (!console) return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    // What went through the stream before shows before this.
    if (std::fflush(stream) != 0) return false;
    std::wstring wide = ConsoleText(utf8);
    // In pieces: older consoles refuse a long write, and a piece never ends
    // in the middle of a surrogate pair.
    constexpr size_t PIECE = 8192;
    size_t done = 0;
    while (done < wide.size()) {
        size_t piece = std::min(PIECE, wide.size() - done);
        if (piece < wide.size() - done && IS_HIGH_SURROGATE(wide[done + piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, DWORD(piece), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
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

bool IsTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

// Consoles before Windows 10 refuse the mode and show escape sequences as
// text.
bool EnableLineEscapes(std::FILE* file) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode;
    if (!GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns(std::FILE* file) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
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

bool RandomBytes(unsigned char* out, size_t size) { return RtlGenRandom(out, ULONG(size)); }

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
    UnfinishedHeld held;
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
    UnfinishedHeld held;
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

namespace {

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

}  // namespace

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

// ------------------------------------------------------------- programs

bool ScratchDirectory::Make(const std::vector<std::string>& names, std::string* error) {
    Remove();
    std::wstring dir;
    if (names.size() > NAMES) {
        *error = "too many scratch files";
        return false;
    }
    if (!TemporaryDirectory(&dir, error)) return false;
    CatchInterrupts();
    UnfinishedHeld held;
    // The user's temporary directory is theirs alone, and what is made in
    // it inherits that.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring full = dir + FreshWideName();
        if (CreateDirectoryW(full.c_str(), nullptr)) {
            path_ = Utf8(full.data(), full.size());
            names_ = names;
            for (size_t i = 0; i < names.size(); ++i)
                if (!ToWide(File(names[i]), &scratch_paths[i])) scratch_paths[i].clear();
            scratch_paths[names.size()] = full;
            scratch_files = names.size();
            scratch_used = true;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = Utf8(dir.data(), dir.size()) + ": " + LastSystemErrorText();
    return false;
}

std::string ScratchDirectory::File(const std::string& name) const { return path_ + "\\" + name; }

void ScratchDirectory::Remove() {
    if (path_.empty()) return;
    UnfinishedHeld held;
    for (size_t i = 0; i < scratch_files; ++i)
        if (!scratch_paths[i].empty()) DeleteFileW(scratch_paths[i].c_str());
    RemoveDirectoryW(scratch_paths[scratch_files].c_str());
    scratch_used = false;
    path_.clear();
    names_.clear();
}

namespace {

// One argument as the C runtime's parser of a command line takes it back:
// quoted when it holds blanks or quotes, a quote escaped with a backslash,
// and backslashes doubled only where a quote follows them.
std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        out.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

// Vista's condition variables, when kernel32 has them.
struct ConditionCalls {
    void(WINAPI* initialize)(PCONDITION_VARIABLE) = nullptr;
    BOOL(WINAPI* sleep)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD) = nullptr;
    void(WINAPI* wake_one)(PCONDITION_VARIABLE) = nullptr;
    void(WINAPI* wake_all)(PCONDITION_VARIABLE) = nullptr;
};

template <typename Call>
void Find(HMODULE module, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const ConditionCalls& Conditions() {
    static const ConditionCalls calls = [] {
        ConditionCalls c;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (!kernel) return c;
        Find(kernel, "InitializeConditionVariable", &c.initialize);
        Find(kernel, "SleepConditionVariableCS", &c.sleep);
        Find(kernel, "WakeConditionVariable", &c.wake_one);
        Find(kernel, "WakeAllConditionVariable", &c.wake_all);
        if (!c.initialize || !c.sleep || !c.wake_one || !c.wake_all) c = ConditionCalls();
        return c;
    }();
    return calls;
}

unsigned __stdcall RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::FILE* output, ProgramRun* run,
               std::string* error) {
    run->missing = run->timed_out = false;
    std::wstring command;
    for (const std::string& arg : argv) {
        std::wstring wide;
        if (!ToWide(arg, &wide)) {
            *error = LastSystemErrorText();
            return -1;
        }
        command += (command.empty() ? L"" : L" ") + QuotedArgument(wide);
    }
    std::fflush(output);
    HANDLE self = GetCurrentProcess(), out = INVALID_HANDLE_VALUE;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(self, file, self, &out, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        *error = LastSystemErrorText();
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        return -1;
    }
    // A job that ends the program when its last handle closes, which is
    // when this run ends, however it ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits)) {
        CloseHandle(job);
        job = nullptr;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    CatchInterrupts();
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                                  nullptr, nullptr, &startup, &process);
    DWORD why = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    if (!started) {
        if (job) CloseHandle(job);
        run->missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
        SetLastError(why);
        *error = LastSystemErrorText();
        return -1;
    }
    // A run already in a job that takes no other (before Windows 8) ends
    // the program by its handle alone.
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    {
        UnfinishedHeld held;
        running_process = process.hProcess;
        running_job = job;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess,
                                       run->time_limit ? run->time_limit * 1000 : INFINITE);
    if (waited == WAIT_TIMEOUT) {
        if (job)
            TerminateJobObject(job, 1);
        else
            TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        run->timed_out = true;
    }
    {
        UnfinishedHeld held;
        running_process = nullptr;
        running_job = nullptr;
    }
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (job) CloseHandle(job);
    if (run->timed_out) {
        *error = "it ran past its time limit of " + std::to_string(run->time_limit) +
                 " seconds and was ended";
        return -1;
    }
    return int(status);
}

unsigned ProcessorCount() {
    if (!Conditions().initialize) return 1;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
}

struct Lock::State {
    CRITICAL_SECTION section;
};

Lock::Lock() : state_(new State) { InitializeCriticalSection(&state_->section); }

Lock::~Lock() {
    DeleteCriticalSection(&state_->section);
    delete state_;
}

void Lock::Take() { EnterCriticalSection(&state_->section); }
void Lock::Release() { LeaveCriticalSection(&state_->section); }

struct Signal::State {
    CONDITION_VARIABLE condition;
};

Signal::Signal() : state_(new State) {
    if (Conditions().initialize) Conditions().initialize(&state_->condition);
}

Signal::~Signal() { delete state_; }

void Signal::Wait(Lock& lock, int ms) {
    if (Conditions().sleep) {
        Conditions().sleep(&state_->condition, &lock.state_->section, DWORD(ms));
        return;
    }
    lock.Release();
    Sleep(DWORD(ms));
    lock.Take();
}

void Signal::NotifyOne() {
    if (Conditions().wake_one) Conditions().wake_one(&state_->condition);
}

void Signal::NotifyAll() {
    if (Conditions().wake_all) Conditions().wake_all(&state_->condition);
}

// _beginthreadex, not CreateThread: the threads use the C library.
bool Threads::Start(unsigned count, const std::function<void()>* work) {
    for (unsigned i = 0; i < count; ++i) {
        uintptr_t thread = _beginthreadex(nullptr, 0, RunWork,
                                          const_cast<std::function<void()>*>(work), 0, nullptr);
        if (thread == 0) return false;
        threads_.push_back(reinterpret_cast<void*>(thread));
    }
    return true;
}

void Threads::Join() {
    for (void* thread : threads_) {
        WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
        CloseHandle(static_cast<HANDLE>(thread));
    }
    threads_.clear();
}

}  // namespace cli
