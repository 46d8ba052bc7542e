// Where the saver's data is and what it says: the data directory the
// installer made, the data file in it and the user's choices kept in the
// registry.
#include "saver/saver.h"

#include "package/names.h"

#include <cstring>

using slideshow::Settings;

slideshow::Settings settings;
char data_directory[MAX_PATH];
char base_name[MAX_PATH];

namespace {

const char USER_KEY_PREFIX[] = "Software\\Quilmont\\Vorelta\\";
// The registry values of the choices the settings dialog offers.
const char* const USER_VALUES[] = {"seconds",  "order", "fit",    "transition", "motion",
                                   "monitors", "clock", "volume", "mute"};
const int USER_VALUE_COUNT = sizeof USER_VALUES / sizeof USER_VALUES[0];

// The long name of the last component of `path`, which Windows may have
// started us by in its 8.3 form (system.ini holds the short form), or the
// installer's own spelling of a directory's name. Returns 1 with it in
// `name`, 0 when there is no such file.
int LongNameOf(const char* path, char* name, size_t size) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    lstrcpynA(name, found.cFileName, int(size));
    return 1;
}

// The installer names the saver <BASE>.SCR, upper-cased, and its data
// directory <WinDir>\QUILMONT\VORELTA\<base> in the installer's own case;
// names on Windows match in any case, and the directory's entry gives back
// the installer's. Leaves data_directory and base_name empty when the
// directory is not there.
int FindDataDirectory(const char* module_path) {
    char long_name[MAX_PATH];
    if (!LongNameOf(module_path, long_name, sizeof long_name)) {
        const char* slash = std::strrchr(module_path, '\\');
        lstrcpynA(long_name, slash ? slash + 1 : module_path, sizeof long_name);
    }
    char base[MAX_PATH];
    if (InstallerBaseName(long_name, base, sizeof base) <= 0) return 0;
    char path[MAX_PATH];
    UINT length = GetWindowsDirectoryA(path, sizeof path);
    if (length == 0 || length >= sizeof path) return 0;
    if (!AppendBackslash(path, sizeof path) ||
        !AppendText(path, sizeof path, DATA_DIRECTORY_PATH "\\") ||
        !AppendText(path, sizeof path, base))
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    if (!LongNameOf(path, base_name, sizeof base_name))
        lstrcpynA(base_name, base, sizeof base_name);
    lstrcpynA(data_directory, path, sizeof data_directory);
    return AppendBackslash(data_directory, sizeof data_directory);
}

// Run from anywhere else (a build folder, a copy on a stick), the data file
// and the pictures are looked for beside the program.
void UseProgramFolder(const char* module_path) {
    const char* slash = std::strrchr(module_path, '\\');
    int folder = slash ? int(slash + 1 - module_path) : 0;
    lstrcpynA(data_directory, module_path, folder + 1);
    InstallerBaseName(module_path, base_name, sizeof base_name);
}

void ReadDataFile() {
    char path[MAX_PATH];
    lstrcpynA(path, data_directory, sizeof path);
    char name[MAX_PATH];
    if (DataFileName(1, 0, "", base_name, name, sizeof name) < 0 ||
        !AppendText(path, sizeof path, name))
        return;
    DWORD size = 0;
    HGLOBAL memory = ReadWholeFile(path, DATA_FILE_SIZE_LIMIT, &size);
    if (!memory) return;
    const char* text = static_cast<const char*>(GlobalLock(memory));
    if (text) {
        slideshow::ReadSettings(text, size, &settings);
        GlobalUnlock(memory);
    }
    GlobalFree(memory);
}

// A picture with no caption but the day it was taken shows that day, in
// the user's long date format; none where the call fails.
void CaptionDates() {
    for (int i = 0; i < settings.picture_count; ++i) {
        slideshow::Picture& picture = settings.pictures[i];
        if (picture.caption[0] || !picture.taken.year) continue;
        SYSTEMTIME day = {};
        day.wYear = picture.taken.year;
        day.wMonth = picture.taken.month;
        day.wDay = picture.taken.day;
        day.wDayOfWeek = WORD(slideshow::DayOfWeek(picture.taken));
        if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &day, nullptr, picture.caption,
                            sizeof picture.caption))
            picture.caption[0] = '\0';
    }
}

// The key of this saver's choices; 0 when the base name is unknown or too long.
int UserKeyName(char* key, size_t size) {
    if (!base_name[0]) return 0;
    lstrcpynA(key, USER_KEY_PREFIX, int(size));
    return AppendText(key, size, base_name);
}

// Each value goes through the data file's checks: a damaged or foreign one
// changes nothing.
void ReadUserChoices() {
    char key_name[MAX_PATH + 32];
    HKEY key;
    if (!UserKeyName(key_name, sizeof key_name) ||
        RegOpenKeyExA(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (const char* name : USER_VALUES) {
        char value[32];
        DWORD type = 0, size = sizeof value - 1;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        value[size < sizeof value ? size : sizeof value - 1] = '\0';
        slideshow::ApplySetting(&settings, name, value);
    }
    RegCloseKey(key);
}

}  // namespace

HGLOBAL ReadWholeFile(const char* path, DWORD limit, DWORD* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    HGLOBAL memory = nullptr;
    if (low != INVALID_FILE_SIZE && high == 0 && low != 0 && low <= limit)
        memory = GlobalAlloc(GMEM_MOVEABLE, low);
    void* bytes = memory ? GlobalLock(memory) : nullptr;
    DWORD got = 0;
    if (bytes) {
        // A file that shrinks while it is read is as bad as a short one.
        if (!ReadFile(file, bytes, low, &got, nullptr)) got = 0;
        GlobalUnlock(memory);
    }
    CloseHandle(file);
    if (memory && got != low) {
        GlobalFree(memory);
        memory = nullptr;
    }
    *size = memory ? low : 0;
    return memory;
}

void LoadSettings() {
    slideshow::DefaultSettings(&settings);
    char module_path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module_path, sizeof module_path);
    if (length == 0 || length >= sizeof module_path) return;
    if (!FindDataDirectory(module_path)) UseProgramFolder(module_path);
    ReadDataFile();
    CaptionDates();
    ReadUserChoices();
}

int SaveUserChoices() {
    char key_name[MAX_PATH + 32];
    HKEY key;
    if (!UserKeyName(key_name, sizeof key_name) ||
        RegCreateKeyExA(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    char seconds[16], volume[16];
    wsprintfA(seconds, "%d", settings.seconds);
    wsprintfA(volume, "%d", settings.volume);
    const char* values[] = {seconds,
                            slideshow::OrderName(settings.order),
                            slideshow::FitName(settings.fit),
                            slideshow::TransitionName(settings.transition),
                            slideshow::MotionName(settings.motion),
                            slideshow::MonitorsName(settings.monitors),
                            slideshow::ClockName(settings.clock),
                            volume,
                            slideshow::MuteName(settings.mute)};
    static_assert(sizeof values / sizeof values[0] == USER_VALUE_COUNT, "a text for every value");
    int saved = 1;
    for (int i = 0; i < USER_VALUE_COUNT; ++i) {
        if (RegSetValueExA(key, USER_VALUES[i], 0, REG_SZ, reinterpret_cast<const BYTE*>(values[i]),
                           DWORD(lstrlenA(values[i]) + 1)) != ERROR_SUCCESS)
            saved = 0;
    }
    RegCloseKey(key);
    return saved;
}
