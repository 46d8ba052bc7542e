#include "installer/installer.h"

#include "installer/shell.h"
#include "package/names.h"
#include "package/package.h"
#include "resources/resource.h"

HINSTANCE app_instance;
char saver_title[33];
char saver_file_name[MAX_PATH];

namespace {

constexpr char CLASS_NAME[] = "VoreltaInst";
constexpr char CAPTION_FORMAT[] = "%s Screen Saver Installation";
constexpr char CONFIRM_FORMAT[] =
    "This program will install %s (%s Screen Saver) to %s and will make it your "
    "default Screen Saver.  This installation will take %s bytes.";
constexpr char COMPLETE_FORMAT[] =
    "Installation Complete!\r\n\r\nData files have also been installed in your "
    "%s" DATA_DIRECTORY_PATH "%s directory.";
constexpr DWORD SEARCH_SYSTEM32 = 0x800; // LOAD_LIBRARY_SEARCH_SYSTEM32

// The prompts are composed in buffers that hold the longest possible
// arguments (paths of MAX_PATH - 1, the title, a 13-character number), so
// nothing is ever cut; wsprintfA itself stops at 1024.
constexpr size_t TEXT_SIZE = 1024;
static_assert(sizeof(CONFIRM_FORMAT) - 8 + 2 * (MAX_PATH - 1) + 32 + 13 <= TEXT_SIZE,
              "confirmation fits");
static_assert(sizeof(COMPLETE_FORMAT) - 4 + MAX_PATH + MAX_PATH <= TEXT_SIZE,
              "completion fits");

// Set when WM_DESTROY has posted the quit message: only then can the
// message loop end.
bool quit_posted;

typedef BOOL(WINAPI* DllSearchSetter)(DWORD);

// Keeps DLLs that load later from being looked for beside the installer,
// which is often a downloads folder; systems without the call go on as before.
void RestrictDllSearch() {
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    if (kernel == NULL) return;
    FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (found == NULL) return;
    reinterpret_cast<DllSearchSetter>(reinterpret_cast<void (*)()>(found))(SEARCH_SYSTEM32);
}

// Registers the main window class; a failure shows up as a window that
// cannot be created.
void RegisterMainClass(HINSTANCE instance) {
    WNDCLASSA window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = MainWindowProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    window_class.hCursor = LoadCursorA(NULL, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszMenuName = NULL;
    window_class.lpszClassName = CLASS_NAME;
    RegisterClassA(&window_class);
}

// Removes the title's trailing spaces; tabs and inner spaces stay, and a
// title of spaces only becomes empty.
void TrimTitle(char* title) {
    size_t length = 0;
    while (title[length] != '\0') ++length;
    while (length > 0 && title[length - 1] == ' ') title[--length] = '\0';
}

// Forms saver_file_name from the module file name and leaves the installer
// base name in `base`; both stay empty when the module name cannot be had.
void FormSaverFileName(char* base) {
    char module_path[MAX_PATH];
    base[0] = '\0';
    saver_file_name[0] = '\0';
    if (!ReadModulePath(app_instance, module_path)) return;
    if (InstallerBaseName(module_path, base, MAX_PATH) < 0) return;
    // A 256-character base name leaves no room for ".SCR": no saver name.
    SaverFileName(base, saver_file_name, MAX_PATH);
}

// Asks whether to install, naming the file, title, Windows directory and
// size. Returns 1 only for OK.
int ConfirmInstallation(const char* caption) {
    char windows_dir[MAX_PATH];
    ReadWindowsDirectory(windows_dir, MAX_PATH);
    UpperCaseAscii(windows_dir);
    char size_text[14];
    FormatThousands(install_size_total, size_text);
    char text[TEXT_SIZE];
    wsprintfA(text, CONFIRM_FORMAT, saver_file_name, saver_title, windows_dir, size_text);
    return MessageBoxA(NULL, text, caption, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

// Tells where the data files went. `windows_dir` holds the directory with
// its final backslash, or is empty when it could not be read.
void ReportCompletion(const char* caption, const char* windows_dir, const char* base) {
    char folder[MAX_PATH + 1] = "\\";
    AppendText(folder, sizeof folder, base);
    UpperCaseAscii(folder);
    char text[TEXT_SIZE];
    wsprintfA(text, COMPLETE_FORMAT, windows_dir, folder);
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// Starts the installed screen saver by its quoted full path. Without a
// Windows directory or a saver name there is no path, and nothing starts.
void LaunchSaver(const char* windows_dir) {
    if (windows_dir[0] == '\0' || saver_file_name[0] == '\0') return;
    char command[2 * MAX_PATH + 4] = "\"";
    AppendText(command, sizeof command, windows_dir);
    AppendText(command, sizeof command, saver_file_name);
    AppendText(command, sizeof command, "\"");
    WinExec(command, SW_SHOW);
}

// The whole installation, in its fixed order. Returns early, having written
// nothing, when the user declines a check or the confirmation.
void RunInstallation() {
    ReadPackageTitle(saver_title);
    if (!CheckExistingSaver(app_instance)) return;
    if (!CheckDiskSpace()) return;
    TrimTitle(saver_title);
    char caption[256];
    wsprintfA(caption, CAPTION_FORMAT, saver_title);
    char base[MAX_PATH];
    FormSaverFileName(base);
    if (!ConfirmInstallation(caption)) return;

    SetCursor(LoadCursorA(NULL, IDC_WAIT));
    DialogBoxParamA(app_instance, MAKEINTRESOURCEA(IDD_INSTALL), NULL, InstallDialogProc, 0);
    SetCursor(LoadCursorA(NULL, IDC_ARROW));

    // One byte more than the query so that the backslash always fits.
    char windows_dir[MAX_PATH + 1];
    if (ReadWindowsDirectory(windows_dir, MAX_PATH)) AppendBackslash(windows_dir, sizeof windows_dir);
    ReportCompletion(caption, windows_dir, base);
    DialogBoxParamA(app_instance, MAKEINTRESOURCEA(IDD_ORDER), NULL, OrderDialogProc, 0);
    LaunchSaver(windows_dir);
}

}  // namespace

int InstallerMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show) {
    RestrictDllSearch();
    if (previous == NULL) RegisterMainClass(instance);
    app_instance = instance;
    quit_posted = false;
    HWND window = CreateWindowExA(0, CLASS_NAME, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL,
                                  instance, NULL);
    // No class, or a window refused before WM_CREATE: no quit message will
    // ever come, so the loop would wait for ever.
    if (window == NULL && !quit_posted) return 0;
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG message;
    message.wParam = 0;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return int(message.wParam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        RunInstallation();
        return -1;
    case WM_DESTROY:
        quit_posted = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}
