// Plays the author in the maker's Wine test, with the mouse's messages
// only but for the title, which it types: starts VoreltaMaker.exe in the
// pictures' folder, adds three pictures through the open dialog, types the
// title, sets the seconds, waits for the preview's saver, gives the Save As
// dialog a name the maker must refuse (REFUSED), then builds the installer
// through it and closes the maker.
//
//   maker_driver.exe /report FILE /shots DIR MAKER FOLDER REFUSED OUTPUT TITLE
//                    SECONDS DRIVER INSTALL_REPORT SHOW
//
// After the build it presses Test it and lets DRIVER (tests/wine/driver.exe)
// answer the installer's prompts, with its report in INSTALL_REPORT; then
// saves the slideshow as SHOW, moves to each field with Alt and its
// label's letter, gives the title a character the code page lacks and
// takes it back, sizes the window larger and to its smallest, and closes it.
//
//   maker_driver.exe /report FILE /shots DIR /reopen MAKER
//
// starts the maker alone, which reopens the slideshow it had; changes a
// caption, gives New and answers Cancel to the question of saving
// (NEWPROMPT, then LIST again), closes it and answers No.
//
//   maker_driver.exe /report FILE /shots DIR /big MAKER ARGUMENT FOLDER COUNT
//
// starts the maker with ARGUMENT on its command line (STATUS its messages,
// one a line, joined by " | "), then adds the COUNT
// pictures p01.jpg... of FOLDER through the open dialog while a probe
// sends the window a message every 10 ms and times its replies (PROBE the
// longest in ms, the probes sent and the add's milliseconds); closes it,
// answering No.
//
// The report's lines: LIST n (pictures in the list), COUNT text (the
// title's byte count), PREVIEW left top right bottom (the preview area, in
// screen coordinates), CHILD left top right bottom PROGRAM (the saver's
// window in it and the program that made it), REFUSED text (the status
// line while the dialog stays, or "gone"), RESULT text, TESTED status
// (the driver's), EXIT status; STATES (Remove, Up, Down, Caption, Build
// enabled at the start), FOCUS (the control's id after the add), SAVED
// (the title bar once saved), REFOCUS (the focused control's id before
// and after its dialog), CHOOSER (the colour dialog's title), MNEMONIC letter id (the control focused
// after Alt+letter), BADCOUNT and BADSTATUS (the counter and the status
// for a title the code page cannot hold), FIRSTPAGE (the language offered
// first then), FIXED (the status once it is
// taken back), PREVIEW2 and CHILD2 (after the sizing), MIN width height
// and CLIPPED (the texts that do not fit at the smallest size, or none),
// NAME id text (what a screen reader names the field by); LIST, CAPTION,
// TITLE and PROMPT in the other runs; on trouble TIMEOUT
// what. The folder the preview's saver
// reads is copied into DIR\preview-folder. Screenshots (the runner takes
// them, as for tests/wine/driver.cpp): main, preview, built. Every wait is
// bounded; the exit status is 0 when every step was done.
#include "maker/resource.h"

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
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

// Whether the maker has the pictures in its list and has done adding
// (its Cancel disabled again), within the limit.
bool WaitForList(HWND maker, int count, DWORD limit_ms) {
    HWND list = GetDlgItem(maker, CTL_PICTURES), cancel = GetDlgItem(maker, CTL_CANCEL);
    DWORD start = GetTickCount();
    while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) < count || IsWindowEnabled(cancel)) {
        if (GetTickCount() - start > limit_ms) return false;
        Sleep(POLL_MS);
    }
    return true;
}

void ReportList(HWND maker) {
    Report("LIST " +
           std::to_string(SendMessageW(GetDlgItem(maker, CTL_PICTURES), LVM_GETITEMCOUNT, 0, 0)));
}

// The id of the maker's control with the keyboard's focus, 0 for none.
int FocusId(HWND maker) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(maker, nullptr), &info);
    return info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0;
}

// The preview starts again after the last change: the saver whose window
// stays in the preview area for a second is the last one. Reports
// PREVIEW and CHILD, `suffix` after each.
bool ReportPreview(HWND maker, const char* suffix) {
    HWND preview = GetDlgItem(maker, CTL_PREVIEW);
    HWND child = nullptr;
    DWORD stable_since = GetTickCount(), start = GetTickCount();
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
    Report(std::string("PREVIEW") + suffix + " " + RectText(inside));
    if (!child) return Fail("preview child");
    RECT rect;
    GetWindowRect(child, &rect);
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    Report(std::string("CHILD") + suffix + " " + RectText(rect) + " " + ProgramOf(owner) +
           (GetParent(child) == preview ? " in-preview" : " elsewhere"));
    return true;
}

