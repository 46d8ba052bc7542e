// Plays the user in the Wine tests: starts the installer, waits for each of
// its message boxes and dialogs, writes down what the window shows, asks the
// runner for a screenshot when told to, and answers as the script says.
//
//   driver.exe /report FILE [/shots DIR] [/timeout SECONDS] /run PROGRAM STEP...
//   driver.exe /report FILE [/shots DIR] [/timeout SECONDS] /any STEP...
//
// /run starts PROGRAM and watches only its windows, then reports its exit
// status; /any watches the dialogs of every other process (the saver that
// an installer started). "/any" among the steps of /run waits for PROGRAM
// to end and then goes on as /any. A STEP is an answer, optionally followed by
// "@NAME" for a screenshot of the window before it is answered:
//   OK, Cancel, Yes, No  press the button of that text
//   Enter, Esc           the key, through the window's dialog manager
//   Close                the caption's close box (SC_CLOSE)
//   wait                 a window without buttons (the progress dialog):
//                        record it and wait until it goes by itself
// A window without buttons that no "wait" step expects is passed over
// unrecorded: small packages show the progress dialog too briefly to catch.
//
// The report has one line per fact, text escaped so that each stays on one
// line (\r, \n, \t, \xHH):
//   WINDOW caption / STATIC text / ICON / BUTTON text / SHOT name /
//   PRESS step / GONE / EXIT status
// and on trouble: TIMEOUT what, STUCK caption, UNEXPECTED (a window after
// the last step, which is then closed), KILLED. Every wait is bounded; the
// exit status is 0 when the script ran as written, 1 otherwise.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

const DWORD POLL_MS = 10;
const DWORD SETTLE_MS = 250;    // lets a new window paint before its screenshot
const DWORD SHOT_WAIT_MS = 10000;
const int MAX_SEEN = 256;

HANDLE report_file = INVALID_HANDLE_VALUE;
char shots_dir[MAX_PATH];
DWORD timeout_ms = 20000;
DWORD watched_process = 0; // 0: any process but this one
HANDLE watched_handle = nullptr;
HWND seen[MAX_SEEN];
int seen_count = 0;
int failures = 0;

void WriteRaw(const char* text, int length) {
    DWORD written = 0;
    WriteFile(report_file, text, DWORD(length), &written, nullptr);
}

// One report line: a keyword and, escaped, its text.
void Report(const char* keyword, const char* text = nullptr) {
    char line[4096];
    int n = 0;
    for (const char* k = keyword; *k && n < 64; ++k) line[n++] = *k;
    if (text) {
        line[n++] = ' ';
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
             *p && n < int(sizeof line) - 8; ++p) {
            if (*p == '\r') { line[n++] = '\\'; line[n++] = 'r'; }
            else if (*p == '\n') { line[n++] = '\\'; line[n++] = 'n'; }
            else if (*p == '\t') { line[n++] = '\\'; line[n++] = 't'; }
            else if (*p < 0x20 || *p >= 0x7F) n += wsprintfA(line + n, "\\x%02X", *p);
            else line[n++] = char(*p);
        }
    }
    line[n++] = '\n';
    WriteRaw(line, n);
    FlushFileBuffers(report_file);
}

int WasSeen(HWND window) {
    int count = seen_count < MAX_SEEN ? seen_count : MAX_SEEN;
    for (int i = 0; i < count; ++i)
        if (seen[i] == window) return 1;
    return 0;
}

// Windows already handled are not taken again; the oldest are forgotten
// first, long after they are gone.
void Remember(HWND window) {
    seen[seen_count++ % MAX_SEEN] = window;
}

struct Search {
    HWND found;
};

BOOL CALLBACK FindNewWindow(HWND window, LPARAM param) {
    if (!IsWindowVisible(window) || WasSeen(window)) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (watched_process ? process != watched_process : process == GetCurrentProcessId())
        return TRUE;
    char class_name[64];
    GetClassNameA(window, class_name, sizeof class_name);
    // Message boxes and dialogs; in /any mode nothing else, so the desktop
    // and the system tray of the virtual desktop are never taken.
    if (!watched_process && lstrcmpA(class_name, "#32770") != 0) return TRUE;
    reinterpret_cast<Search*>(param)->found = window;
    return FALSE;
}

int WatchedProcessEnded() {
    return watched_handle && WaitForSingleObject(watched_handle, 0) == WAIT_OBJECT_0;
}

// The next window not handled yet, or nullptr when the time is up or the
// watched process has ended.
HWND WaitForWindow(DWORD limit_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        Search search = {nullptr};
        EnumWindows(FindNewWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (WatchedProcessEnded() || GetTickCount() - start > limit_ms) return nullptr;
        Sleep(POLL_MS);
    }
}

int WaitUntilGone(HWND window, DWORD limit_ms) {
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start > limit_ms) return 0;
        Sleep(POLL_MS);
    }
    return 1;
}

struct Controls {
    int buttons;
    int record; // report what is found, or only count the buttons
};

