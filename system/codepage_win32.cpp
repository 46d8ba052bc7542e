// Windows side of the code-page converters: the system's own tables, the
// ones the installer's title is shown through. Without
// WC_NO_BEST_FIT_CHARS WideCharToMultiByte writes a look-alike for a
// character the page lacks ("O" for "Ω"), and even with it the default
// character, which only lpUsedDefaultChar tells from a real "?".
#include "system/codepage.h"

#include <windows.h>

namespace sys {

bool SystemDecodeBytes(unsigned page, uint32_t into[256]) {
    if (!IsValidCodePage(page)) return false;
    for (int b = 0; b < 256; ++b) {
        char byte = char(b);
        wchar_t wide[2];
        int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2);
        bool one = n == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF);
        into[b] = one ? uint32_t(wide[0]) : NO_CHARACTER;
    }
    return true;
}

bool SystemEncodeCharacters(unsigned page, const std::vector<uint32_t>& code_points,
                            std::vector<int>* into) {
    into->clear();
    if (!IsValidCodePage(page)) return false;
    for (uint32_t cp : code_points) {
        // No single-byte page holds a character past U+FFFF; its surrogate
        // pair is asked all the same, for the answer to come from the system.
        wchar_t wide[2];
        int n = 1;
        if (cp < 0x10000) {
            wide[0] = wchar_t(cp);
        } else {
            wide[0] = wchar_t(0xD800 + ((cp - 0x10000) >> 10));
            wide[1] = wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            n = 2;
        }
        char out[8];
        BOOL defaulted = FALSE;
        int written = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, n, out, sizeof out,
                                          nullptr, &defaulted);
        into->push_back(written == 1 && !defaulted ? uint8_t(out[0]) : -1);
    }
    return true;
}

}  // namespace sys