bool Drive(HWND maker, const char* refused, const char* output, const char* title,
           const char* seconds) {
    std::string states;
    for (int id : {CTL_REMOVE, CTL_UP, CTL_DOWN, CTL_CAPTION, CTL_BUILD})
        states += std::string(states.empty() ? "" : " ") +
                  (IsWindowEnabled(GetDlgItem(maker, id)) ? "1" : "0");
    Report("STATES " + states);
    Click(GetDlgItem(maker, CTL_ADD));
    if (!AnswerFileDialog("open dialog", L"\"a.bmp\" \"b.png\" \"c.jpg\"")) return false;
    WaitForList(maker, 3, 20000);
    ReportList(maker);
    Sleep(200);
    Report("FOCUS " + std::to_string(FocusId(maker)));

    // The title typed, a character at a time; the seconds chosen.
    HWND title_field = GetDlgItem(maker, CTL_TITLE);
    std::wstring wide_title = Wide(title);
    for (wchar_t c : wide_title) SendMessageW(title_field, WM_CHAR, WPARAM(c), 1);
    SendMessageW(GetDlgItem(maker, CTL_SECONDS), WM_SETTEXT, 0, LPARAM(Wide(seconds).c_str()));
    Report("COUNT " + TextOf(GetDlgItem(maker, CTL_TITLE_COUNT)));
    // Pan and zoom picked from its list, as the list tells its window, and
    // the file names as captions.
    HWND motion = GetDlgItem(maker, CTL_MOTION);
    SendMessageW(motion, CB_SETCURSEL, 1, 0);
    SendMessageW(maker, WM_COMMAND, MAKEWPARAM(CTL_MOTION, CBN_SELCHANGE), LPARAM(motion));
    SendMessageW(GetDlgItem(maker, CTL_CAPTIONS_FROM_NAME), BM_CLICK, 0, 0);

    if (!ReportPreview(maker, "")) return false;
    CopyPreviewFolder();
    // Time for the first slide.
    Sleep(1500);
    Shot(maker, "main");
    Shot(GetDlgItem(maker, CTL_PREVIEW), "preview");

    Click(GetDlgItem(maker, CTL_BUILD));
    if (!RefuseInFileDialog(maker, Wide(refused))) return false;
    if (!AnswerFileDialog("save dialog", Wide(output))) return false;
    HWND result = GetDlgItem(maker, CTL_RESULT);
    DWORD start = GetTickCount();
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

// Alt and a letter as the keyboard gives them, to the control with the focus.
void AltLetter(HWND maker, char letter) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(maker, nullptr), &info);
    PostMessageW(info.hwndFocus ? info.hwndFocus : maker, WM_SYSCHAR, WPARAM(letter), 1 << 29);
    Sleep(200);
}

