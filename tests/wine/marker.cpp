// Stands in for a screen saver in the Wine tests: it leaves C:\marker.txt
// holding the command line it was started with, so the runner can tell that
// the installer really launched it and how, then exits at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char* command_line = GetCommandLineA();
    HANDLE file = CreateFileA("C:\\marker.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, command_line, DWORD(lstrlenA(command_line)), &written, nullptr);
    CloseHandle(file);
    return 0;
}
