// Files, directories and system queries of the simulated Windows: the
// _lopen family over POSIX descriptors, module and Windows directory names,
// short names, file status, free space and the one run-time look-up the
// installer makes.
#include "tests/sim/state.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using sim::detail::MapPath;
using sim::detail::OpenFile;
using sim::detail::state;

namespace {

// A handle is its slot's index plus one, so 0 and HFILE_ERROR are refused, and a negative fd marks
// a closed slot. The pointer leads into the table and must not be kept across AddHandle, which may
// refill or grow it.
sim::detail::OpenFile* Lookup(HFILE file) {
    auto& files = state().files;
    if (file < 1 || size_t(file) > files.size() || files[size_t(file) - 1].fd < 0) return nullptr;
    return &files[size_t(file) - 1];
}

HFILE AddHandle(int fd, bool created) {
    auto& files = state().files;
    // The lowest free slot is used first: with 1, 2 and 3 open, closing 2 makes the next open
    // return 2 again. A stale handle may therefore come to name another file.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].fd < 0) {
            files[i] = OpenFile{fd, created};
            return HFILE(i + 1);
        }
    }
    files.push_back(OpenFile{fd, created});
    return HFILE(files.size());
}

bool IsDirectory(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of `count` bytes unless this write is the one scripted short,
// which stores only half of them.
ssize_t WriteCounted(int fd, const char* data, size_t count, bool counted) {
    // The script is asked only for counted writes that are not empty, so other writes never reach
    // it. A short write of 10 bytes stores 5, and one of a single byte stores none.
    if (counted && count > 0 && sim::detail::NextCreatedWriteIsShort()) count /= 2;
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already stored are reported in preference to the error, so the caller sees a
            // short count. Only a failure before the first byte gives -1.
            return done ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

// Copies `text` into a caller's buffer the way the path queries do: the
// length on success, the size needed (terminator included) when it does
// not fit, the buffer then untouched.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
    // A result below `size` means success. A text of 10 characters needs 11 bytes: with size 10
    // the answer is 11 and nothing is written, with size 11 it is 10.
    if (!buffer || text.size() + 1 > size) return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// The 8.3 form of one component: upper-cased when it fits, else the first
// six valid characters of its name, "~1" and the first three of its
// extension.
std::string ShortComponent(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    auto valid = [](char c) {
        return c != ' ' && c != '.' && c != '+' && c != ',' && c != ';' && c != '=' &&
               c != '[' && c != ']';
    };
    // Only the last dot separates the extension, so an earlier one stays in the base and makes the
    // name unfit. "archive.tar.gz" loses that dot, is cut to six characters and becomes
    // "ARCHIV~1.GZ".
    bool fits = !base.empty() && base.size() <= 8 && ext.size() <= 3;
    for (char c : base) fits = fits && valid(c);
    for (char c : ext) fits = fits && valid(c);
    std::string b, e;
    for (char c : base)
        if (valid(c)) b += Upper(c);
    for (char c : ext)
        if (valid(c)) e += Upper(c);
    if (!fits) {
        if (b.size() > 6) b.resize(6);
        b += "~1";
    }
    if (e.size() > 3) e.resize(3);
    return e.empty() ? b : b + "." + e;
}

}  // namespace

HFILE _lopen(LPCSTR path, int mode) {
    // Recorded before anything can fail, so attempts on missing files and null paths are listed
    // too.
    state().file_opens.push_back(sim::FileOpen{path ? path : "", mode});
    std::string host = MapPath(path);
    // Directories are refused here because POSIX would open one for reading and hand back a
    // descriptor.
    if (host.empty() || IsDirectory(host)) return HFILE_ERROR;
    // The low two bits of the mode hold the access and the sharing bits above them have no effect.
    // Mode 0x42, for example, leaves 2 and opens for reading and writing.
    int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
    int fd = ::open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return HFILE_ERROR;
    return AddHandle(fd, false);
}

HFILE _lcreat(LPCSTR path, int attribute) {
    state().file_creates.push_back(sim::FileCreate{path ? path : "", attribute});
    std::string host = MapPath(path);
    if (host.empty() || IsDirectory(host)) return HFILE_ERROR;
    // An existing file is emptied, and the handle can read back what it wrote. `attribute` is only
    // recorded above and does not change the file's permissions.
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return HFILE_ERROR;
    return AddHandle(fd, true);
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    OpenFile* f = Lookup(file);
    if (!f) return UINT(HFILE_ERROR);
    UINT done = 0;
    // Reads on until `count` is reached, so a smaller result means the end of the file or an error
    // after some bytes had arrived. An error before the first byte gives HFILE_ERROR as an
    // unsigned value.
    while (done < count) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done ? done : UINT(HFILE_ERROR);
        }
        if (n == 0) break;
        done += UINT(n);
    }
    return done;
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    OpenFile* f = Lookup(file);
    if (!f) return UINT(HFILE_ERROR);
    ssize_t n = WriteCounted(f->fd, buffer, count, f->created);
    return n < 0 ? UINT(HFILE_ERROR) : UINT(n);
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    OpenFile* f = Lookup(file);
    if (!f) return HFILE_ERROR;
    int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR
               : origin == FILE_END   ? SEEK_END : -1;
    if (whence < 0) return HFILE_ERROR;
    off_t pos = ::lseek(f->fd, off_t(offset), whence);
    // The result is a signed 32-bit LONG, so a position past 0x7fffffff cannot be returned and
    // counts as a failure.
    if (pos < 0 || pos > 0x7fffffff) return HFILE_ERROR;
    return LONG(pos);
}

