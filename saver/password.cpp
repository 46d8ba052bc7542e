#include "saver/password.h"

namespace {

typedef BOOL(WINAPI* VerifyCall)(HWND);
typedef DWORD(WINAPI* ChangeCall)(LPCSTR, HWND, DWORD, DWORD);

// The loaded check, while the full-screen show runs with one.
HMODULE password_cpl;
VerifyCall verify;

int IsWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

// The 9x Control Panel writes the value as a DWORD; older tools wrote it
// as binary or as text. Any of them not zero means "Password protected".
int PasswordProtected() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    BYTE value[16] = {};
    DWORD type = 0, size = sizeof value - 1;
    LONG read = RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, &type, value, &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || size > sizeof value - 1) return 0;
    if (type == REG_SZ) return value[0] >= '1' && value[0] <= '9';
    if (type != REG_DWORD && type != REG_BINARY) return 0;
    for (DWORD i = 0; i < size; ++i)
        if (value[i]) return 1;
    return 0;
}

// Through void (*)(): the generic function pointer type casts are meant for.
template <typename Call>
Call Find(HMODULE module, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

int StartPasswordCheck() {
    EndPasswordCheck();
    if (!IsWindows9x() || !PasswordProtected()) return 0;
    password_cpl = LoadSystemLibrary("PASSWORD.CPL");
    if (!password_cpl) return 0;
    verify = Find<VerifyCall>(password_cpl, "VerifyScreenSavePwd");
    if (!verify) {
        EndPasswordCheck();
        return 0;
    }
    BOOL old_state;
    SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &old_state, 0);
    return 1;
}

int PasswordAllowsClose(HWND window) { return !verify || verify(window); }

void EndPasswordCheck() {
    if (verify) {
        BOOL old_state;
        SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &old_state, 0);
    }
    verify = nullptr;
    if (password_cpl) FreeLibrary(password_cpl);
    password_cpl = nullptr;
}

// Never from the folder the saver was started from, where anyone could put
// a password.cpl of their own.
HMODULE LoadSystemLibrary(const char* name) {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
    if (length == 0 || length >= MAX_PATH - 16) return nullptr;
    char* end = path + length;
    if (end[-1] != '\\') *end++ = '\\';
    while (*name) *end++ = *name++;
    *end = '\0';
    return LoadLibraryA(path);
}

int ChangePassword(HWND parent) {
    if (!IsWindows9x()) return 0;
    HMODULE mpr = LoadSystemLibrary("MPR.DLL");
    if (!mpr) return 0;
    ChangeCall change = Find<ChangeCall>(mpr, "PwdChangePasswordA");
    // "SCRSAVE" names the screen saver's password among the providers'.
    if (change) change("SCRSAVE", parent, 0, 0);
    FreeLibrary(mpr);
    return change != nullptr;
}
