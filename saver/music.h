// The slideshow's music, played looped through MCI while the full-screen
// show runs. winmm.dll is loaded from the system directory at run time, so
// a system without it runs the show in silence; so does one with no sound
// device or none that plays the file. Nothing here shows a message.
#pragma once

#include <windows.h>

// Opens settings.music of the data directory and plays it from the start,
// MCI telling `window` with MM_MCINOTIFY when it ends; the volume is the
// user's. Does nothing when there is no music, it is muted, its volume is 0,
// or any step fails.
void StartMusic(HWND window);

// The MM_MCINOTIFY message's wParam: a play that ended at the end starts
// again from the start.
void MusicNotified(WPARAM flags);

// Closes the music and gives the system's volume back. Harmless without music.
void StopMusic();
