#include "installer/installer.h"

#include "installer/shell.h"
#include "package/names.h"
#include "package/package.h"
#include "resources/resource.h"

namespace {

constexpr UINT TRANSFER_SIZE = 2048;

// Shows the title and centres the dialog, then posts the command a click on
// OK would bring, so the work starts once the modal loop runs.
void SetUpProgress(HWND dialog) {
    char text[256];
    wsprintfA(text, "%s Screen Saver Installation", saver_title);
    SetWindowTextA(dialog, text);
    wsprintfA(text, "%s Screen Saver", saver_title);
    SetDlgItemTextA(dialog, IDC_SAVER_NAME, text);
    CenterDialog(dialog);
    PostMessageA(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// Appends a backslash and the saver file name to a Windows directory.
// Returns 0 when there is no saver name or the path would not fit.
int AppendSaverName(char* path) {
    return saver_file_name[0] != '\0' && AppendBackslash(path, MAX_PATH) &&
           AppendText(path, MAX_PATH, saver_file_name);
}

// Where an entry goes: entry 0 to `saver_path`, entry 1 to <base>.DAT and
// the rest to numbered files in the data directory. Returns 0 when that
// place cannot be named, and the entry is then passed over.
int FormEntryTarget(HWND dialog, uint32_t index, const package::PackageEntry& entry,
                    uint16_t first_file_number, const char* saver_path, char* target) {
    if (index == 0) {
        target[0] = '\0';
        return AppendText(target, MAX_PATH, saver_path) && target[0] != '\0';
    }
    char module_path[MAX_PATH];
    if (!BuildDataDirectory(dialog, target, module_path)) return 0;
    char base[MAX_PATH], name[MAX_PATH];
    if (InstallerBaseName(module_path, base, sizeof base) < 0 ||
        DataFileName(index, first_file_number, entry.extension, base, name, sizeof name) < 0)
        return 0;
    return AppendBackslash(target, MAX_PATH) && AppendText(target, MAX_PATH, name);
}

// Copies a stored entry through the transfer buffer. A read that fails or
// comes up empty ends the copy; write results are not looked at.
void CopyStoredEntry(HFILE package, const package::PackageEntry& entry, const char* target,
                     char* buffer) {
    // An offset of 2 GiB or more fails the seek and leaves the handle on the
    // table: the file is made but gets none of those bytes.
    LONG offset = LONG(entry.offset);
    bool positioned = offset >= 0 && _llseek(package, offset, FILE_BEGIN) == offset;
    HFILE out = _lcreat(target, 0);
    if (out == HFILE_ERROR) return;
    if (!positioned) {
        _lclose(out);
        return;
    }
    // 64 bits, so a stored size near 2^32 cannot wrap the count.
    uint64_t total = 0;
    UINT count;
    do {
        count = _lread(package, buffer, TRANSFER_SIZE);
        if (count == UINT(HFILE_ERROR)) count = 0;
        total += count;
        UINT keep = total <= entry.stored_size ? count : UINT(entry.stored_size - (total - count));
        if (keep != 0) _lwrite(out, buffer, keep);
    } while (count != 0 && total <= entry.stored_size);
    _lclose(out);
}

// Places every entry of the table, from the record after the header on.
// Returns the package handle, or HFILE_ERROR when it could not be opened
// again after a compressed entry.
HFILE PlaceTable(HWND dialog, HFILE package, uint16_t first_file_number, const char* saver_path,
                 char* buffer) {
    package::PackageEntry entry;
    // A table cut short ends where its last whole record ends.
    if (!ReadPackageEntry(package, &entry)) return package;
    for (uint32_t index = 0; entry.stored_size != 0; ++index) {
        char target[MAX_PATH];
        int have_target =
            FormEntryTarget(dialog, index, entry, first_file_number, saver_path, target);
        LONG table_position = _llseek(package, 0, FILE_CURRENT);
        if (entry.unpacked_size != 0) {
            if (have_target) {
                _lclose(package);
                ExtractEntry(app_instance, int32_t(entry.offset), entry.unpacked_size,
                             entry.stored_size, target);
                package = OpenPackage();
                if (package == HFILE_ERROR) return package;
            }
        } else if (have_target) {
            CopyStoredEntry(package, entry, target, buffer);
        }
        _llseek(package, table_position, FILE_BEGIN);
        if (!ReadPackageEntry(package, &entry)) break;
    }
    return package;
}

// Writes every entry of the package to its place. A package that cannot
// be opened or read, or no transfer buffer, ends the work early.
void PlaceEntries(HWND dialog) {
    char saver_path[MAX_PATH];
    if (ReadWindowsDirectory(saver_path, MAX_PATH) && AppendSaverName(saver_path))
        UpperCaseAscii(saver_path);
    else
        saver_path[0] = '\0';

    HFILE package = OpenPackage();
    if (package == HFILE_ERROR) return;
    _llseek(package, package::TITLE_SIZE, FILE_CURRENT);
    unsigned char number[2];
    char* buffer = NULL;
    if (_lread(package, number, 2) == 2)
        buffer = static_cast<char*>(LocalAlloc(LMEM_FIXED, TRANSFER_SIZE));
    if (buffer != NULL) {
        package = PlaceTable(dialog, package, package::GetU16(number), saver_path, buffer);
        LocalFree(buffer);
    }
    if (package != HFILE_ERROR) _lclose(package);
}

// Makes the new file the system's screen saver. The profile gets the
// saver's short path only when there is one: it exists only for a file
// that is really there.
void RegisterSaver() {
    char path[MAX_PATH];
    if (!ReadWindowsDirectory(path, MAX_PATH)) return;
    char short_path[MAX_PATH];
    if (AppendSaverName(path)) {
        DWORD length = GetShortPathNameA(path, short_path, MAX_PATH);
        if (length != 0 && length < MAX_PATH)
            WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", short_path, "system.ini");
    }
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, NULL, SPIF_UPDATEINIFILE);
}

}  // namespace

int BuildDataDirectory(HWND dialog, char* target_path, char* module_path) {
    int have_windows_dir = ReadWindowsDirectory(target_path, MAX_PATH);
    HINSTANCE owner = reinterpret_cast<HINSTANCE>(LONG_PTR(GetWindowLongA(dialog, GWL_HINSTANCE)));
    int have_module = ReadModulePath(owner, module_path);
    // Without the Windows directory the path would be relative, and
    // without a base name it would end in an empty level: make nothing.
    char base[MAX_PATH];
    if (!have_windows_dir || !have_module || InstallerBaseName(module_path, base, sizeof base) <= 0)
        return 0;
    if (!AppendBackslash(target_path, MAX_PATH) ||
        !AppendText(target_path, MAX_PATH, DATA_COMPANY_DIRECTORY))
        return 0;
    CreateDirectoryA(target_path, NULL);
    if (!AppendText(target_path, MAX_PATH, "\\" DATA_PRODUCT_DIRECTORY)) return 0;
    CreateDirectoryA(target_path, NULL);
    if (!AppendBackslash(target_path, MAX_PATH) || !AppendText(target_path, MAX_PATH, base))
        return 0;
    CreateDirectoryA(target_path, NULL);
    return 1;
}

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetUpProgress(dialog);
        return TRUE;
    case WM_COMMAND:
        // The whole wParam: a notification code in the high word is not OK.
        if (wparam != IDOK && wparam != IDCANCEL) return FALSE;
        // The posted command comes before the dialog's first paint, and no
        // message is handled until the work is done: paint the texts now, or
        // the user watches an empty box.
        UpdateWindow(dialog);
        PlaceEntries(dialog);
        RegisterSaver();
        EndDialog(dialog, INT_PTR(wparam));
        return TRUE;
    }
    return FALSE;
}
