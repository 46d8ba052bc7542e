// Windows side of terminal.h: a console is written in UTF-16.
#include "system/terminal.h"

#include <windows.h>

#include <io.h>

#include <algorithm>

namespace sys {
namespace {

// The console `stream` writes to, or nullptr when it writes to anything
// else: a pipe, a file, NUL (which _isatty takes for a terminal). Standard
// output and standard error are looked at once: a list of a million lines
// asks a million times.
HANDLE ConsoleOf(std::FILE* stream) {
    int fd = _fileno(stream);
    auto look = [fd]() -> HANDLE {
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        DWORD mode;
        return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
    };
    if (fd != 1 && fd != 2) return fd < 0 ? nullptr : look();
    static HANDLE consoles[3];
    static bool looked[3];
    if (!looked[fd]) {
        consoles[fd] = look();
        looked[fd] = true;
    }
    return consoles[fd];
}

// Text for WriteConsoleW: UTF-16 with CRLF line ends, as the C library's
// text mode writes them; a byte that is no UTF-8 shows as U+FFFD.
std::wstring ConsoleText(const std::string& utf8) {
    std::string text;
    text.reserve(utf8.size() + 8);
    for (char c : utf8) {
        if (c == '\n') text += '\r';
        text += c;
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

bool PutText(std::FILE* stream, const std::string& utf8) {
    if (utf8.empty()) return true;
    HANDLE console = ConsoleOf(stream);
    if (!console) return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    // What went through the stream before shows before this.
    if (std::fflush(stream) != 0) return false;
    std::wstring wide = ConsoleText(utf8);
    // In pieces: older consoles refuse a long write, and a piece never ends
    // in the middle of a surrogate pair.
    constexpr size_t PIECE = 8192;
    size_t done = 0;
    while (done < wide.size()) {
        size_t piece = std::min(PIECE, wide.size() - done);
        if (piece < wide.size() - done && IS_HIGH_SURROGATE(wide[done + piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, DWORD(piece), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

bool IsTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

// Consoles before Windows 10 refuse the mode and show escape sequences as
// text.
bool EnableLineEscapes(std::FILE* file) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode;
    if (!GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns(std::FILE* file) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace sys
