// Small helpers the installer's procedures share. Each leaves its output a
// terminated text on every path, so a failed query never shows up as
// uninitialised bytes in a prompt or a path.
#pragma once

#include "platform/platform.h"

// The module file name of `module` in a MAX_PATH buffer. Returns 1, or 0
// with `out` empty when the call fails or the name was cut short.
int ReadModulePath(HMODULE module, char* out);

// The Windows directory in a buffer of `size` bytes. Returns 1, or 0 with
// `out` empty when the call fails or the directory does not fit.
int ReadWindowsDirectory(char* out, UINT size);

// Moves a dialog to the middle of the screen, halving each term on its own
// as the installer always has (375 wide on 1024 gives 325).
void CenterDialog(HWND dialog);
