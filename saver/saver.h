// The slideshow saver's Win32 side: what its pieces share. The settings are
// one process-wide record, read once at start; see docs/SLIDESHOW.md for
// where they come from.
#pragma once

#include <windows.h>

#include "saver/settings.h"

// The largest picture file read; a larger one is passed over.
const DWORD PICTURE_SIZE_LIMIT = 64u << 20;
// The largest data file read; a larger one counts as damaged.
const DWORD DATA_FILE_SIZE_LIMIT = 1u << 20;

// The settings in force: the data file's, then the user's choices over them.
extern slideshow::Settings settings;
// The data directory with its final backslash, where the pictures are.
extern char data_directory[MAX_PATH];
// The saver's base name as the installer spelt it when that could be found.
extern char base_name[MAX_PATH];

// Finds the data directory and fills `settings`: the defaults, the data
// file's lines, the user's choices. Nothing missing or damaged stops it.
void LoadSettings();

// Keeps the user's choices of seconds, order, fit, transition, motion,
// monitors, clock, and the music's volume and mute under
// HKCU\Software\Quilmont\Vorelta\<base>. Returns 1 when they were written.
int SaveUserChoices();

// The whole file at `path` in movable memory, when it has 1 to `limit`
// bytes and reads whole; nullptr otherwise. The caller frees it.
HGLOBAL ReadWholeFile(const char* path, DWORD limit, DWORD* size);

// The settings dialog of "/c" and of no argument, owned by `owner`.
void ShowSettingsDialog(HINSTANCE instance, HWND owner);
