// The part of the Win32 API the installer uses, declared for the host build.
// Nothing shipped defines these: the tests link the simulated Windows of
// tests/sim/, where paths under "X:\" map into a host folder per drive and
// other paths are host paths as they stand.
#pragma once

#include <cstddef>
#include <cstdint>

// Supplies the types, constants and function declarations that let code written against the
// Windows API compile on a host without it. Integers whose width matters are fixed at 16 or 32
// bits, while message parameters and handles held as pointers follow the host's pointer size.
// Handles come from an open, find, load or create call and are passed back to the matching
// functions. Failure is signalled differently by family: HFILE_ERROR for file handles,
// INVALID_HANDLE_VALUE for searches, a nonzero code for the registry.
typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
// Not the host's long, which is 64 bits wide on many systems: seek offsets and their results must
// stay signed 32-bit values.
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uint16_t ATOM;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HANDLE;
typedef int HFILE;
typedef void* HLOCAL;
typedef void* HGDIOBJ;

// Left incomplete so that each handle built on one is a distinct pointer type: an HWND passed as
// an HMENU does not compile. HMODULE and HCURSOR are plain aliases, so they mix freely with
// HINSTANCE and HICON.
struct HWND__;
struct HINSTANCE__;
struct HICON__;
struct HMENU__;
struct HBRUSH__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HICON__* HICON;
typedef HICON HCURSOR;
typedef HMENU__* HMENU;
typedef HBRUSH__* HBRUSH;

#define WINAPI
#define CALLBACK
#define APIENTRY

// Carries no parameter list, so a looked-up address must be cast to its real signature, such as
// GetDiskFreeSpaceExA_t, before the call.
typedef INT_PTR (*FARPROC)();
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define MAX_PATH 260

// The cast through UINT_PTR accepts pointers as well as integers. 0x12345678 gives 0x5678 here and
// 0x1234 from HIWORD; bits above 31 are dropped.
#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xffff))
// The high half is widened to DWORD before the shift, since a WORD promotes to int and 0x8000
// shifted by 16 would not fit one. MAKEWPARAM(1, 2) gives 0x00020001.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)((WORD)(l) | ((DWORD)(WORD)(h) << 16)))
// The pointer is only a number below 65536 and must not be dereferenced; IS_INTRESOURCE recognises
// it by its empty upper bits, and so accepts a null pointer too.
#define MAKEINTRESOURCEA(i) ((LPSTR)(UINT_PTR)((WORD)(i)))
#define IS_INTRESOURCE(p) ((((UINT_PTR)(p)) >> 16) == 0)

// Files
#define HFILE_ERROR ((HFILE)-1)
// Zero, so read access cannot be tested with a mask: it is the absence of both write bits.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// All bits set, not null, so a null test misses a failed FindFirstFileA.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x10

struct FILETIME { DWORD dwLowDateTime, dwHighDateTime; };
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    // The size is split: high times 2^32 plus low, so 5 GiB is high 1, low 0x40000000.
    DWORD nFileSizeHigh, nFileSizeLow;
    DWORD dwReserved0, dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

union ULARGE_INTEGER {
    struct { DWORD LowPart, HighPart; } u;
    uint64_t QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;
typedef BOOL (*GetDiskFreeSpaceExA_t)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                      PULARGE_INTEGER);

HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
// Failure returns HFILE_ERROR as an unsigned value, 0xFFFFFFFF, which passes a "greater than 0"
// test. Comparing with the requested count, as the package readers do, catches failures and short
// reads alike.
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
// The byte count is a product that can pass 32 bits: 64 sectors of 512 bytes times 131072 clusters
// is exactly 2^32, which wraps to 0 in a DWORD.
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                       LPDWORD free_clusters, LPDWORD total_clusters);

HMODULE LoadLibraryA(LPCSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
// The high bit set: Windows 95, 98 or Me.
DWORD GetVersion();

#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

#define LMEM_FIXED 0x0000
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);

void ExitProcess(UINT status);

// Windows and messages
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_NCDESTROY 0x0082
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define CW_USEDEFAULT ((int)0x80000000)
#define WHITE_BRUSH 0
#define SW_SHOW 5
#define SW_SHOWNORMAL 1
#define GWL_HINSTANCE (-6)
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONQUESTION 0x00000020L
// Shares a bit with MB_ICONQUESTION, so the icon must be compared as a whole field, not tested bit
// by bit.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONINFORMATION 0x00000040L

#define SPI_SETSCREENSAVEACTIVE 0x0011
#define SPI_SCREENSAVERRUNNING 0x0061
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002

struct POINT { LONG x, y; };
struct RECT { LONG left, top, right, bottom; };
typedef RECT* LPRECT;
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Runs in the reverse order of CreateWindowExA's x, y, width, height.
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

ATOM RegisterClassA(const WNDCLASSA* window_class);
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, LPVOID param);
BOOL ShowWindow(HWND window, int show);
BOOL UpdateWindow(HWND window);
// Returns 0 for WM_QUIT but -1 on error, so a plain truth test keeps looping on failure.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int status);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HGDIOBJ GetStockObject(int object);

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND parent,
                        DLGPROC procedure, LPARAM init);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LONG GetWindowLongA(HWND window, int index);
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL GetWindowRect(HWND window, LPRECT rect);
int GetSystemMetrics(int index);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The registry: only HKEY_CURRENT_USER, read.
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define KEY_READ 0x20019
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_MORE_DATA 234L
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4
// Success is 0, the opposite sense of the BOOL functions.
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                      LPDWORD size);
LONG RegCloseKey(HKEY key);

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
BOOL SystemParametersInfoA(UINT action, UINT uparam, LPVOID pvparam, UINT flags);
// Success is a value above 31; smaller ones are errors.
UINT WinExec(LPCSTR command, UINT show);

// wsprintfA: at most 1024 characters including the terminator, like USER32's.
int wsprintfA(LPSTR out, LPCSTR format, ...);
