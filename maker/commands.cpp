// The maker's commands: what each button and field does, the file
// dialogs (the pictures, a folder of them, the icon, where the installer
// goes), the build with its Cancel, and Test it.
#include "maker/window.h"

#include "cli/targets.h"
#include "cli/wide.h"
#include "maker/resource.h"

#include <shlobj.h>

namespace maker {

void Maker::Command(int id, int code, HWND) {
    switch (id) {
    case CTL_ADD: return AddFiles();
    case CTL_ADD_FOLDER: return AddFolder();
    case CTL_REMOVE:
    case CTL_UP:
    case CTL_DOWN: return MovePicture(id);
    case CTL_CAPTION:
        if (code == EN_CHANGE) CaptionChanged();
        return;
    case CTL_TITLE:
    case CTL_SECONDS:
    case CTL_BACKGROUND:
    case CTL_ICON:
        if (code == EN_CHANGE) SettingChanged(id);
        return;
    case CTL_ORDER:
    case CTL_FIT:
    case CTL_TRANSITION:
    case CTL_CODE_PAGE:
        if (code == CBN_SELCHANGE) SettingChanged(id);
        return;
    case CTL_ICON_BROWSE: return BrowseIcon();
    case CTL_BUILD: return StartBuild();
    case IDCANCEL:  // Esc, through the dialog manager
    case CTL_CANCEL:
        if (build_job_.running()) build_job_.Cancel();
        return;
    case CTL_TEST: return TestIt();
    }
}

// An open or save dialog of the window's, on `size` characters at `name`
// (the name offered, or ""), with `flags` beside the ones all three take.
OPENFILENAMEW Maker::FileDialog(const wchar_t* title, const wchar_t* filter, wchar_t* name,
                                size_t size, DWORD flags) {
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = DWORD(size);
    dialog.lpstrTitle = title;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | flags;
    return dialog;
}

void Maker::AddFiles() {
    std::vector<wchar_t> names(64 * 1024, L'\0');
    std::wstring folder = Wide(model_.settings().folder);
    OPENFILENAMEW dialog =
        FileDialog(L"Add pictures",
                   L"Pictures (JPEG, GIF, BMP, PNG...)\0*.jpg;*.jpeg;*.jfif;*.gif;*.bmp;*.png;"
                   L"*.tga;*.psd;*.pnm;*.ppm;*.pgm;*.pic\0All files\0*.*\0",
                   names.data(), names.size(), OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    if (!GetOpenFileNameW(&dialog)) return;
    // One file: its path; several: the folder, then each name, each ended
    // by a NUL, and a NUL after the last.
    std::vector<std::string> paths;
    std::wstring first(names.data());
    const wchar_t* next = names.data() + first.size() + 1;
    if (!*next) {
        paths.push_back(cli::Utf8(first.c_str(), first.size()));
        size_t slash = first.find_last_of(L'\\');
        if (slash != std::wstring::npos) first = first.substr(0, slash);
    } else {
        for (; *next; next += wcslen(next) + 1) {
            std::wstring path = first + (first.back() == L'\\' ? L"" : L"\\") + next;
            paths.push_back(cli::Utf8(path.c_str(), path.size()));
        }
    }
    model_.settings().folder = cli::Utf8(first.c_str(), first.size());
    AddPaths(paths);
}

void Maker::AddFolder() {
    BROWSEINFOW browse = {};
    browse.hwndOwner = window_;
    browse.lpszTitle = L"The folder's pictures are added in the order of their names.";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return;
    wchar_t path[MAX_PATH];
    bool ok = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    if (!ok) return;
    std::string folder = cli::Utf8(path, wcslen(path));
    model_.settings().folder = folder;
    AddPaths({folder});
}

void Maker::BrowseIcon() {
    wchar_t name[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog =
        FileDialog(L"The installer's icon", L"Icons (*.ico)\0*.ico\0All files\0*.*\0", name,
                   sizeof name / sizeof name[0], OFN_FILEMUSTEXIST);
    if (GetOpenFileNameW(&dialog)) SetWindowTextW(icon_, name);
}

void Maker::Busy(bool busy) {
    const int ids[] = {CTL_PICTURES, CTL_ADD,   CTL_ADD_FOLDER, CTL_REMOVE,     CTL_UP,
                       CTL_DOWN,     CTL_CAPTION, CTL_TITLE,    CTL_SECONDS,    CTL_ORDER,
                       CTL_FIT,      CTL_TRANSITION, CTL_BACKGROUND, CTL_CODE_PAGE, CTL_ICON,
                       CTL_ICON_BROWSE, CTL_TEST};
    for (int id : ids) EnableWindow(GetDlgItem(window_, id), !busy);
    EnableWindow(cancel_, busy);
    if (busy) {
        SetFocus(cancel_);
    } else {
        SelectionChanged();
        EnableWindow(test_, !built_.empty());
    }
    UpdateBuildNote();
}

void Maker::StartBuild() {
    if (build_job_.running() || !model_.BuildProblem().empty()) return;
    // The title makes the first name offered, less what no file name holds.
    std::wstring name = Wide(model_.settings().output);
    if (name.empty()) {
        name = Wide(model_.settings().title);
        for (wchar_t& c : name)
            if (wcschr(L"\\/:*?\"<>|", c)) c = L'_';
        name += L".exe";
    }
    name.resize(MAX_PATH * 4, L'\0');
    OPENFILENAMEW dialog =
        FileDialog(L"Save the installer as (its name is the installed screen saver's name)",
                   L"Installers (*.exe)\0*.exe\0", &name[0], name.size(),
                   OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
    dialog.lpstrDefExt = L"exe";
    if (!GetSaveFileNameW(&dialog)) return;
    std::string output = cli::Utf8(name.c_str(), wcslen(name.c_str()));
    model_.settings().output = output;
    built_.clear();
    SetText(result_, "Building " + output + "...");
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    Busy(true);
    if (!build_job_.Start(model_.Request(output), window_, WM_BUILD_PROGRESS, WM_BUILD_DONE)) {
        Busy(false);
        Status("The build could not be started.");
    }
    UpdateBuildNote();
}

void Maker::BuildDone() {
    Messages messages;
    int status = build_job_.Finish(&messages);
    if (status == 0) {
        built_ = build_job_.request().options.output;
        SendMessageW(progress_, PBM_SETPOS, 100, 0);
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        uint64_t size = 0;
        if (GetFileAttributesExW(Wide(built_).c_str(), GetFileExInfoStandard, &data))
            size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        SetText(result_, "Built " + built_ + ": " + cli::WithThousands(size) +
                             " bytes. It installs the screen saver " +
                             cli::SaverName(cli::InstallerBaseName(built_)) + ".");
        Status("Done. Test it runs the installer.");
        KeepSettings();
    } else {
        SendMessageW(progress_, PBM_SETPOS, 0, 0);
        SetText(result_, build_job_.cancelled() ? "Cancelled: no installer was written."
                                                : "The build failed: no installer was written.");
        ShowStatus(messages);
    }
    Busy(false);
    if (closing_) DestroyWindow(window_);
}

void Maker::TestIt() {
    if (built_.empty()) return;
    std::wstring path = Wide(built_);
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        Status("The installer could not be started.");
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace maker
