// The Win32 side: the Windows API itself, plus the one helper callers use
// to open buffered streams on installer paths.
#include "platform/platform.h"

std::FILE* OpenFileStream(const char* path, const char* mode) { return std::fopen(path, mode); }