HFILE _lclose(HFILE file) {
    OpenFile* f = Lookup(file);
    if (!f) return HFILE_ERROR;
    ::close(f->fd);
    // Marks the slot free but leaves it in place, so the other handles keep their numbers. Closing
    // the same handle again fails until the slot is reused.
    f->fd = -1;
    return 0;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    sim::detail::State& s = state();
    // A null module stands for the program itself. Size 0 has to be turned away here, as `size -
    // 1` below would wrap around.
    if (s.config.module_path_fails || (module && module != sim::instance()) || size == 0) return 0;
    const std::string& path = s.config.module_path;
    // Like the real call: a path that does not fit is cut and terminated,
    // and the result is then the buffer size.
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return DWORD(path.size());
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    sim::detail::State& s = state();
    // Counted before the check, so a setting of 2 lets the first call succeed and fails the second
    // and all later ones. A setting of 0 turns this off.
    ++s.windows_dir_calls;
    if (s.config.windows_dir_fails ||
        (s.config.windows_dir_fails_from_call > 0 &&
         s.windows_dir_calls >= s.config.windows_dir_fails_from_call))
        return 0;
    return CopyOut(s.config.windows_dir, buffer, size);
}

DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size) {
    if (state().config.short_path_fails || !long_path) return 0;
    std::string host = MapPath(long_path);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return 0;
    std::string text(long_path);
    std::string out;
    size_t start = 0;
    if (text.size() >= 3 && text[1] == ':') {
        out = std::string(1, Upper(text[0])) + ":\\";
        start = 3;
    }
    // Components take the case they have on disk before shortening, as the
    // file system keeps one short name per entry whatever the caller typed.
    std::string so_far = out;
    // Two paths grow side by side: `so_far` keeps the names as typed, which MapPath needs to find
    // each entry, and `out` collects the short forms. "c:\program files" ends as "C:\PROGRA~1".
    // Doubled or trailing separators give empty parts, which are dropped.
    size_t i = start;
    while (i <= text.size()) {
        size_t end = text.find_first_of("\\/", i);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(i, end - i);
        if (!part.empty()) {
            if (!so_far.empty() && so_far.back() != '\\') so_far += '\\';
            so_far += part;
            std::string resolved = MapPath(so_far.c_str());
            std::string on_disk = resolved.substr(resolved.rfind('/') + 1);
            if (!out.empty() && out.back() != '\\') out += '\\';
            // Dot components are copied as they are, since ShortComponent would find an empty base
            // in them and turn them into "~1".
            out += part == "." || part == ".." ? part : ShortComponent(on_disk);
        }
        i = end + 1;
    }
    return CopyOut(out, short_path, size);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    std::string host = MapPath(path);
    return !host.empty() && ::mkdir(host.c_str(), 0755) == 0;
}

HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data) {
    std::string host = MapPath(path);
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return INVALID_HANDLE_VALUE;
    if (data) {
        std::memset(data, 0, sizeof *data);
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0x80;
        // The size is split into two 32-bit halves: 5 GiB, or 0x140000000, gives a low half of
        // 0x40000000 and a high half of 1.
        data->nFileSizeLow = DWORD(st.st_size);
        data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        std::string name = host.substr(host.rfind('/') + 1);
        std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
    }
    sim::detail::State& s = state();
    // The handle is just this number plus 0x1000. It stays in `finds` until FindClose takes it
    // out, so a second close of the same handle returns FALSE.
    int id = s.next_find++;
    s.finds.insert(id);
    return reinterpret_cast<HANDLE>(uintptr_t(0x1000 + id));
}

BOOL FindClose(HANDLE find) {
    int id = int(reinterpret_cast<uintptr_t>(find)) - 0x1000;
    return state().finds.erase(id) ? TRUE : FALSE;
}

namespace {

// Only a token to compare against; nothing here reads through it.
const HMODULE KERNEL32 = reinterpret_cast<HMODULE>(uintptr_t(0x7c800000));

BOOL SimGetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER available, PULARGE_INTEGER total,
                            PULARGE_INTEGER total_free) {
    sim::detail::State& s = state();
    s.disk_space_queries.push_back(root ? root : "");
    if (s.config.ex_query_fails) return FALSE;
    if (available) available->QuadPart = s.config.free_bytes;
    if (total) total->QuadPart = s.config.free_bytes * 2;
    if (total_free) total_free->QuadPart = s.config.free_bytes;
    return TRUE;
}

BOOL SimSetDefaultDllDirectories(DWORD flags) {
    state().dll_directory_flags.push_back(flags);
    return TRUE;
}

bool NamesKernel32(const char* name) {
    const char* a = name;
    const char* b = "KERNEL32";
    for (; *b; ++a, ++b)
        if (Upper(*a) != *b) return false;
    // The tests run left to right and stop at the first mismatch, so nothing past the terminator
    // is read. "kernel32" and "Kernel32.DLL" match, while a name with a directory in front does
    // not.
    return *a == 0 || (Upper(a[0]) == '.' && Upper(a[1]) == 'D' && Upper(a[2]) == 'L' &&
                       Upper(a[3]) == 'L' && a[4] == 0);
}

}  // namespace

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                       LPDWORD free_clusters, LPDWORD total_clusters) {
    sim::detail::State& s = state();
    s.disk_space_queries.push_back(root ? root : "");
    const sim::Config& c = s.config;
    if (c.classic_query_fails) return FALSE;
    // Widened before multiplying so that the product cannot overflow 32 bits. With 32 sectors of
    // 512 bytes, 1 GiB free makes 65536 clusters; a zero cluster size gives none instead of
    // dividing by zero.
    uint64_t cluster = uint64_t(c.sectors_per_cluster) * c.bytes_per_sector;
    uint64_t clusters = cluster ? c.free_bytes / cluster : 0;
    // The count must fit a DWORD, so it is capped: 32 TiB in 4 KiB clusters would be 2^33.
    if (clusters > 0xffffffffu) clusters = 0xffffffffu;
    if (sectors_per_cluster) *sectors_per_cluster = c.sectors_per_cluster;
    if (bytes_per_sector) *bytes_per_sector = c.bytes_per_sector;
    if (free_clusters) *free_clusters = DWORD(clusters);
    if (total_clusters) *total_clusters = DWORD(clusters);
    return TRUE;
}

