// The simulated machine itself: its drive folders, path mapping, reset and
// the records tests read back.
#include "tests/sim/state.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace sim {
namespace detail {
namespace {

// Runs one simulated machine per process and maps its Windows drive paths onto a temporary host
// folder. The shared State lives in a function-local static reached through state(). A drive path
// goes through MapPath, which makes the root folder when first needed and matches each component
// against the disk; the file helpers then work on the resulting host path. Reset closes what the
// last run left open, deletes its tree and assigns a fresh State, so pointers to old record
// entries do not outlive it.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// FTW_DEPTH visits a folder's contents before the folder, which remove() needs to find empty.
// FTW_PHYS keeps the walk from following symbolic links out of the tree. An empty path means the
// root was never made.
void RemoveTree(const std::string& path) {
    if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// What a process that ended early (ExitProcess) still held goes with it.
void ReleaseProcess(State& s) {
    // The containers keep their stale entries afterwards, so this must run once per State: Reset
    // replaces the State soon after, and the destructor is its last use.
    for (OpenFile& f : s.files)
        if (f.fd >= 0) ::close(f.fd);
    for (void* block : s.local_blocks) std::free(block);
    // Looping over a copy keeps the iteration valid even if closing a stream changes s.streams.
    std::set<std::FILE*> streams = s.streams;
    for (std::FILE* stream : streams) std::fclose(stream);
}

struct Machine {
    State state;
    ~Machine() {
        ReleaseProcess(state);
        RemoveTree(state.root);
    }
};

// Built on the first call and destroyed at normal process exit, which is when the last temporary
// folder is deleted.
Machine& machine() {
    static Machine m;
    return m;
}

// The separator after the colon is required: "C:x" and "C:" fail here, so MapPath hands them back
// as host paths. The checks stop at the first mismatch and so do not read past the end of a short
// string.
bool IsDrivePath(const char* path) {
    return path && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool SameNoCase(const std::string& a, const char* b) {
    size_t n = a.size();
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The name of an existing entry of `dir` that matches `name` ignoring ASCII
// case; `name` itself when there is none (the path then names nothing yet).
std::string ResolveComponent(const std::string& dir, const std::string& name) {
    // An exact match wins and saves the folder scan. Among several entries that differ only in
    // case, the scan below takes the first that readdir returns.
    struct stat st;
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (struct dirent* e = ::readdir(d)) {
        if (SameNoCase(name, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Makes every prefix that ends before a slash, so the last component is left out: "/t/C/a.txt"
// makes "/t" and "/t/C". Folders that exist already just make mkdir fail, which is ignored.
void MakeParents(const std::string& host_path) {
    for (size_t i = 1; i < host_path.size(); ++i)
        if (host_path[i] == '/') ::mkdir(host_path.substr(0, i).c_str(), 0755);
}

// `relative` must not be empty and must begin with the drive letter; a bare "C" gives "C:\".
std::string WindowsPathOf(const std::string& relative) {
    // "C/Windows/X" -> "C:\Windows\X"
    std::string out(1, relative[0]);
    out += ":\\";
    if (relative.size() > 2) out += relative.substr(2);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

void Walk(const std::string& host, const std::string& relative,
          const std::function<void(const std::string&, const std::string&, bool)>& visit) {
    DIR* d = ::opendir(host.c_str());
    if (!d) return;
    // Names are gathered and the folder closed before any visit, so the recursion holds one
    // directory stream at a time and the visitor may touch the folder.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
        std::string h = host + "/" + name, r = relative + "/" + name;
        struct stat st;
        if (::lstat(h.c_str(), &st) != 0) continue;
        // Because lstat does not follow links, a link to a folder counts as a non-folder and is
        // not entered.
        bool dir = S_ISDIR(st.st_mode);
        visit(h, r, dir);
        if (dir) Walk(h, r, visit);
    }
}

}  // namespace

// The drive folders are made on first use, so a program that only ever
// names host paths (the tool) leaves no trace in the temporary folder.
void EnsureRoot(State& s) {
    if (!s.root.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-sim-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) std::abort();
    // Must be set before MakeDirectory below, which comes back here through MapPath; the non-empty
    // root ends that second call at once.
    s.root = buf.data();
    ::mkdir((s.root + "/C").c_str(), 0755);
    if (IsDrivePath(s.config.windows_dir.c_str())) MakeDirectory(s.config.windows_dir);
}

State& state() { return machine().state; }

std::string MapPath(const char* path) {
    if (!path) return std::string();
    if (!IsDrivePath(path)) return path;
    State& s = state();
    EnsureRoot(s);
    char drive = path[0];
    if (drive >= 'a' && drive <= 'z') drive = char(drive - 32);
    std::string host = s.root + "/" + drive;
    std::vector<std::string> parts;
    std::string part;
    // The terminator counts as a separator, so the last part is stored before the loop ends.
    // "c:\a\..\b.txt" pushes a, pops it at "..", and maps to <root>/C/b.txt.
    for (const char* p = path + 3;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (part == "..") {
                // A ".." with nothing left to pop is dropped, so the path cannot climb above its
                // drive folder.
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    // Resolution runs left to right because each lookup needs the real spelling of its parent.
    for (const std::string& name : parts) host += "/" + ResolveComponent(host, name);
    return host;
}

// Call this exactly once per write, since asking also counts. With short_write_at 3, only the
// third call returns true.
bool NextCreatedWriteIsShort() {
    State& s = state();
    ++s.created_writes;
    return s.config.short_write_at != 0 && s.created_writes == s.config.short_write_at;
}

}  // namespace detail

using detail::State;
using detail::state;

void Reset(const Config& config) {
    State& s = detail::machine().state;
    detail::ReleaseProcess(s);
    // The order matters: the tree goes while s.root still names it, and the config is set before
    // EnsureRoot, which reads windows_dir from it.
    detail::RemoveTree(s.root);
    s = State();
    s.config = config;
    detail::EnsureRoot(s);
}

Config& config() { return state().config; }

std::string HostPath(const std::string& windows_path) {
    return detail::MapPath(windows_path.c_str());
}

void PutFile(const std::string& windows_path, const std::string& bytes) {
    std::string host = HostPath(windows_path);
    detail::MakeParents(host);
    std::FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void MakeDirectory(const std::string& windows_path) {
    std::string host = HostPath(windows_path);
    // The added slash makes MakeParents create the last component too.
    detail::MakeParents(host + "/");
}

// On false, `bytes` is left as it was; it is cleared only once the file is open.
bool ReadFile(const std::string& windows_path, std::string* bytes) {
    std::string host = HostPath(windows_path);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
    std::fclose(f);
    return true;
}

std::map<std::string, std::string> AllFiles() {
    std::map<std::string, std::string> out;
    State& s = state();
    detail::EnsureRoot(s);
    detail::Walk(s.root, "", [&](const std::string&, const std::string& rel, bool dir) {
        // Walk hands over "/C/a.txt"; substr(1) drops the leading slash and the result becomes
        // "C:\a.txt".
        if (dir || rel.size() < 3) return;
        std::string path = detail::WindowsPathOf(rel.substr(1));
        ReadFile(path, &out[path]);
    });
    return out;
}

std::vector<std::string> AllDirectories() {
    std::vector<std::string> out;
    State& s = state();
    detail::EnsureRoot(s);
    detail::Walk(s.root, "", [&](const std::string&, const std::string& rel, bool dir) {
        // A size of 2 is a drive folder itself, such as "/C", and is left out. Sorting hides the
        // unspecified readdir order.
        if (dir && rel.size() > 2) out.push_back(detail::WindowsPathOf(rel.substr(1)));
    });
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<MessageBoxCall>& message_boxes() { return state().message_boxes; }
const std::vector<DialogRun>& dialogs() { return state().dialogs; }
const std::vector<ProfileWrite>& profile_writes() { return state().profile_writes; }
const std::vector<SystemParameterCall>& system_parameters() { return state().system_parameters; }
const std::vector<Launch>& launches() { return state().launches; }
const std::vector<std::string>& cursors() { return state().cursors; }
const std::vector<std::string>& disk_space_queries() { return state().disk_space_queries; }
const std::vector<DWORD>& dll_directory_flags() { return state().dll_directory_flags; }
int free_library_calls() { return state().free_library_calls; }
int load_library_calls() { return state().load_library_calls; }
int local_allocs_outstanding() { return int(state().local_blocks.size()); }
int get_message_calls() { return state().get_message_calls; }
int open_find_handles() { return int(state().finds.size()); }
int open_streams() { return int(state().streams.size()); }
const std::vector<FileOpen>& file_opens() { return state().file_opens; }
const std::vector<FileCreate>& file_creates() { return state().file_creates; }

// Handles are positions in `files`, so its size does not tell how many are open; entries with a
// negative fd are not counted.
int open_file_handles() {
    int n = 0;
    for (const detail::OpenFile& f : state().files)
        if (f.fd >= 0) ++n;
    return n;
}

bool class_registered() { return !state().classes.empty(); }

// Gives the latest registration. Its name pointers borrow strings held in State, so another
// RegisterClassA or a Reset can leave them dangling.
WNDCLASSA registered_class() {
    State& s = state();
    if (s.classes.empty()) return WNDCLASSA();
    // The texts live in the record's strings; the caller's may be gone.
    WNDCLASSA out = s.classes.back().record;
    out.lpszClassName = s.classes.back().name.c_str();
    if (!IS_INTRESOURCE(out.lpszMenuName)) out.lpszMenuName = s.classes.back().menu_name.c_str();
    return out;
}

std::vector<std::string> window_class_names_created() { return state().created_class_names; }

}  // namespace sim
