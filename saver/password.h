// The screen-saver password of Windows 95, 98 and Me, which those systems
// leave to the saver: with "Password protected" set, the full-screen show
// asks through password.cpl's check before it closes, and "/a HWND" changes
// the password through mpr.dll. NT systems ask themselves; there nothing
// here does anything. Both DLLs are loaded from the system directory when
// needed; where one or its function is missing the saver closes, or leaves
// the password, as where no password is set.
#pragma once

#include "platform/platform.h"

// Called as the full-screen show starts. On Windows 95, 98 and Me with
// ScreenSaveUsePassword set in HKCU\Control Panel\Desktop, loads the check
// and tells the system a saver runs, which keeps Ctrl+Alt+Del and the task
// switch from going round it. Returns 1 when the show is to ask before it
// closes, 0 when it closes on the first input as ever.
int StartPasswordCheck();

// Asks for the password in a dialog owned by `window` (the system's own,
// run modally). Returns 1 when the show may close: the password was right,
// or no check is in force; 0 when it was wrong or cancelled.
int PasswordAllowsClose(HWND window);

// Undoes StartPasswordCheck as the show ends. Safe to call when it did
// nothing.
void EndPasswordCheck();

// "/a HWND": lets the user change the password in the system's dialog
// owned by `parent`, on Windows 95, 98 and Me. Returns 1 when the dialog
// was run, 0 on NT or where mpr.dll or its function is missing.
int ChangePassword(HWND parent);

// The system DLL `name` (a bare file name of at most 15 bytes) loaded by its
// full path in the system directory; nullptr when it cannot be.
HMODULE LoadSystemLibrary(const char* name);
