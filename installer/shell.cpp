#include "installer/shell.h"

int ReadModulePath(HMODULE module, char* out) {
    // A name of MAX_PATH characters or more comes back cut short, and on
    // older systems without its terminator: treat it as no name.
    DWORD length = GetModuleFileNameA(module, out, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int ReadWindowsDirectory(char* out, UINT size) {
    // Too small a buffer makes the call return the size it needs and leave
    // the buffer as it was.
    UINT length = GetWindowsDirectoryA(out, size);
    if (length == 0 || length >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

void CenterDialog(HWND dialog) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(dialog, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    MoveWindow(dialog, x, y, width, height, FALSE);
}
