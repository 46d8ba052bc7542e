// Windows side of arguments.h: the wide command line, split by the
// system's rules.
#include "system/arguments.h"
#include "system/wide.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace sys {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], wcslen(wide[i])));
        LocalFree(wide);
        return args;
    }
    // Only when the system has no memory to split it: the C library's
    // arguments, in the ANSI code page.
    for (int i = 0; i < argc; ++i) {
        int n = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
        std::wstring text(size_t(n > 0 ? n : 1), L'\0');
        if (n > 0) MultiByteToWideChar(CP_ACP, 0, argv[i], -1, &text[0], n);
        args.push_back(Utf8(text.c_str(), wcslen(text.c_str())));
    }
    return args;
}

}  // namespace sys
