// Stands in for the Display settings in the saver's Wine test: makes a
// window the size of its monitor picture, starts the saver with
// "/p <that window>", reports the child window the saver makes in it, then
// closes its window, as the Display settings does, and reports whether the
// saver ended with it.
//
//   preview_host.exe REPORT SAVER
//
// The report's lines: "CHILD left top right bottom OWNER" (screen
// coordinates; OWNER "saver" when the saver's process made it), then
// "ENDED" or "RUNNING"; "NOCHILD" when none came, "NOSTART" when the saver
// could not be started. Wine 8 shows no child window of another process
// (what it draws goes to no surface), so the test cannot look at the
// preview's pictures. Every wait is bounded; exit status 0 when the saver
// made a child and ended with the window.
#include <windows.h>

namespace {

const DWORD CHILD_WAIT_MS = 15000;
const DWORD END_WAIT_MS = 5000;

HANDLE report_file = INVALID_HANDLE_VALUE;

void Report(const char* line) {
    DWORD written = 0;
    WriteFile(report_file, line, DWORD(lstrlenA(line)), &written, nullptr);
    WriteFile(report_file, "\r\n", 2, &written, nullptr);
    FlushFileBuffers(report_file);
}

// Handles this thread's messages for `ms`, so that the host window lives
// while the saver works in it.
void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc != 3) return 2;
    const char* report_path = __argv[1];
    const char* saver = __argv[2];
    report_file = CreateFileA(report_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (report_file == INVALID_HANDLE_VALUE) return 2;

    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = HostProc;
    window_class.hInstance = instance;
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    window_class.lpszClassName = "PreviewHost";
    RegisterClassA(&window_class);
    // About the size of the monitor picture in the Display settings.
    // Its own painting must not cover the saver's child.
    HWND host = CreateWindowExA(0, "PreviewHost", "Preview host",
                                WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 152, 112,
                                nullptr, nullptr, instance, nullptr);
    if (!host) return 2;

    char command[MAX_PATH + 32];
    if (lstrlenA(saver) >= MAX_PATH) return 2;
    wsprintfA(command, "\"%s\" /p %lu", saver,
              static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(host)));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        Report("NOSTART");
        return 1;
    }
    CloseHandle(process.hThread);

    HWND child = nullptr;
    for (DWORD waited = 0; !child && waited < CHILD_WAIT_MS; waited += 100) {
        Pump(100);
        child = GetWindow(host, GW_CHILD);
    }
    int ok = 0;
    if (!child) {
        Report("NOCHILD");
    } else {
        // Time for the saver to settle in: its first slide, its timers.
        Pump(1500);
        RECT rect;
        GetWindowRect(child, &rect);
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        char line[96];
        wsprintfA(line, "CHILD %ld %ld %ld %ld %s", rect.left, rect.top, rect.right, rect.bottom,
                  owner == process.dwProcessId ? "saver" : "other");
        Report(line);
        DestroyWindow(host);
        DWORD start = GetTickCount();
        while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT &&
               GetTickCount() - start < END_WAIT_MS)
            Pump(50);
        ok = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        Report(ok ? "ENDED" : "RUNNING");
    }
    if (!ok) TerminateProcess(process.hProcess, 255);
    CloseHandle(process.hProcess);
    CloseHandle(report_file);
    return ok ? 0 : 1;
}