BOOL CALLBACK ListControl(HWND control, LPARAM param) {
    Controls* controls = reinterpret_cast<Controls*>(param);
    if (!IsWindowVisible(control)) return TRUE;
    char class_name[64], text[1024];
    GetClassNameA(control, class_name, sizeof class_name);
    // Text of another process's window comes from the system's copy, so a
    // busy installer does not block the driver.
    GetWindowTextA(control, text, sizeof text);
    if (lstrcmpiA(class_name, "Button") == 0) {
        ++controls->buttons;
        if (controls->record) Report("BUTTON", text);
    } else if (lstrcmpiA(class_name, "Static") == 0 && controls->record) {
        LONG style = GetWindowLongA(control, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON) Report("ICON");
        else if (text[0]) Report("STATIC", text);
    }
    return TRUE;
}

int CountButtons(HWND window) {
    Controls controls = {0, 0};
    EnumChildWindows(window, ListControl, reinterpret_cast<LPARAM>(&controls));
    return controls.buttons;
}

void RecordWindow(HWND window) {
    char caption[1024];
    GetWindowTextA(window, caption, sizeof caption);
    Report("WINDOW", caption);
    Controls controls = {0, 1};
    EnumChildWindows(window, ListControl, reinterpret_cast<LPARAM>(&controls));
}

// Asks the runner for a screenshot through a request file in the shots
// folder, which the runner deletes once the picture is taken. The request
// names the picture and gives the window's place on the screen.
void TakeScreenshot(HWND window, const char* name) {
    if (!shots_dir[0]) return;
    char path[MAX_PATH];
    wsprintfA(path, "%s\\request", shots_dir);
    char temp[MAX_PATH];
    wsprintfA(temp, "%s\\request.tmp", shots_dir);
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Report("TIMEOUT", "cannot write the screenshot request");
        ++failures;
        return;
    }
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    char request[256];
    int length = wsprintfA(request, "%s %ld %ld %ld %ld\n", name, rect.left, rect.top,
                           rect.right, rect.bottom);
    DWORD written = 0;
    WriteFile(file, request, DWORD(length), &written, nullptr);
    CloseHandle(file);
    MoveFileA(temp, path); // the runner never sees a half-written name
    DWORD start = GetTickCount();
    while (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > SHOT_WAIT_MS) {
            DeleteFileA(path);
            Report("TIMEOUT", "screenshot");
            ++failures;
            return;
        }
        Sleep(POLL_MS);
    }
    Report("SHOT", name);
}

struct ButtonSearch {
    const char* text;
    HWND found;
};

// Compares a button's text with the step, ignoring its '&' mnemonic marks.
BOOL CALLBACK FindButton(HWND control, LPARAM param) {
    ButtonSearch* search = reinterpret_cast<ButtonSearch*>(param);
    char class_name[64], text[256], plain[256];
    GetClassNameA(control, class_name, sizeof class_name);
    if (lstrcmpiA(class_name, "Button") != 0 || !IsWindowVisible(control)) return TRUE;
    GetWindowTextA(control, text, sizeof text);
    int n = 0;
    for (const char* p = text; *p && n < int(sizeof plain) - 1; ++p)
        if (*p != '&') plain[n++] = *p;
    plain[n] = '\0';
    if (lstrcmpiA(plain, search->text) != 0) return TRUE;
    search->found = control;
    return FALSE;
}

// The control that has the keyboard focus in the window's thread, where a
// key typed by the user would go.
HWND FocusOf(HWND window) {
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus) return info.hwndFocus;
    return window;
}

void PressKey(HWND window, WPARAM key) {
    HWND target = FocusOf(window);
    UINT scan = MapVirtualKeyA(UINT(key), 0);
    PostMessageA(target, WM_KEYDOWN, key, LPARAM(1 | (scan << 16)));
    PostMessageA(target, WM_KEYUP, key, LPARAM(1 | (scan << 16) | (3u << 30)));
}

// Carries out one answer; returns 0 when the window offers no such thing.
int Answer(HWND window, const char* step) {
    if (lstrcmpiA(step, "Enter") == 0) {
        PressKey(window, VK_RETURN);
    } else if (lstrcmpiA(step, "Esc") == 0) {
        PressKey(window, VK_ESCAPE);
    } else if (lstrcmpiA(step, "Close") == 0) {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        ButtonSearch search = {step, nullptr};
        EnumChildWindows(window, FindButton, reinterpret_cast<LPARAM>(&search));
        if (!search.found) return 0;
        int id = GetDlgCtrlID(search.found);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(search.found));
    }
    return 1;
}

// The next window the script is about: progress windows that no "wait"
// step asks for are let pass.
HWND NextWindow(int want_progress) {
    for (;;) {
        HWND window = WaitForWindow(timeout_ms);
        if (!window) return nullptr;
        if (want_progress || CountButtons(window) > 0) return window;
        Remember(window);
        WaitUntilGone(window, timeout_ms);
    }
}

