// Plays the author in the maker's Wine test, with the mouse's messages
// only but for the title, which it types: starts VoreltaMaker.exe in the
// pictures' folder, adds three pictures through the open dialog, types the
// title, sets the seconds, waits for the preview's saver, gives the Save As
// dialog a name the maker must refuse (REFUSED), then builds the installer
// through it and closes the maker.
//
//   maker_driver.exe /report FILE /shots DIR MAKER FOLDER REFUSED OUTPUT TITLE
//                    SECONDS DRIVER INSTALL_REPORT
//
// After the build it presses Test it and lets DRIVER (tests/wine/driver.exe)
// answer the installer's prompts, with its report in INSTALL_REPORT.
//
// The report's lines: LIST n (pictures in the list), COUNT text (the
// title's byte count), PREVIEW left top right bottom (the preview area, in
// screen coordinates), CHILD left top right bottom PROGRAM (the saver's
// window in it and the program that made it), REFUSED text (the status
// line while the dialog stays, or "gone"), RESULT text, TESTED status
// (the driver's), EXIT status; on trouble TIMEOUT what. The folder the preview's saver
// reads is copied into DIR\preview-folder. Screenshots (the runner takes
// them, as for tests/wine/driver.cpp): main, preview, built. Every wait is
// bounded; the exit status is 0 when every step was done.
#include "maker/resource.h"

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const DWORD POLL_MS = 20;
const DWORD WINDOW_WAIT_MS = 20000;
const DWORD BUILD_WAIT_MS = 60000;

FILE* report = nullptr;
std::string shots;
DWORD maker_process = 0;
int failures = 0;

void Report(const std::string& line) {
    std::fprintf(report, "%s\n", line.c_str());
    std::fflush(report);
}

bool Fail(const std::string& what) {
    Report("TIMEOUT " + what);
    ++failures;
    return false;
}

std::string TextOf(HWND window) {
    wchar_t text[1024] = L"";
    SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0], LPARAM(text),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    char bytes[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    return n > 0 ? std::string(bytes) : std::string();
}

std::string RectText(const RECT& rect) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld", rect.left, rect.top, rect.right,
                  rect.bottom);
    return text;
}

// A screenshot by the runner of `window`'s rectangle: a request file it
// removes once the picture is taken.
void Shot(HWND window, const char* name) {
    if (shots.empty()) return;
    RECT rect;
    GetWindowRect(window, &rect);
    std::string request = shots + "\\request", temp = request + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        Fail("screenshot request");
        return;
    }
    std::fprintf(file, "%s %s\n", name, RectText(rect).c_str());
    std::fclose(file);
    MoveFileA(temp.c_str(), request.c_str());
    DWORD start = GetTickCount();
    while (GetFileAttributesA(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > 10000) {
            DeleteFileA(request.c_str());
            Fail("screenshot");
            return;
        }
        Sleep(POLL_MS);
    }
}

struct Find {
    const wchar_t* class_name;
    HWND found;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
    Find* find = reinterpret_cast<Find*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64];
    GetClassNameW(window, name, 64);
    if (process != maker_process || !IsWindowVisible(window) || lstrcmpW(name, find->class_name))
        return TRUE;
    find->found = window;
    return FALSE;
}

// The maker's visible top-level window of the class, within the limit.
HWND WaitForWindow(const wchar_t* class_name, DWORD limit_ms) {
    DWORD start = GetTickCount();
    do {
        Find find = {class_name, nullptr};
        EnumWindows(FindTopLevel, LPARAM(&find));
        if (find.found) return find.found;
        Sleep(POLL_MS);
    } while (GetTickCount() - start < limit_ms);
    return nullptr;
}

bool WaitUntilGone(HWND window, DWORD limit_ms) {
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start > limit_ms) return false;
        Sleep(POLL_MS);
    }
    return true;
}

// A click as the mouse gives it, posted: the dialog it opens runs in the
// maker's own time.
void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

// What a dialog holds, for a report that says why its field was not found.
BOOL CALLBACK ReportControl(HWND control, LPARAM) {
    char name[64];
    GetClassNameA(control, name, sizeof name);
    Report("CONTROL " + std::string(name) + " " + std::to_string(GetDlgCtrlID(control)));
    return TRUE;
}

