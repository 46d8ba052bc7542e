// The simulated machine's state, shared by the host definitions of the
// Win32 subset. One instance per process; sim::Reset starts it afresh.
#pragma once

#include "tests/sim/sim.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {
namespace detail {

struct OpenFile {
    int fd = -1;
    bool created = false; // made by _lcreat: its writes count for short_write_at
};

struct Window {
    bool alive = false;
    bool is_dialog = false;
    WNDPROC window_proc = nullptr;
    DLGPROC dialog_proc = nullptr;
    HINSTANCE instance = nullptr;
    int run = -1;        // index into State::dialogs for a dialog
    int owner = 0;       // for a control: the dialog's window number
    int control_id = 0;  // for a control: its id
    RECT rect = {0, 0, 0, 0};
    std::string text;
};

struct RegisteredClass {
    WNDCLASSA record;
    std::string name;
    std::string menu_name;
};

struct State {
    Config config;
    std::string root; // host folder holding one folder per drive letter

    std::vector<OpenFile> files; // HFILE n is files[n - 1]
    std::vector<FileOpen> file_opens;
    std::vector<FileCreate> file_creates;
    std::set<int> finds;         // open FindFirstFileA handles
    int next_find = 1;
    int created_writes = 0;      // writes to created files, for short_write_at
    int windows_dir_calls = 0;

    std::vector<Window> windows; // HWND n is windows[n - 1]
    std::vector<RegisteredClass> classes;
    std::vector<MSG> queue;
    std::vector<std::string> created_class_names;
    HCURSOR cursor = nullptr;

    std::vector<MessageBoxCall> message_boxes;
    std::vector<DialogRun> dialogs;
    std::vector<ProfileWrite> profile_writes;
    std::vector<SystemParameterCall> system_parameters;
    std::vector<Launch> launches;
    std::vector<std::string> cursors;
    std::vector<std::string> disk_space_queries;
    std::vector<DWORD> dll_directory_flags;
    int load_library_calls = 0;
    int free_library_calls = 0;
    std::set<void*> local_blocks;
    std::set<std::FILE*> streams; // from OpenFileStream, not yet closed
    int get_message_calls = 0;

    std::vector<std::string> libraries_loaded;
    std::map<std::string, int> module_loads; // per system DLL, loads not yet freed
    std::vector<std::string> open_keys;      // HKEY n is open_keys[n - 1]; "" once closed
    std::vector<PasswordCall> password_calls;
};

// The machine: the default config until sim::Reset, drive folders made on
// first use.
State& state();

// Host path for a path as the installer names it: "X:\a\b" and "X:/a/b"
// map below the drive's folder, resolving each component case-insensitively
// against existing entries; anything else is a host path as it stands.
std::string MapPath(const char* path);

// Counts one write to a created file; true when this is the write that
// config.short_write_at makes short.
bool NextCreatedWriteIsShort();

// The system DLLs other than kernel32 (tests/sim/system_dlls.cpp): the
// module LoadLibraryA gives for a path, nullptr when there is none; the
// function it exports; and its release, false for a module not known.
HMODULE LoadSystemDll(const char* path);
FARPROC SystemDllFunction(HMODULE module, const char* name);
bool FreeSystemDll(HMODULE module);

}  // namespace detail
}  // namespace sim
