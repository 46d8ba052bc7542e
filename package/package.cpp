// The installer's package readers over its own file.
#include "package/package.h"

#include "package/locator.h"

using namespace package;

uint32_t install_size_total = 0;

ByteSource HandleSource(HFILE* file) {
    ByteSource source;
    source.context = file;
    source.read_at = [](void* context, uint64_t offset, void* out, uint32_t count) -> int {
        HFILE handle = *static_cast<HFILE*>(context);
        return offset < OFFSET_LIMIT && _llseek(handle, LONG(offset), FILE_BEGIN) == LONG(offset) &&
               _lread(handle, out, count) == count;
    };
    return source;
}

HFILE OpenPackage() {
    char path[256];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that filled the whole buffer was cut short: it names another
    // file, or none.
    if (length == 0 || length >= sizeof path) return HFILE_ERROR;
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return HFILE_ERROR;
    LocatorResult found = LocatePackage(HandleSource(&file));
    if (found.step != LocatorStep::Found ||
        _llseek(file, LONG(found.target), FILE_BEGIN) != LONG(found.target)) {
        _lclose(file);
        return HFILE_ERROR;
    }
    return file;
}

void ReadPackageTitle(char* title) {
    HFILE file = OpenPackage();
    if (file == HFILE_ERROR) return;
    // Straight into the caller's buffer: a short read leaves the rest as
    // it was.
    _lread(file, title, TITLE_SIZE);
    _lclose(file);
}

int ReadPackageEntry(HFILE file, PackageEntry* entry) {
    unsigned char record[ENTRY_SIZE];
    if (_lread(file, record, ENTRY_SIZE) != ENTRY_SIZE) return 0;
    *entry = DecodeEntry(record);
    return 1;
}

int ScanEntryTable() {
    HFILE file = OpenPackage();
    if (file == HFILE_ERROR) return 0;
    // Past the title; first_file_number is read but the total needs it not.
    unsigned char number[2];
    _llseek(file, TITLE_SIZE, FILE_CURRENT);
    _lread(file, number, sizeof number);
    PackageEntry entry;
    while (ReadPackageEntry(file, &entry)) {
        install_size_total += EntryInstallSize(entry);
        if (IsTerminator(entry)) break;
    }
    _lclose(file);
    return 1;
}