// The file name field of an open or save dialog (the combo box's edit in
// the Explorer style, else the plain edit), given `name`, then OK. False
// when the dialog has no such field.
bool FillFileDialog(HWND dialog, const char* what, const std::wstring& name) {
    HWND field = nullptr;
    HWND combo = GetDlgItem(dialog, 0x47C);
    // A ComboBoxEx holds a combo box, which holds the edit.
    HWND inner = combo ? FindWindowExW(combo, nullptr, L"ComboBox", nullptr) : nullptr;
    if (inner) combo = inner;
    if (combo) field = FindWindowExW(combo, nullptr, L"Edit", nullptr);
    if (!field) field = GetDlgItem(dialog, 0x480);
    if (!field) {
        EnumChildWindows(dialog, ReportControl, 0);
        return Fail(std::string(what) + " field");
    }
    // The dialog reads its field when OK is pressed; give it time to settle.
    Sleep(300);
    SendMessageW(field, WM_SETTEXT, 0, LPARAM(name.c_str()));
    Click(GetDlgItem(dialog, IDOK));
    return true;
}

bool AnswerFileDialog(const char* what, const std::wstring& name) {
    HWND dialog = WaitForWindow(L"#32770", WINDOW_WAIT_MS);
    if (!dialog) return Fail(what);
    if (!FillFileDialog(dialog, what, name)) return false;
    if (!WaitUntilGone(dialog, WINDOW_WAIT_MS)) return Fail(std::string(what) + " stays");
    return true;
}

// A name the maker must refuse in the save dialog: its status line says
// why while the dialog stays open. Reports REFUSED and the status line,
// or REFUSED gone when the dialog closed.
bool RefuseInFileDialog(HWND maker, const std::wstring& name) {
    HWND dialog = WaitForWindow(L"#32770", WINDOW_WAIT_MS);
    if (!dialog) return Fail("save dialog");
    HWND status = GetDlgItem(maker, CTL_STATUS);
    std::string before = TextOf(status);
    if (!FillFileDialog(dialog, "save dialog", name)) return false;
    DWORD start = GetTickCount();
    std::string text = before;
    while (text == before && GetTickCount() - start < WINDOW_WAIT_MS) {
        Sleep(POLL_MS);
        text = TextOf(status);
    }
    // Time for a dialog that would close anyway to do so.
    Sleep(500);
    Report("REFUSED " + (IsWindow(dialog) && IsWindowVisible(dialog) ? TextOf(status)
                                                                      : std::string("gone")));
    return true;
}

// The program of a process, for the preview's child.
std::string ProgramOf(DWORD process) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    std::string name = "?";
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == process) name = entry.szExeFile;
    CloseHandle(snapshot);
    return name;
}

// The folder the preview's saver reads, %TEMP%\VoreltaMaker-<pid>, copied
// into the shots folder's "preview-folder" for the runner to look at.
void CopyPreviewFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string from = std::string(temp) + "VoreltaMaker-" + std::to_string(maker_process);
    std::string to = shots + "\\preview-folder";
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        Fail("preview folder " + from);
        return;
    }
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            CopyFileA((from + "\\" + found.cFileName).c_str(),
                      (to + "\\" + found.cFileName).c_str(), FALSE);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::wstring Wide(const char* text) {
    wchar_t wide[1024];
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 1024);
    return wide;
}

