#include "saver/command_line.h"

namespace slideshow {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Past the program's own name, quoted or not, and the blanks after it.
const char* SkipProgramName(const char* p) {
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && !IsBlank(*p)) ++p;
    }
    while (IsBlank(*p)) ++p;
    return p;
}

// The window number after the option letter: blanks or one colon first.
// 0 when there is none, it is not decimal, or it does not fit 32 bits.
uint32_t ParseWindow(const char* p) {
    while (IsBlank(*p)) ++p;
    if (*p == ':') ++p;
    while (IsBlank(*p)) ++p;
    uint64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        value = value * 10 + uint64_t(*p - '0');
        if (value > 0xFFFFFFFFu) return 0;
    }
    if (digits == 0 || !(*p == '\0' || IsBlank(*p))) return 0;
    return uint32_t(value);
}

}  // namespace

Command ParseCommandLine(const char* command_line) {
    Command command = {MODE_SETTINGS, 0};
    const char* p = SkipProgramName(command_line);
    if (*p != '/' && *p != '-') return command;
    char option = p[1];
    if (option == '\0') return command;
    if (option >= 'A' && option <= 'Z') option = char(option - 'A' + 'a');
    // The letter alone: "/screen" is not "/s".
    if (!(p[2] == '\0' || p[2] == ':' || IsBlank(p[2]))) return command;
    command.window = ParseWindow(p + 2);
    switch (option) {
    case 's':
        command.mode = MODE_FULL_SCREEN;
        command.window = 0;
        break;
    case 'p':
        command.mode = command.window != 0 ? MODE_PREVIEW : MODE_NONE;
        break;
    case 'a':
        command.mode = MODE_PASSWORD;
        break;
    default:
        break;
    }
    return command;
}

}  // namespace slideshow
