// wide.h: UTF-8 to UTF-16 and back, through the system's converters.
// Every Windows program of the tool links this source: every path it
// opens is converted here.
#include "system/wide.h"
#include "system/win32.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <exception>

namespace sys {

bool ToWide(const std::string& text, std::wstring* out) {
    out->clear();
    if (text.empty()) return true;
    if (text.size() > size_t(INT_MAX) || text.find('\0') != std::string::npos) {
        SetLastError(NOT_UTF8);
        return false;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                                nullptr, 0);
    if (n <= 0) {
        SetLastError(NOT_UTF8);
        return false;
    }
    out->resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &(*out)[0],
                        n);
    return true;
}

std::string Utf8(const wchar_t* text, size_t size) {
    if (size == 0 || size > size_t(INT_MAX)) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(size), &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace sys
