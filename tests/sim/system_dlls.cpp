// What a screen saver asks of the simulated system: its version, its
// system directory, the user's registry values, and the password DLLs of
// Windows 95, 98 and Me with their two functions.
#include "tests/sim/state.h"

#include <cstring>
#include <iterator>
#include <string>

using sim::detail::state;

namespace {

// Folds ASCII letters only; other bytes stay as they are. Paths, DLL names and registry keys go
// through it on both sides of a comparison, which makes those lookups case-insensitive.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Module n of this list is handle MODULE_BASE + n * 0x10000.
const char* const DLL_NAMES[] = {"PASSWORD.CPL", "MPR.DLL"};
const uintptr_t MODULE_BASE = 0x10000000;

// The index is shifted by one, so PASSWORD.CPL is 0x10010000 and MPR.DLL 0x10020000. The value is
// only compared, never dereferenced.
HMODULE ModuleHandle(size_t index) {
    return reinterpret_cast<HMODULE>(MODULE_BASE + (index + 1) * 0x10000);
}

// The index of the DLL `module` is, or -1.
int ModuleIndex(HMODULE module) {
    for (size_t i = 0; i < std::size(DLL_NAMES); ++i)
        if (ModuleHandle(i) == module) return int(i);
    return -1;
}

BOOL WINAPI SimVerifyScreenSavePwd(HWND window) {
    sim::detail::State& s = state();
    // Recorded before the answer is chosen, so a call that finds no scripted answer still shows up
    // in password_calls().
    s.password_calls.push_back(sim::PasswordCall{"VerifyScreenSavePwd", "", window});
    if (s.config.password_answers.empty()) return FALSE;
    BOOL answer = s.config.password_answers.front();
    s.config.password_answers.pop_front();
    return answer;
}

DWORD WINAPI SimPwdChangePasswordA(LPCSTR provider, HWND window, DWORD, DWORD) {
    state().password_calls.push_back(
        sim::PasswordCall{"PwdChangePasswordA", provider ? provider : "", window});
    return 0;
}

}  // namespace

namespace sim {
namespace detail {

// Takes only a path directly below system_dir: with "C:\Windows\System",
// "c:\windows\system\mpr.dll" leaves the name "MPR.DLL", while a bare "MPR.DLL" gives nullptr.
HMODULE LoadSystemDll(const char* path) {
    State& s = state();
    std::string wanted = Upper(path);
    std::string directory = Upper(s.config.system_dir);
    // Without the closing backslash, a sibling such as C:\WINDOWS\SYSTEM32 would pass the prefix
    // test below.
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    if (wanted.compare(0, directory.size(), directory) != 0) return nullptr;
    std::string name = wanted.substr(directory.size());
    // The name is upper case by now and the set is searched exactly, so system_dlls must hold
    // upper-case names.
    if (!s.config.system_dlls.count(name)) return nullptr;
    for (size_t i = 0; i < std::size(DLL_NAMES); ++i) {
        if (name == DLL_NAMES[i]) {
            ++s.module_loads[name];
            return ModuleHandle(i);
        }
    }
    return nullptr;
}

FARPROC SystemDllFunction(HMODULE module, const char* name) {
    int index = ModuleIndex(module);
    // missing_functions holds bare function names, matched by exact case and whichever module is
    // asked.
    if (index < 0 || state().config.missing_functions.count(name)) return nullptr;
    // Through void (*)(): the generic function pointer type casts are meant for.
    if (std::strcmp(DLL_NAMES[index], "PASSWORD.CPL") == 0 &&
        std::strcmp(name, "VerifyScreenSavePwd") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SimVerifyScreenSavePwd));
    if (std::strcmp(DLL_NAMES[index], "MPR.DLL") == 0 &&
        std::strcmp(name, "PwdChangePasswordA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SimPwdChangePasswordA));
    return nullptr;
}

bool FreeSystemDll(HMODULE module) {
    int index = ModuleIndex(module);
    if (index < 0) return false;
    int& loads = state().module_loads[DLL_NAMES[index]];
    // Refusing a release without a matching load keeps the count from going below zero, which
    // would falsify the sum in modules_loaded().
    if (loads == 0) return false;
    --loads;
    return true;
}

}  // namespace detail

const std::vector<std::string>& libraries_loaded() { return state().libraries_loaded; }

int modules_loaded() {
    int loaded = 0;
    // Counts loads rather than DLLs: one DLL loaded twice and freed once still adds 1.
    for (const auto& module : state().module_loads) loaded += module.second;
    return loaded;
}

int registry_keys_open() {
    int open = 0;
    for (const std::string& key : state().open_keys) open += !key.empty();
    return open;
}

const std::vector<PasswordCall>& password_calls() { return state().password_calls; }

}  // namespace sim

DWORD GetVersion() {
    // 98 reports 4.10 with the high bit; XP 5.1 build 2600.
    return state().config.windows_9x ? 0xC0000A04u : 0x0A280105u;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    const std::string& directory = state().config.system_dir;
    // When the buffer is too small it stays untouched and the result is the size needed with the
    // terminator; on success the terminator is not counted. The 17 characters of
    // "C:\Windows\System" need a size of 18.
    if (directory.size() >= size) return UINT(directory.size() + 1);
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return UINT(directory.size());
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM, PHKEY result) {
    sim::detail::State& s = state();
    if (key != HKEY_CURRENT_USER || !subkey || !result) return ERROR_FILE_NOT_FOUND;
    // Keys are not stored by themselves: one exists when some value's path lies below it. The
    // backslash keeps "Control Panel\Desk" from matching "Control Panel\Desktop".
    std::string prefix = Upper(subkey) + "\\";
    bool exists = false;
    for (const auto& value : s.config.user_registry)
        exists = exists || Upper(value.first).compare(0, prefix.size(), prefix) == 0;
    if (!exists) return ERROR_FILE_NOT_FOUND;
    // Slots are only appended, so the new size is a handle that is never 0 and never reused before
    // a reset.
    s.open_keys.push_back(Upper(subkey));
    *result = reinterpret_cast<HKEY>(uintptr_t(s.open_keys.size()));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, BYTE* data, LPDWORD size) {
    sim::detail::State& s = state();
    uintptr_t n = reinterpret_cast<uintptr_t>(key);
    if (n == 0 || n > s.open_keys.size() || s.open_keys[n - 1].empty() || !name)
        return ERROR_FILE_NOT_FOUND;
    std::string wanted = s.open_keys[n - 1] + "\\" + Upper(name);
    for (const auto& value : s.config.user_registry) {
        if (Upper(value.first) != wanted) continue;
        const std::string& bytes = value.second.bytes;
        if (type) *type = value.second.type;
        if (!size) return ERROR_SUCCESS;
        // The caller's capacity is saved first because *size is then overwritten with the value's
        // length, which the caller gets even when no data is copied. A 4-byte value with room for
        // 2 sets *size to 4 and returns ERROR_MORE_DATA.
        DWORD room = *size;
        *size = DWORD(bytes.size());
        if (!data) return ERROR_SUCCESS;
        if (bytes.size() > room) return ERROR_MORE_DATA;
        std::memcpy(data, bytes.data(), bytes.size());
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY key) {
    sim::detail::State& s = state();
    uintptr_t n = reinterpret_cast<uintptr_t>(key);
    if (n == 0 || n > s.open_keys.size() || s.open_keys[n - 1].empty()) return ERROR_FILE_NOT_FOUND;
    // Emptied rather than erased, since erasing would shift the later slots and change what their
    // handles mean. The empty string also makes a second close or a later query fail.
    s.open_keys[n - 1].clear();
    return ERROR_SUCCESS;
}
