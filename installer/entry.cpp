#include "installer/installer.h"

namespace {

// The command line past the program's name, as WinMain is given it: the
// name may be quoted and hold spaces. Unsigned, so that bytes past 0x7F in
// the name are not taken for blanks.
LPSTR CommandTail() {
    unsigned char* p = reinterpret_cast<unsigned char*>(GetCommandLineA());
    bool quoted = false;
    while (*p > ' ' || (*p != '\0' && quoted)) {
        if (*p == '"') quoted = !quoted;
        ++p;
    }
    while (*p != '\0' && *p <= ' ') ++p;
    return reinterpret_cast<LPSTR>(p);
}

}  // namespace

// The process starts here, without the C runtime's start-up code, which was
// a fifth of the stub and did nothing the installer needs: msvcrt.dll sets
// up its heap and streams in its own DllMain, and the installer has no
// static constructors, atexit handlers or thread-local data (stub.ld fails
// the link when one appears). The show command is the one the runtime
// would have passed to WinMain.
extern "C" void WINAPI VoreltaEntry() {
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    ExitProcess(UINT(InstallerMain(GetModuleHandleA(NULL), NULL, CommandTail(), show)));
}