// One step of the script: "Answer" or "Answer@shot".
int RunStep(const char* step_text) {
    char step[128], shot[128];
    lstrcpynA(step, step_text, sizeof step);
    shot[0] = '\0';
    if (char* at = std::strchr(step, '@')) {
        lstrcpynA(shot, at + 1, sizeof shot);
        *at = '\0';
    }
    int progress = lstrcmpiA(step, "wait") == 0;
    HWND window = NextWindow(progress);
    if (!window) {
        Report("TIMEOUT", step_text);
        return 0;
    }
    Remember(window);
    RecordWindow(window);
    if (shot[0]) {
        // Left to Wine's own activation: taking the foreground for the
        // installer from outside leaves its captions drawn inactive.
        if (!progress) Sleep(SETTLE_MS);
        TakeScreenshot(window, shot);
    }
    if (progress) {
        if (!WaitUntilGone(window, timeout_ms)) {
            Report("STUCK", "progress");
            return 0;
        }
        Report("GONE");
        return 1;
    }
    Report("PRESS", step);
    if (!Answer(window, step)) {
        Report("TIMEOUT", "no such button");
        return 0;
    }
    if (!WaitUntilGone(window, timeout_ms)) {
        Report("STUCK", step_text);
        return 0;
    }
    Report("GONE");
    return 1;
}

// After the last step: anything more the program shows is reported and
// closed, until it ends or the time is up.
void DrainUntilExit() {
    if (!watched_handle) return;
    DWORD start = GetTickCount();
    while (WaitForSingleObject(watched_handle, POLL_MS) == WAIT_TIMEOUT) {
        Search search = {nullptr};
        EnumWindows(FindNewWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found && CountButtons(search.found) > 0) {
            Remember(search.found);
            Report("UNEXPECTED");
            RecordWindow(search.found);
            ++failures;
            PostMessageA(search.found, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        if (GetTickCount() - start > timeout_ms) {
            Report("TIMEOUT", "exit");
            TerminateProcess(watched_handle, 255);
            Report("KILLED");
            ++failures;
            return;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(watched_handle, &status);
    char text[16];
    wsprintfA(text, "%lu", status);
    Report("EXIT", text);
}

int StartProgram(const char* program) {
    if (lstrlenA(program) >= MAX_PATH) {
        Report("TIMEOUT", "program path too long");
        return 0;
    }
    char command[MAX_PATH + 4];
    wsprintfA(command, "\"%s\"", program);
    char folder[MAX_PATH];
    lstrcpynA(folder, program, sizeof folder);
    if (char* slash = std::strrchr(folder, '\\')) *slash = '\0';
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, folder,
                        &startup, &info)) {
        Report("TIMEOUT", "cannot start the program");
        return 0;
    }
    CloseHandle(info.hThread);
    watched_handle = info.hProcess;
    watched_process = info.dwProcessId;
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = __argc;
    char** argv = __argv;
    const char* report_path = nullptr;
    const char* program = nullptr;
    int first_step = argc;
    for (int i = 1; i < argc; ++i) {
        if (lstrcmpiA(argv[i], "/report") == 0 && i + 1 < argc) report_path = argv[++i];
        else if (lstrcmpiA(argv[i], "/shots") == 0 && i + 1 < argc) {
            // Room for "\request.tmp" behind it.
            if (lstrlenA(argv[++i]) >= MAX_PATH - 16) return 2;
            lstrcpynA(shots_dir, argv[i], sizeof shots_dir);
        }
        else if (lstrcmpiA(argv[i], "/timeout") == 0 && i + 1 < argc)
            timeout_ms = DWORD(std::atoi(argv[++i])) * 1000;
        else if (lstrcmpiA(argv[i], "/run") == 0 && i + 1 < argc) {
            program = argv[++i];
            first_step = i + 1;
            break;
        } else if (lstrcmpiA(argv[i], "/any") == 0) {
            first_step = i + 1;
            break;
        } else {
            return 2;
        }
    }
    if (!report_path) return 2;
    report_file = CreateFileA(report_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (report_file == INVALID_HANDLE_VALUE) return 2;

    int ok = program ? StartProgram(program) : 1;
    for (int i = first_step; ok && i < argc; ++i) {
        if (lstrcmpiA(argv[i], "/any") == 0) {
            // The program has had its say; what follows comes from others,
            // such as the screen saver an installer started.
            if (watched_handle) {
                DrainUntilExit();
                CloseHandle(watched_handle);
                watched_handle = nullptr;
            }
            watched_process = 0;
            program = nullptr;
            continue;
        }
        ok = RunStep(argv[i]);
    }
    if (!ok) ++failures;
    if (program) {
        if (ok) {
            DrainUntilExit();
        } else if (watched_handle && !WatchedProcessEnded()) {
            TerminateProcess(watched_handle, 255);
            Report("KILLED");
        }
    }
    CloseHandle(report_file);
    return failures ? 1 : 0;
}
