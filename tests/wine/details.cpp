// What Windows itself reads of an installer's own resources, one line each:
// the version details through GetFileVersionInfoW and VerQueryValueW, and
// for each size Explorer asks for, the image of icon group 101 the system
// picks and the size of the icon it makes of it. tests/wine/run compares
// the lines with tests/wine/expected/own-resources-details.txt.
//
//   details.exe INSTALLER
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// The last byte of the zeroed buffer is withheld from the conversion, so the printed text is
// terminated even when a long value does not fit.
void PrintWide(const char* label, const wchar_t* text) {
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
    std::printf("%s%s\n", label, utf8);
}

void PrintVersion(const wchar_t* path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<char> info(size ? size : 1);
    if (!size || !GetFileVersionInfoW(path, 0, size, info.data())) {
        std::printf("version: none (error %lu)\n", GetLastError());
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer handed back lies inside info, so nothing is freed and info must outlive each
    // use. Every DWORD packs two numbers, high word first: 0x00010002 prints as 1.2.
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        std::printf("fixed: file %u.%u.%u.%u, product %u.%u.%u.%u, type %lu\n",
                    HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                    HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                    HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                    HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS),
                    fixed->dwFileType);
    DWORD* translation = nullptr;
    // Only the first language and code page pair is printed. The bytes 09 04 B0 04 read as
    // 0x04B00409, and low word first gives "0409 04b0".
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) && length >= 4)
        std::printf("translation: %04x %04x\n", LOWORD(*translation), HIWORD(*translation));
    const wchar_t* keys[] = {L"CompanyName", L"FileDescription", L"FileVersion",
                             L"LegalCopyright", L"ProductName", L"ProductVersion"};
    for (const wchar_t* key : keys) {
        wchar_t query[128];
        // The string table is fixed, not taken from the translation above, so strings stored only
        // under another language print as none.
        wsprintfW(query, L"\\StringFileInfo\\040904B0\\%s", key);
        wchar_t* value = nullptr;
        char label[64] = {};
        // Holding back three bytes leaves room for the colon, the space and the terminator.
        WideCharToMultiByte(CP_UTF8, 0, key, -1, label, sizeof label - 3, nullptr, nullptr);
        lstrcatA(label, ": ");
        if (VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) && value)
            PrintWide(label, value);
        else
            std::printf("%snone\n", label);
    }
}

void PrintIcons(const wchar_t* path) {
    // Mapped as data, the installer can be searched for resources without any of its code running.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // RT_GROUP_ICON and RT_ICON, spelt as the W functions take them.
    HRSRC group = module ? FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)) : nullptr;
    BYTE* directory = group ? static_cast<BYTE*>(LockResource(LoadResource(module, group))) : nullptr;
    if (!directory) {
        std::printf("icon group 101: none\n");
        return;
    }
    // The image count is a little-endian word at offset 4: bytes 04 00 give 4.
    std::printf("icon group 101: %u images\n", unsigned(directory[4] | directory[5] << 8));
    for (int size : {16, 32, 48, 256}) {
        // An id of 0 means no match; image and icon then stay null and the line reads "image 0,
        // 0x0".
        int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        HRSRC image = id ? FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)) : nullptr;
        HICON icon = nullptr;
        if (image)
            icon = CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(module, image))),
                                            SizeofResource(module, image), TRUE, 0x00030000, size,
                                            size, LR_DEFAULTCOLOR);
        ICONINFO parts = {};
        BITMAP bitmap = {};
        // A monochrome icon has no colour bitmap; its mask stacks both halves, so a 32x32 one
        // reports 32x64.
        if (icon && GetIconInfo(icon, &parts))
            GetObjectW(parts.hbmColor ? parts.hbmColor : parts.hbmMask, sizeof bitmap, &bitmap);
        std::printf("icon for %dx%d: image %d, %ldx%ld\n", size, size, id, bitmap.bmWidth,
                    bitmap.bmHeight);
        // GetIconInfo makes new bitmaps that belong to the caller, so they are deleted apart from
        // the icon, in every round.
        if (parts.hbmColor) DeleteObject(parts.hbmColor);
        if (parts.hbmMask) DeleteObject(parts.hbmMask);
        if (icon) DestroyIcon(icon);
    }
    // Comes after the loop because directory points into the mapped module.
    FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: details.exe INSTALLER\n");
        return 2;
    }
    wchar_t path[MAX_PATH];
    // The conversion returns 0 when the path and its terminator exceed MAX_PATH characters.
    if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH)) return 2;
    PrintVersion(path);
    PrintIcons(path);
    return 0;
}
