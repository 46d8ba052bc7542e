#include "installer/installer.h"

#include "installer/shell.h"
#include "package/names.h"
#include "package/package.h"

namespace {

constexpr char REPLACE_FORMAT[] =
    "There is already a screen saver by the same name (%s) installed on your system.  "
    "Would you like to replace it?";
constexpr char RENAME_FORMAT[] =
    "If you would like to change the name of the .SCR file that would be installed on "
    "your system, simply change the installers file name (%s) and run it again.";
constexpr char DISK_FORMAT[] =
    "You will need %s kilobytes free in your Windows directory to install this screen "
    "saver.  It appears that you only have %s kilobytes free on this drive.  Would you "
    "like to continue the installation?";

constexpr size_t TEXT_SIZE = 512;
static_assert(sizeof(REPLACE_FORMAT) - 2 + MAX_PATH - 1 <= TEXT_SIZE, "replace prompt fits");
static_assert(sizeof(RENAME_FORMAT) - 2 + MAX_PATH - 1 <= TEXT_SIZE, "rename notice fits");
static_assert(sizeof(DISK_FORMAT) - 4 + 2 * 13 <= TEXT_SIZE, "disk prompt fits");

constexpr uint32_t FREE_UNKNOWN = 0xFFFFFFFFu;
constexpr size_t QUERY_PATH_LIMIT = 32;

typedef BOOL(WINAPI* DiskFreeQuery)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// Asks whether to replace the saver already there and, on No, tells how to
// install under another name. Returns 1 for Yes, 0 for No.
int AskReplace(const char* name, const char* base) {
    char text[TEXT_SIZE];
    wsprintfA(text, REPLACE_FORMAT, name);
    if (MessageBoxA(NULL, text, "Replace Screen Saver?", MB_YESNO | MB_ICONQUESTION) != IDNO)
        return 1;
    char installer_name[MAX_PATH];
    installer_name[0] = '\0';
    AppendText(installer_name, sizeof installer_name, base);
    AppendText(installer_name, sizeof installer_name, ".EXE");
    wsprintfA(text, RENAME_FORMAT, installer_name);
    MessageBoxA(NULL, text, "Rename Installer", MB_OK | MB_ICONINFORMATION);
    return 0;
}

// Whether any file or directory of that name exists, hidden and system
// files included.
int PathExists(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

}  // namespace

int CheckExistingSaver(HINSTANCE instance) {
    char module_path[MAX_PATH];
    char windows_dir[MAX_PATH];
    if (!ReadModulePath(instance, module_path)) return 1;
    if (!ReadWindowsDirectory(windows_dir, MAX_PATH)) return 1;
    // The name keeps the module name's letter case. A name or path too long
    // for MAX_PATH cannot be a file the installer could write: no prompt.
    char base[MAX_PATH];
    char name[MAX_PATH];
    InstallerBaseName(module_path, base, sizeof base);
    name[0] = '\0';
    if (!AppendText(name, sizeof name, base) || !AppendText(name, sizeof name, ".SCR")) return 1;
    char path[MAX_PATH];
    path[0] = '\0';
    if (!AppendText(path, sizeof path, windows_dir) || !AppendBackslash(path, sizeof path) ||
        !AppendText(path, sizeof path, name))
        return 1;
    if (!PathExists(path)) return 1;
    return AskReplace(name, base);
}

uint32_t QueryFreeKilobytes(const char* windows_dir) {
    // Only the drive's root or a share's top is asked about: the directory
    // cut after its last backslash within the first 32 characters.
    char root[QUERY_PATH_LIMIT + 1];
    size_t cut = 0;
    for (size_t i = 0; i < QUERY_PATH_LIMIT && windows_dir[i] != '\0'; ++i) {
        root[i] = windows_dir[i];
        if (windows_dir[i] == '\\') cut = i + 1;
    }
    root[cut] = '\0';

    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    if (kernel != NULL) {
        FARPROC found = GetProcAddress(kernel, "GetDiskFreeSpaceExA");
        DiskFreeQuery query = reinterpret_cast<DiskFreeQuery>(reinterpret_cast<void (*)()>(found));
        ULARGE_INTEGER available, total, total_free;
        BOOL ok = query != NULL && query(root, &available, &total, &total_free);
        FreeLibrary(kernel);
        if (ok) return uint32_t(available.QuadPart >> 10);
    }
    DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
    if (!GetDiskFreeSpaceA(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &total_clusters))
        return FREE_UNKNOWN;
    uint64_t free_bytes = uint64_t(bytes_per_sector) * free_clusters * sectors_per_cluster;
    return uint32_t(free_bytes >> 10);
}

int CheckDiskSpace() {
    if (!ScanEntryTable()) return 1;
    char windows_dir[512];
    if (!ReadWindowsDirectory(windows_dir, sizeof windows_dir)) return 1;
    uint32_t free_kb = QueryFreeKilobytes(windows_dir);
    uint32_t need_kb = install_size_total >> 10;
    if (free_kb > need_kb) return 1;
    char need_text[14];
    char free_text[14];
    FormatThousands(need_kb, need_text);
    FormatThousands(free_kb, free_text);
    char text[TEXT_SIZE];
    wsprintfA(text, DISK_FORMAT, need_text, free_text);
    return MessageBoxA(NULL, text, "Disk Full", MB_OKCANCEL | MB_ICONINFORMATION) != IDCANCEL;
}

char* FormatThousands(uint32_t value, char* out) {
    // Digits come least significant first, a comma after every third when
    // another follows; then the text is turned round.
    int length = 0;
    int digits = 0;
    do {
        if (digits != 0 && digits % 3 == 0) out[length++] = ',';
        out[length++] = char('0' + value % 10);
        ++digits;
        value /= 10;
    } while (value != 0);
    out[length] = '\0';
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        char swap = out[i];
        out[i] = out[j];
        out[j] = swap;
    }
    return out;
}
