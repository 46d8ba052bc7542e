// Stands in for a screen saver in the Wine tests: it leaves C:\marker.txt
// holding the command line it was started with, so the runner can tell that
// the installer really launched it and how, and on a second line the Windows
// version the system reports, then exits at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char text[1024];
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) version.dwMajorVersion = version.dwMinorVersion = 0;
    int length = wsprintfA(text, "%.900s\r\nWindows %lu.%lu build %lu\r\n", GetCommandLineA(),
                           version.dwMajorVersion, version.dwMinorVersion,
                           version.dwBuildNumber & 0xFFFF);
    HANDLE file = CreateFileA("C:\\marker.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text, DWORD(length), &written, nullptr);
    CloseHandle(file);
    return 0;
}