HMODULE LoadLibraryA(LPCSTR name) {
    sim::detail::State& s = state();
    ++s.load_library_calls;
    if (name) s.libraries_loaded.push_back(name);
    // Other names are left to LoadSystemDll, so kernel32_load_fails affects kernel32 alone.
    // GetModuleHandleA ignores that setting and adds to no count.
    if (name && !NamesKernel32(name)) return sim::detail::LoadSystemDll(name);
    if (s.config.kernel32_load_fails || !name) return nullptr;
    return KERNEL32;
}

// Kernel32 is always loaded; asking for it loads nothing.
HMODULE GetModuleHandleA(LPCSTR name) {
    return name && NamesKernel32(name) ? KERNEL32 : nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!name) return nullptr;
    if (module != KERNEL32) return sim::detail::SystemDllFunction(module, name);
    const sim::Config& c = state().config;
    // Through void (*)(): the generic function pointer type casts are meant for.
    if (std::strcmp(name, "GetDiskFreeSpaceExA") == 0 && !c.ex_query_missing)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SimGetDiskFreeSpaceExA));
    // A missing function gives a null pointer here, which differs from one that is found and then
    // fails when called, as ex_query_fails arranges for the disk query.
    if (std::strcmp(name, "SetDefaultDllDirectories") == 0 && !c.dll_directories_missing)
        return reinterpret_cast<FARPROC>(
            reinterpret_cast<void (*)()>(&SimSetDefaultDllDirectories));
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    ++state().free_library_calls;
    // Freeing kernel32 succeeds without unloading anything, and the call is counted whatever the
    // result.
    return module == KERNEL32 || sim::detail::FreeSystemDll(module);
}

// Streams opened for writing go through a cookie so their writes count
// towards config.short_write_at like _lwrite on a created file. They are
// unbuffered, so each fwrite is one counted write.
namespace {

struct StreamCookie {
    int fd;
    bool created; // opened with "w" or "a": its writes are counted
    std::FILE* stream;
};

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
    return ::read(static_cast<StreamCookie*>(cookie)->fd, buffer, size);
}

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    ssize_t n = WriteCounted(static_cast<StreamCookie*>(cookie)->fd, buffer, size,
                             static_cast<StreamCookie*>(cookie)->created);
    // The write function of fopencookie must report an error as 0, not as a negative number. A
    // short count passes through, and stdio then reports the short write.
    return n < 0 ? 0 : n;
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
    off_t pos = ::lseek(static_cast<StreamCookie*>(cookie)->fd, off_t(*offset), whence);
    if (pos < 0) return -1;
    *offset = pos;
    return 0;
}

int CookieClose(void* cookie) {
    auto* c = static_cast<StreamCookie*>(cookie);
    int r = ::close(c->fd);
    // The stream is taken out of the tracked set before the cookie goes, because the cookie holds
    // the pointer to it. fclose leads here, and this is where descriptor and cookie are released.
    state().streams.erase(c->stream);
    delete c;
    return r;
}

}  // namespace

std::FILE* OpenFileStream(const char* path, const char* mode) {
    std::string host = MapPath(path);
    if (host.empty() || !mode) return nullptr;
    // "r+" writes without creating, so its writes are not counted, in line with handles from
    // _lopen. "w+" and "a" do count.
    bool creates = std::strchr(mode, 'w') || std::strchr(mode, 'a');
    bool writes = creates || std::strchr(mode, '+');
    if (IsDirectory(host)) return nullptr;
    int flags = std::strchr(mode, '+') ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (std::strchr(mode, 'w')) flags |= O_CREAT | O_TRUNC;
    if (std::strchr(mode, 'a')) flags |= O_CREAT | O_APPEND;
    int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    cookie_io_functions_t io = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    auto* cookie = new StreamCookie{fd, creates, nullptr};
    std::FILE* f = fopencookie(cookie, mode, io);
    if (!f) {
        // With no stream, CookieClose will not run, so cookie and descriptor are released by hand.
        delete cookie;
        ::close(fd);
        return nullptr;
    }
    cookie->stream = f;
    // Tracked so that a process ended by ExitProcess leaves nothing open.
    state().streams.insert(f);
    // Unbuffered writes: one fwrite is one counted write.
    if (writes) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}
