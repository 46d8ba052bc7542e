// Test controls of the simulated Windows behind the host build of
// platform/. Tests script the machine (paths, free space, failures, answers
// to prompts) and read back what the installer did (prompts shown, dialogs
// run, profile writes, launches, process exit).
#pragma once

#include "platform/host_api.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

// The module instance of the simulated process: the value a test passes to
// InstallerMain and the only one (besides none) GetModuleFileNameA knows.
inline HINSTANCE instance() { return reinterpret_cast<HINSTANCE>(uintptr_t(0x00400000)); }

// Thrown by ExitProcess so a test sees the end of the process.
struct ProcessExit {
    UINT status;
};

// Thrown by GetMessageA when the queue is empty: a real loop would wait for
// ever, which a test must see as a failure rather than a hang.
struct WouldBlock {};

struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type;
    bool has_owner;
    int answer;
};

struct DialogRun {
    int template_id;
    bool has_parent;
    LPARAM init;
    std::string window_text;              // last SetWindowTextA
    std::map<int, std::string> item_text; // last SetDlgItemTextA per control id
    std::vector<RECT> moves;              // MoveWindow calls, as x, y, w, h in left..bottom
    std::vector<BOOL> move_repaint;
    INT_PTR result;                       // value given to EndDialog
    bool ended;
    std::vector<BOOL> command_results;    // what the procedure returned per WM_COMMAND
    std::vector<WPARAM> commands;         // wParam of each WM_COMMAND, same order
    std::vector<UINT> messages;           // every message given to the procedure
};

struct ProfileWrite {
    std::string section, key, value, file;
};

struct SystemParameterCall {
    UINT action, uparam;
    bool pvparam_null;
    UINT flags;
};

struct Launch {
    std::string command;
    UINT show;
};

// A call of _lopen with its mode (access and share bits as given), or of
// _lcreat with its attribute; failed calls are recorded too.
struct FileOpen {
    std::string path;
    int mode;
};
struct FileCreate {
    std::string path;
    int attribute;
};

// A value of HKEY_CURRENT_USER as RegQueryValueExA gives it.
struct RegistryValue {
    DWORD type;
    std::string bytes;
};

// A call into the system's password DLLs: "VerifyScreenSavePwd" or
// "PwdChangePasswordA" (with the provider it names).
struct PasswordCall {
    std::string function;
    std::string provider;
    HWND window;
};

struct Config {
    std::string module_path = "C:\\Downloads\\Sample.exe"; // GetModuleFileNameA
    std::string windows_dir = "C:\\Windows";                // GetWindowsDirectoryA
    bool module_path_fails = false;
    bool windows_dir_fails = false;
    // GetWindowsDirectoryA fails from this call on (counted from 1); 0: never.
    int windows_dir_fails_from_call = 0;
    // Free space as the queries report it.
    uint64_t free_bytes = 100ull << 30;
    bool kernel32_load_fails = false;
    bool ex_query_missing = false; // GetProcAddress finds no GetDiskFreeSpaceExA
    bool dll_directories_missing = false; // nor SetDefaultDllDirectories
    bool ex_query_fails = false;
    bool classic_query_fails = false;
    DWORD sectors_per_cluster = 8, bytes_per_sector = 512; // free clusters derived
    bool local_alloc_fails = false;
    bool register_class_fails = false;
    bool create_window_fails = false; // fails before WM_CREATE is sent
    bool short_path_fails = false;    // GetShortPathNameA returns 0 always
    // Every MessageBoxA takes the next answer; when none is left, the
    // affirmative one of its buttons (IDOK or IDYES).
    std::deque<int> message_box_answers;
    // Commands posted to a dialog after its WM_INITDIALOG, per template id,
    // when it has not ended by itself (e.g. the OK of dialog 104). When none
    // is scripted, a dialog that waits gets WM_COMMAND IDOK.
    std::map<int, std::deque<WPARAM>> dialog_commands;
    RECT dialog_rect = {0, 0, 375, 150}; // GetWindowRect of every dialog
    int screen_width = 1024, screen_height = 768;
    // Fails the n-th _lwrite/fwrite to a file created by the installer
    // (counted from 1 over the run; 0: never) by writing fewer bytes.
    int short_write_at = 0;
    // The system a screen saver sees: Windows 95/98/Me (GetVersion's high
    // bit) or NT, its system directory, and the values of HKEY_CURRENT_USER
    // by "key\\name" ("Control Panel\\Desktop\\ScreenSaveUsePassword").
    bool windows_9x = false;
    std::string system_dir = "C:\\Windows\\System";
    std::map<std::string, RegistryValue> user_registry;
    // The DLLs LoadLibraryA finds besides kernel32, only by their full path
    // in system_dir, and the functions GetProcAddress does not find in them.
    std::set<std::string> system_dlls = {"PASSWORD.CPL", "MPR.DLL"};
    std::set<std::string> missing_functions;
    // What each VerifyScreenSavePwd returns, in turn; FALSE once none is left.
    std::deque<BOOL> password_answers;
};

// Starts a fresh machine: a new empty folder holds drive C:, the config is
// applied, every record is cleared, open handles are closed. The folder lives
// until the next Reset or the end of the process.
void Reset(const Config& config = Config());
Config& config();

// Host path of a Windows path ("C:\Windows\X" -> <root>/C/Windows/X).
// Components resolve case-insensitively against what exists, as on Windows.
std::string HostPath(const std::string& windows_path);
// Puts a file (its parents made) at a Windows path.
void PutFile(const std::string& windows_path, const std::string& bytes);
void MakeDirectory(const std::string& windows_path);
// Reads a file at a Windows path; false when it does not exist.
bool ReadFile(const std::string& windows_path, std::string* bytes);
// Every file below the drive root, as Windows paths with their contents.
std::map<std::string, std::string> AllFiles();
std::vector<std::string> AllDirectories();

const std::vector<MessageBoxCall>& message_boxes();
const std::vector<DialogRun>& dialogs();
const std::vector<ProfileWrite>& profile_writes();
const std::vector<SystemParameterCall>& system_parameters();
const std::vector<Launch>& launches();
const std::vector<std::string>& cursors(); // "arrow" / "wait", per SetCursor
const std::vector<DWORD>& dll_directory_flags(); // per SetDefaultDllDirectories
int free_library_calls();
int load_library_calls();         // every LoadLibraryA call, failed ones too
// Root paths handed to GetDiskFreeSpaceExA and GetDiskFreeSpaceA, in order.
const std::vector<std::string>& disk_space_queries();
const std::vector<FileOpen>& file_opens();     // every _lopen, in order
const std::vector<FileCreate>& file_creates(); // every _lcreat, in order
int open_file_handles();          // _lopen/_lcreat handles not yet closed
int open_find_handles();          // FindFirstFileA handles not yet closed
int open_streams();               // OpenFileStream streams not yet closed
int local_allocs_outstanding();
int get_message_calls();
const std::vector<std::string>& libraries_loaded(); // every LoadLibraryA name, in order
int modules_loaded();             // system DLLs loaded and not yet freed
int registry_keys_open();         // RegOpenKeyExA keys not yet closed
const std::vector<PasswordCall>& password_calls();
bool class_registered();
WNDCLASSA registered_class();
std::vector<std::string> window_class_names_created(); // per CreateWindowExA

}  // namespace sim