// The texts of the maker's buttons and labels wider than their controls.
BOOL CALLBACK FindClipped(HWND control, LPARAM param) {
    wchar_t type[32], text[256];
    GetClassNameW(control, type, 32);
    int id = GetDlgCtrlID(control);
    bool label = !lstrcmpiW(type, L"Static") && id == -1 && IsWindowVisible(control);
    bool button = !lstrcmpiW(type, L"Button") && IsWindowVisible(control);
    if (!label && !button) return TRUE;
    GetWindowTextW(control, text, 256);
    std::wstring shown;
    for (const wchar_t* c = text; *c; ++c)
        if (*c != L'&') shown += *c;
    // The maker's font is its own process's: the same one made here.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size;
    GetTextExtentPoint32W(dc, shown.c_str(), int(shown.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    DeleteObject(font);
    RECT rect;
    GetClientRect(control, &rect);
    // A button's frame takes a few pixels of each side.
    if (size.cx > rect.right - (button ? 4 : 0)) {
        char bytes[512];
        WideCharToMultiByte(CP_UTF8, 0, shown.c_str(), -1, bytes, sizeof bytes, nullptr, nullptr);
        *reinterpret_cast<std::string*>(param) += std::string("[") + bytes + "]";
    }
    return TRUE;
}

std::string WindowText(HWND window) { return TextOf(window); }

// What a screen reader reads as the name of the maker's control `id`.
std::string AccessibleName(HWND maker, int id) {
    IAccessible* accessible = nullptr;
    if (AccessibleObjectFromWindow(GetDlgItem(maker, id), DWORD(OBJID_CLIENT), IID_IAccessible,
                                   reinterpret_cast<void**>(&accessible)) != S_OK)
        return "?";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::string text = "-";
    if (accessible->get_accName(self, &name) == S_OK && name) {
        char bytes[512];
        WideCharToMultiByte(CP_UTF8, 0, name, -1, bytes, sizeof bytes, nullptr, nullptr);
        text = bytes;
        SysFreeString(name);
    }
    accessible->Release();
    return text;
}

// After the build: the slideshow saved, the keyboard, the states and the
// sizes.
bool Examine(HWND maker, const char* show) {
    CoInitialize(nullptr);
    for (int id : {CTL_PICTURES, CTL_CAPTION, CTL_TITLE, CTL_SECONDS, CTL_ORDER, CTL_FIT,
                   CTL_TRANSITION, CTL_BACKGROUND, CTL_CODE_PAGE, CTL_ICON, CTL_PREVIEW})
        Report("NAME " + std::to_string(id) + " " + AccessibleName(maker, id));
    // The focus where it was before the dialog, once it is gone.
    SetForegroundWindow(maker);
    Sleep(300);
    int before = FocusId(maker);
    PostMessageW(maker, WM_COMMAND, CTL_SAVE_AS, 0);
    if (!AnswerFileDialog("save slideshow dialog", Wide(show))) return false;
    Sleep(300);
    Report("SAVED " + WindowText(maker));
    Report("REFOCUS " + std::to_string(before) + " " + std::to_string(FocusId(maker)));

    // The background's Pick... opens the system's colour chooser.
    Click(GetDlgItem(maker, CTL_BACKGROUND_PICK));
    HWND chooser = WaitForWindow(L"#32770", WINDOW_WAIT_MS);
    Report("CHOOSER " + (chooser ? WindowText(chooser) : std::string("none")));
    if (chooser) {
        PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
        WaitUntilGone(chooser, WINDOW_WAIT_MS);
    }

    // Each label's letter: the title, the seconds, the order, the fit, the
    // transition, the motion, the monitors, the clock, the background, the
    // language, the icon, the caption, and the list.
    SetForegroundWindow(maker);
    for (char letter : std::string("tsopbmvygnlch")) {
        AltLetter(maker, letter);
        Report(std::string("MNEMONIC ") + letter + " " + std::to_string(FocusId(maker)));
    }

    // A title with an omega, which 1252 lacks, then the title again.
    HWND title = GetDlgItem(maker, CTL_TITLE);
    std::wstring was = Wide(TextOf(title).c_str());
    SendMessageW(title, WM_SETTEXT, 0, LPARAM((was + L"\x03A9").c_str()));
    Report("BADCOUNT " + TextOf(GetDlgItem(maker, CTL_TITLE_COUNT)));
    Report("BADSTATUS " + TextOf(GetDlgItem(maker, CTL_STATUS)));
    wchar_t first[128] = L"";
    SendMessageTimeoutW(GetDlgItem(maker, CTL_CODE_PAGE), CB_GETLBTEXT, 0, LPARAM(first),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    char first_bytes[256];
    WideCharToMultiByte(CP_UTF8, 0, first, -1, first_bytes, sizeof first_bytes, nullptr, nullptr);
    Report(std::string("FIRSTPAGE ") + first_bytes);
    SendMessageW(title, WM_SETTEXT, 0, LPARAM(was.c_str()));
    Report("FIXED " + TextOf(GetDlgItem(maker, CTL_STATUS)));

    // Larger, filling the screen: the preview's saver fills the new area,
    // and the window as drawn is the window drawn again whole.
    RECT rect;
    SetWindowPos(maker, nullptr, 0, 0, 1012, 752, SWP_NOZORDER);
    if (!ReportPreview(maker, "2")) return false;
    Shot(maker, "resized");
    RedrawWindow(maker, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    Sleep(500);
    Shot(maker, "repainted");

    // The smallest size: every text whole.
    SetWindowPos(maker, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
    Sleep(500);
    GetWindowRect(maker, &rect);
    Report("MIN " + std::to_string(rect.right - rect.left) + " " +
           std::to_string(rect.bottom - rect.top));
    std::string clipped;
    EnumChildWindows(maker, FindClipped, LPARAM(&clipped));
    Report("CLIPPED " + (clipped.empty() ? std::string("none") : clipped));
    return true;
}

// Closes the maker, which asks whether to save: the question in PROMPT,
// answered No.
void CloseAnsweringNo(HWND maker) {
    PostMessageW(maker, WM_CLOSE, 0, 0);
    HWND dialog = WaitForWindow(L"#32770", WINDOW_WAIT_MS);
    if (!dialog) {
        Report("PROMPT none");
        return;
    }
    HWND text = GetDlgItem(dialog, 0xFFFF);
    Report("PROMPT " + (text ? TextOf(text) : std::string("?")));
    PostMessageW(dialog, WM_COMMAND, IDNO, 0);
}

// The maker started alone reopens its slideshow, inside the work area
// (RECT, WORK).
void Reopen(HWND maker) {
    WaitForList(maker, 3, 20000);
    ReportList(maker);
    Report("CAPTION " + WindowText(maker));
    Report("TITLE " + TextOf(GetDlgItem(maker, CTL_TITLE)));
    RECT rect, work;
    GetWindowRect(maker, &rect);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    Report("RECT " + RectText(rect));
    Report("WORK " + RectText(work));
    Shot(maker, "reopened");
    SendMessageW(GetDlgItem(maker, CTL_CAPTION), WM_SETTEXT, 0, LPARAM(L"The sea"));
    Sleep(200);
    // New asks too; Cancel keeps the slideshow as it is.
    PostMessageW(maker, WM_COMMAND, CTL_NEW, 0);
    HWND dialog = WaitForWindow(L"#32770", WINDOW_WAIT_MS);
    Report("NEWPROMPT " + (dialog ? TextOf(GetDlgItem(dialog, 0xFFFF)) : std::string("none")));
    if (dialog) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        WaitUntilGone(dialog, WINDOW_WAIT_MS);
    }
    ReportList(maker);
    CloseAnsweringNo(maker);
}

// The probe: WM_NULL sent every 10 ms, the longest wait for the reply kept.
struct Probe {
    HWND window;
    volatile LONG stop;
    double longest_ms;
    int sent;
};

DWORD WINAPI RunProbe(void* parameter) {
    Probe* probe = static_cast<Probe*>(parameter);
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    while (!probe->stop) {
        QueryPerformanceCounter(&before);
        DWORD_PTR result;
        SendMessageTimeoutW(probe->window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
        QueryPerformanceCounter(&after);
        double ms = double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart);
        if (ms > probe->longest_ms) probe->longest_ms = ms;
        ++probe->sent;
        Sleep(10);
    }
    return 0;
}

// Pictures given on the command line, then many large ones added through
// the open dialog with the probe running.
void AddMany(HWND maker, const char* folder, int count) {
    WaitForList(maker, 1, 20000);
    ReportList(maker);
    Report("CAPTION " + WindowText(maker));
    // The messages' lines, joined by " | ".
    std::string status = TextOf(GetDlgItem(maker, CTL_STATUS));
    for (size_t at; (at = status.find("\r\n")) != std::string::npos;)
        status.replace(at, 2, " | ");
    Report("STATUS " + status);
    Probe probe = {maker, 0, 0, 0};
    HANDLE thread = nullptr;
    DWORD took = 0;
    Click(GetDlgItem(maker, CTL_ADD));
    HWND dialog = WaitForWindow(L"#32770", WINDOW_WAIT_MS);
    if (!dialog || !FillFileDialog(dialog, "open dialog", Wide(folder))) {
        Fail("big open dialog");
    } else {
        Sleep(1000);
        std::wstring names;
        for (int i = 1; i <= count; ++i) {
            wchar_t name[32];
            wsprintfW(name, L"\"p%02d.jpg\" ", i);
            names += name;
        }
        // The probe times the add, from the dialog's OK to the last picture.
        DWORD id;
        thread = CreateThread(nullptr, 0, RunProbe, &probe, 0, &id);
        DWORD start = GetTickCount();
        if (FillFileDialog(dialog, "open dialog", names) && WaitUntilGone(dialog, WINDOW_WAIT_MS))
            WaitForList(maker, count + 1, 300000);
        took = GetTickCount() - start;
    }
    InterlockedExchange(&probe.stop, 1);
    if (thread) {
        WaitForSingleObject(thread, 70000);
        CloseHandle(thread);
    }
    ReportList(maker);
    char line[64];
    std::snprintf(line, sizeof line, "PROBE %.1f %d %lu", probe.longest_ms, probe.sent,
                  static_cast<unsigned long>(took));
    Report(line);
    CloseAnsweringNo(maker);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 6 || std::strcmp(__argv[1], "/report") || std::strcmp(__argv[3], "/shots"))
        return 2;
    std::string mode = __argv[5];
    bool build = mode[0] != '/';
    if ((build && __argc != 14) || (mode == "/reopen" && __argc != 7) ||
        (mode == "/big" && __argc != 10) || (!build && mode != "/reopen" && mode != "/big"))
        return 2;
    report = std::fopen(__argv[2], "wb");
    if (!report) return 2;
    shots = __argv[4];
    const char* program = build ? __argv[5] : __argv[6];

    std::string command = std::string("\"") + program + "\"";
    if (mode == "/big") command += std::string(" \"") + __argv[7] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        build ? __argv[6] : nullptr, &startup, &process)) {
        Report("NOSTART");
        return 1;
    }
    maker_process = process.dwProcessId;
    HWND maker = WaitForWindow(MAKER_WINDOW_CLASS, WINDOW_WAIT_MS);
    if (!maker) {
        Fail("maker window");
    } else if (mode == "/reopen") {
        Reopen(maker);
    } else if (mode == "/big") {
        AddMany(maker, __argv[8], std::atoi(__argv[9]));
    } else if (Drive(maker, __argv[7], __argv[8], __argv[9], __argv[10])) {
        TestIt(maker, __argv[11], __argv[12]);
        Examine(maker, __argv[13]);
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