bool Drive(HWND maker, const char* refused, const char* output, const char* title,
           const char* seconds) {
    HWND list = GetDlgItem(maker, CTL_PICTURES);
    Click(GetDlgItem(maker, CTL_ADD));
    if (!AnswerFileDialog("open dialog", L"\"a.bmp\" \"b.png\" \"c.jpg\"")) return false;
    DWORD start = GetTickCount();
    while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) < 3 && GetTickCount() - start < 20000)
        Sleep(POLL_MS);
    Report("LIST " + std::to_string(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));

    // The title typed, a character at a time; the seconds chosen.
    HWND title_field = GetDlgItem(maker, CTL_TITLE);
    std::wstring wide_title = Wide(title);
    for (wchar_t c : wide_title) SendMessageW(title_field, WM_CHAR, WPARAM(c), 1);
    SendMessageW(GetDlgItem(maker, CTL_SECONDS), WM_SETTEXT, 0, LPARAM(Wide(seconds).c_str()));
    Report("COUNT " + TextOf(GetDlgItem(maker, CTL_TITLE_COUNT)));

    // The preview starts again after the last change: the saver whose
    // window stays in the preview area for a second is the last one.
    HWND preview = GetDlgItem(maker, CTL_PREVIEW);
    HWND child = nullptr;
    DWORD stable_since = GetTickCount();
    start = GetTickCount();
    while (GetTickCount() - start < 30000) {
        HWND now = GetWindow(preview, GW_CHILD);
        if (now != child) {
            child = now;
            stable_since = GetTickCount();
        } else if (child && GetTickCount() - stable_since > 1500) {
            break;
        }
        Sleep(POLL_MS);
    }
    RECT area;
    GetWindowRect(preview, &area);
    RECT inside;
    GetClientRect(preview, &inside);
    MapWindowPoints(preview, nullptr, reinterpret_cast<POINT*>(&inside), 2);
    Report("PREVIEW " + RectText(inside));
    if (!child) return Fail("preview child");
    RECT rect;
    GetWindowRect(child, &rect);
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    Report("CHILD " + RectText(rect) + " " + ProgramOf(owner) +
           (GetParent(child) == preview ? " in-preview" : " elsewhere"));
    CopyPreviewFolder();
    // Time for the first slide.
    Sleep(1500);
    Shot(maker, "main");
    Shot(preview, "preview");

    Click(GetDlgItem(maker, CTL_BUILD));
    if (!RefuseInFileDialog(maker, Wide(refused))) return false;
    if (!AnswerFileDialog("save dialog", Wide(output))) return false;
    HWND result = GetDlgItem(maker, CTL_RESULT);
    start = GetTickCount();
    std::string text;
    while (GetTickCount() - start < BUILD_WAIT_MS) {
        text = TextOf(result);
        if (text.compare(0, 6, "Built ") == 0 || text.find("no installer") != std::string::npos)
            break;
        Sleep(POLL_MS);
    }
    Report("RESULT " + text);
    Shot(maker, "built");
    return text.compare(0, 6, "Built ") == 0 || Fail("build");
}

// Test it runs the installer; the Wine suite's driver answers it as a
// user would: the confirmation, the completion, the ordering information
// and the settings of the saver it starts.
bool TestIt(HWND maker, const char* driver, const char* install_report) {
    Click(GetDlgItem(maker, CTL_TEST));
    std::string command = std::string("\"") + driver + "\" /report \"" + install_report +
                          "\" /timeout 20 /any OK OK Enter Cancel";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(driver, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return Fail("install driver start");
    DWORD status = 255;
    if (WaitForSingleObject(process.hProcess, 90000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 255);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    Report("TESTED " + std::to_string(status));
    return status == 0 || Fail("install");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc != 13 || std::strcmp(__argv[1], "/report") || std::strcmp(__argv[3], "/shots"))
        return 2;
    report = std::fopen(__argv[2], "wb");
    if (!report) return 2;
    shots = __argv[4];
    const char* program = __argv[5];
    const char* folder = __argv[6];

    std::string command = std::string("\"") + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder,
                        &startup, &process)) {
        Report("NOSTART");
        return 1;
    }
    maker_process = process.dwProcessId;
    HWND maker = WaitForWindow(MAKER_WINDOW_CLASS, WINDOW_WAIT_MS);
    if (!maker)
        Fail("maker window");
    else if (Drive(maker, __argv[7], __argv[8], __argv[9], __argv[10])) {
        TestIt(maker, __argv[11], __argv[12]);
        PostMessageW(maker, WM_CLOSE, 0, 0);
    }
    DWORD status = 255;
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        Fail("maker end");
        TerminateProcess(process.hProcess, 255);
    } else {
        GetExitCodeProcess(process.hProcess, &status);
    }
    Report("EXIT " + std::to_string(status));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::fclose(report);
    return failures ? 1 : 0;
}
