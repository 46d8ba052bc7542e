// What Windows asks of a screen saver, read from its command line. Windows
// and its Display settings write the same requests in several ways: "/s",
// "-s" and "/S" alike, a window number after a blank or a colon ("/p 1234",
// "/p:1234", "/c:1234"). Portable, so the table of forms is tested on the
// host.
#pragma once

#include <cstdint>

namespace slideshow {

enum SaverMode {
    MODE_SETTINGS,     // "/c", "/c:HWND", no argument or one not known
    MODE_FULL_SCREEN,  // "/s"
    MODE_PREVIEW,      // "/p HWND": draw inside that window
    MODE_PASSWORD,     // "/a HWND": Windows 95, 98 and Me ask to change the password
    MODE_NONE,         // "/p" without a usable window number: nothing to do
};

struct Command {
    SaverMode mode;
    uint32_t window;   // the window number that came with it, 0 when none
};

// Reads a whole command line as GetCommandLine gives it: the program's
// name, quoted or not, then the request. A window number is decimal and
// fits 32 bits, or it counts as none.
Command ParseCommandLine(const char* command_line);

}  // namespace slideshow
