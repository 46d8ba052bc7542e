// The installer shell: the entry, the hidden main window whose creation runs
// the installation, the checks before it, and the two dialogs.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// The installer's process-wide values (install_size_total lives with the
// package readers).
extern HINSTANCE app_instance;        // this module, for resources and its path
extern char saver_title[33];          // package title, trimmed before it is shown
extern char saver_file_name[MAX_PATH]; // "<BASE>.SCR"; empty without a module name

// The entry, called by the start-up code; returns the exit status, 0.
int InstallerMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

// Runs the whole installation in WM_CREATE and fails the creation (-1).
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Checks before anything is written; 1: go on, 0: stop.
int CheckExistingSaver(HINSTANCE instance);
int CheckDiskSpace();

// Free kilobytes on the drive of `windows_dir`, 0xFFFFFFFF when unknown.
uint32_t QueryFreeKilobytes(const char* windows_dir);

// Decimal with a comma between groups of three digits; out holds >= 14 bytes.
char* FormatThousands(uint32_t value, char* out);

// Dialog 103: shows progress, places every entry and registers the saver.
INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Puts the data directory, <WinDir>\QUILMONT\VORELTA\<base>, into target_path, creating each
// level, and leaves the module path in module_path for the caller's <base>.
// Both buffers hold MAX_PATH. Returns 1, or 0 when the Windows directory or
// the module path cannot be read, the base name is empty or the path does
// not fit; the levels that do fit have then been made.
int BuildDataDirectory(HWND dialog, char* target_path, char* module_path);

// Decodes one compressed entry of the running installer (`instance` names
// it for GetModuleFileNameA) at `offset` into a new file of exactly
// unpacked_size bytes at `target`, replacing one that exists; unpacked_size
// 0, or 2^31 and above, gives an empty file. Returns 1 when the entry was
// decoded; 0, with nothing created, when the installer's path cannot be
// had (or fills the 260-character buffer), its file cannot be opened or set
// to `offset`, or the target cannot be created. A chunk of output that
// cannot be written ends the process through FatalExit.
int ExtractEntry(HINSTANCE instance, int32_t offset, uint32_t unpacked_size, uint32_t stored_size,
                 const char* target);

// Ends the process at once with status 0; shows and records nothing.
[[noreturn]] void FatalExit(const char* message);

// Dialog 104: the ordering information.
INT_PTR CALLBACK OrderDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
