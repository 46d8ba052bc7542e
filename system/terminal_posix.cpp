// POSIX side of terminal.h: text goes out as its UTF-8 bytes.
#include "system/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sys {

bool PutText(std::FILE* stream, const std::string& utf8) {
    return utf8.empty() || std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

// A terminal that says it is dumb, or says nothing of itself, may show
// "\033[K" as it stands.
bool EnableLineEscapes(std::FILE*) {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

int TerminalColumns(std::FILE* file) {
    struct winsize size;
    return ioctl(fileno(file), TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

}  // namespace sys
