// The one way into the operating system for everything that runs in the
// installer. The Win32 build gets the Windows API itself; the host build gets
// the same names declared in platform/host_api.h, which only the tests'
// simulated Windows (tests/sim/) defines.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/host_api.h"
#endif

#include <cstdio>

// Opens a buffered stream on a path as the installer names it ("C:\...").
// Same contract as fopen: nullptr on failure.
std::FILE* OpenFileStream(const char* path, const char* mode);
