// The maker's commands: what each button and field does, the file
// dialogs (the pictures, a folder of them, the icon, where the installer
// goes), the build with its Cancel, and Test it.
#include "maker/window.h"

#include "reading/targets.h"
#include "system/wide.h"
#include "maker/resource.h"

#include <shlobj.h>

namespace maker {

// Turns the window's commands into work on the model and on two background jobs. Command sends
// each control's notification to a handler: paths chosen in the dialogs go to AddPaths or into an
// edit field, and slideshow files go through OpenShowFile and SaveShow. StartBuild hands a request
// to build_job_ and returns at once; BuildDone later collects the outcome, which must follow the
// job's done message. built_ holds the path of the last finished installer, and Test it depends on
// it. New and Open run only when nothing is busy and KeepChanges has agreed.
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
    case CTL_MUSIC:
        if (code == EN_CHANGE) SettingChanged(id);
        return;
    case CTL_ORDER:
    case CTL_FIT:
    case CTL_TRANSITION:
    case CTL_MOTION:
    case CTL_MONITORS:
    case CTL_CLOCK:
    case CTL_CODE_PAGE:
        if (code == CBN_SELCHANGE) SettingChanged(id);
        return;
    case CTL_CAPTIONS_FROM_NAME:
    case CTL_CAPTIONS_FROM_DATE:
        if (code == BN_CLICKED) SettingChanged(id);
        return;
    case CTL_ICON_BROWSE: return BrowseIcon();
    case CTL_MUSIC_BROWSE: return BrowseMusic();
    case CTL_BACKGROUND_PICK: return PickBackground();
    case CTL_NEW:
        if (!Busy() && KeepChanges()) NewShow();
        return;
    case CTL_OPEN:
        if (!Busy() && KeepChanges()) OpenShow();
        return;
    case CTL_SAVE:
    case CTL_SAVE_AS:
        if (!Busy()) SaveShow(id == CTL_SAVE_AS);
        return;
    case CTL_EXIT: PostMessageW(window_, WM_CLOSE, 0, 0); return;
    case CTL_BUILD: return StartBuild();
    case IDCANCEL:  // Esc, through the dialog manager
    case CTL_CANCEL:
        // Cancel only raises the job's flag. The window stays busy until the job's done message
        // arrives, so nothing is re-enabled here.
        if (build_job_.running()) build_job_.Cancel();
        if (add_job_.running()) add_job_.Cancel();
        return;
    case CTL_TEST: return TestIt();
    }
}

// An open or save dialog of the window's, on `size` characters at `name`
// (the name offered, or ""), with `flags` beside the ones all three take.
OPENFILENAMEW Maker::FileDialog(const wchar_t* title, const wchar_t* filter, wchar_t* name,
                                size_t size, DWORD flags) {
    // The structure holds pointers, not copies: the caller's buffer, title and filter must live
    // until the dialog has returned. `name` is both the name offered and the place the choice is
    // written to, and `size` counts characters, not bytes.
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
    // The buffer starts as all NULs, so the dialog opens with no name offered. It is large because
    // one selection may hold many names.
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
    // Reads up to the first NUL. With C:\Pics, a.jpg and b.jpg chosen, `first` is C:\Pics and
    // `next` points at a.jpg; with one file, `first` is the whole path and `next` stands on a NUL,
    // which is how the two cases are told apart.
    std::wstring first(names.data());
    const wchar_t* next = names.data() + first.size() + 1;
    if (!*next) {
        paths.push_back(sys::Utf8(first.c_str(), first.size()));
        size_t slash = first.find_last_of(L'\\');
        if (slash != std::wstring::npos) first = first.substr(0, slash);
    } else {
        for (; *next; next += wcslen(next) + 1) {
            // A drive's root comes with its backslash already (D:\), other folders without one, so
            // it is added only where it is lacking.
            std::wstring path = first + (first.back() == L'\\' ? L"" : L"\\") + next;
            paths.push_back(sys::Utf8(path.c_str(), path.size()));
        }
    }
    model_.settings().folder = sys::Utf8(first.c_str(), first.size());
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
    // The item list belongs to the caller, so it is freed before the result is looked at, on
    // success and failure alike. The conversion fails for an item that has no path in the file
    // system.
    CoTaskMemFree(chosen);
    if (!ok) return;
    std::string folder = sys::Utf8(path, wcslen(path));
    model_.settings().folder = folder;
    AddPaths({folder});
}

void Maker::BrowseIcon() {
    wchar_t name[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog =
        FileDialog(L"The installer's icon", L"Icons (*.ico)\0*.ico\0All files\0*.*\0", name,
                   sizeof name / sizeof name[0], OFN_FILEMUSTEXIST);
    // Setting the text of this single-line field raises EN_CHANGE just as typing does, so a
    // browsed path reaches SettingChanged by the same way as a typed one. BrowseMusic relies on
    // this too.
    if (GetOpenFileNameW(&dialog)) SetWindowTextW(icon_, name);
}

void Maker::BrowseMusic() {
    wchar_t name[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog = FileDialog(
        L"The slideshow's music",
        L"Music (*.wav, *.mid, *.mp3)\0*.wav;*.mid;*.midi;*.mp3\0All files\0*.*\0", name,
        sizeof name / sizeof name[0], OFN_FILEMUSTEXIST);
    if (GetOpenFileNameW(&dialog)) SetWindowTextW(music_, name);
}

// While a build or an add runs only Cancel acts; the window still moves,
// sizes and draws.
void Maker::SetBusy(bool busy) {
    const int ids[] = {CTL_ADD, CTL_ADD_FOLDER, CTL_TITLE, CTL_SECONDS, CTL_ORDER, CTL_FIT,
                       CTL_TRANSITION, CTL_MOTION, CTL_MONITORS, CTL_CLOCK,
                       CTL_CAPTIONS_FROM_NAME, CTL_CAPTIONS_FROM_DATE, CTL_BACKGROUND,
                       CTL_BACKGROUND_PICK, CTL_CODE_PAGE, CTL_ICON, CTL_ICON_BROWSE, CTL_MUSIC,
                       CTL_MUSIC_BROWSE};
    for (int id : ids) EnableWindow(GetDlgItem(window_, id), !busy);
    HMENU menu = GetMenu(window_);
    for (int id : {CTL_NEW, CTL_OPEN, CTL_SAVE, CTL_SAVE_AS})
        EnableMenuItem(menu, UINT(id), MF_BYCOMMAND | (busy ? MF_GRAYED : MF_ENABLED));
    EnableWindow(cancel_, busy);
    // Test it needs a finished installer as well as an idle window, so built_ must be up to date
    // before SetBusy is called: StartBuild clears it first, and BuildDone sets it first.
    EnableWindow(test_, !busy && !built_.empty());
    // The control that had the focus may just have been disabled, and the keyboard would then
    // reach nothing. Cancel is enabled above, before it is given the focus.
    if (busy) SetFocus(cancel_);
    SelectionChanged();
    UpdateBuildNote();
}

// The Save As dialog's hook. On OK, a name make would refuse is said in
// the status line and the dialog stays open for another: the author never
// waits for a build to hear that the name will not do.
UINT_PTR CALLBACK Maker::SaveHook(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        // The hook is a static function without a `this`. StartBuild passes the Maker in
        // lCustData, and it is kept in the dialog's user data for the notifications that follow.
        SetWindowLongPtrW(dialog, GWLP_USERDATA,
                          reinterpret_cast<const OPENFILENAMEW*>(lparam)->lCustData);
        return TRUE;
    case WM_NOTIFY: {
        const OFNOTIFYW* notify = reinterpret_cast<const OFNOTIFYW*>(lparam);
        if (notify->hdr.code != CDN_FILEOK) return FALSE;
        Maker* maker = reinterpret_cast<Maker*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
        // A dialog procedure gives its answer to a notification through DWLP_MSGRESULT; the TRUE
        // returned below only says that it was handled. A nonzero answer to CDN_FILEOK keeps the
        // dialog open.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, maker->RefuseOutput(notify->lpOFN->lpstrFile));
        return TRUE;
    }
    }
    return FALSE;
}

// True, with the reason in the status line, when make would refuse the name.
bool Maker::RefuseOutput(const wchar_t* path) {
    std::string output = sys::Utf8(path, wcslen(path));
    std::string problem = model_.OutputProblem(output);
    if (problem.empty()) return false;
    size_t slash = output.find_last_of('\\');
    Status("Not saved as " + output.substr(slash == std::string::npos ? 0 : slash + 1) + ": " +
           problem + ".");
    return true;
}

void Maker::StartBuild() {
    // Command calls this without asking Busy, so the check stands here; a second build must not
    // start over a running one.
    if (Busy() || !model_.BuildProblem().empty()) return;
    // The title makes the first name offered, less what no file name holds.
    std::wstring name = Wide(model_.settings().output);
    if (name.empty()) {
        name = Wide(model_.settings().title);
        for (wchar_t& c : name)
            if (wcschr(L"\\/:*?\"<>|", c)) c = L'_';
        name += L".exe";
    }
    // The string becomes the dialog's buffer: the offered name stays at its front and NULs fill
    // the rest. Its size() is no longer the length of the name, hence the wcslen after the dialog.
    name.resize(MAX_PATH * 4, L'\0');
    OPENFILENAMEW dialog =
        FileDialog(L"Save the installer as (its name is the installed screen saver's name)",
                   L"Installers (*.exe)\0*.exe\0", &name[0], name.size(),
                   OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK);
    dialog.lpstrDefExt = L"exe";
    dialog.lpfnHook = SaveHook;
    dialog.lCustData = reinterpret_cast<LPARAM>(this);
    if (!GetSaveFileNameW(&dialog)) return;
    std::string output = sys::Utf8(name.c_str(), wcslen(name.c_str()));
    model_.settings().output = output;
    built_.clear();
    SetText(result_, "Building " + output + "...");
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    if (build_job_.Start(model_.Request(output), window_, WM_BUILD_PROGRESS, WM_BUILD_DONE)) {
        SetBusy(true);
    } else {
        Status("The build could not be started.");
    }
    UpdateBuildNote();
}

void Maker::BuildDone() {
    Messages messages;
    authoring::Status status = build_job_.Finish(&messages);
    if (status == authoring::OK) {
        built_ = build_job_.request().output;
        SendMessageW(progress_, PBM_SETPOS, 100, 0);
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        uint64_t size = 0;
        // The size comes in two 32-bit halves: a high half of 1 and a low half of 0 make
        // 4,294,967,296 bytes. When the attributes cannot be read, the size shown is 0.
        if (GetFileAttributesExW(Wide(built_).c_str(), GetFileExInfoStandard, &data))
            size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        SetText(result_, "Built " + built_ + ": " + sys::WithThousands(size) +
                             " bytes. It installs the screen saver " +
                             reading::SaverName(reading::InstallerBaseName(built_)) + ".");
        Status("Done. Test it runs the installer.");
        KeepSettings();
    } else {
        SendMessageW(progress_, PBM_SETPOS, 0, 0);
        SetText(result_, build_job_.cancelled() ? "Cancelled: no installer was written."
                                                : "The build failed: no installer was written.");
        ShowStatus(messages);
    }
    // Comes before SetFocus, since it disables Cancel, which took the focus when the build began,
    // and enables Test it when built_ is set.
    SetBusy(false);
    SetFocus(status == authoring::OK ? test_ : build_);
    if (closing_) {
        // Cleared before the close is posted, so that WM_CLOSE is handled afresh with the window
        // no longer busy.
        closing_ = false;
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
}

// The system's colour chooser, starting from the background's colour.
void Maker::PickBackground() {
    // Static, so the custom colours the author mixes are still there the next time the chooser
    // opens in this run.
    static COLORREF custom[16];
    uint32_t rgb = model_.settings().background;
    CHOOSECOLORW choose = {};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = window_;
    // The setting holds red in the high byte and a COLORREF holds it in the low one: 0x336699
    // becomes 0x00996633 here, and is turned back after the choice.
    choose.rgbResult = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&choose)) return;
    COLORREF c = choose.rgbResult;
    SetText(background_, ColourText((uint32_t(GetRValue(c)) << 16) |
                                    (uint32_t(GetGValue(c)) << 8) | GetBValue(c)));
}

const wchar_t SHOW_FILTER[] = L"Slideshows (*.show)\0*.show\0All files\0*.*\0";

// Drops the present slideshow without asking; the caller must have passed KeepChanges first.
void Maker::NewShow() {
    model_.New();
    ListView_DeleteAllItems(list_);
    ImageList_RemoveAll(thumbnails_);
    built_.clear();
    SetText(result_, "");
    ShowSettings();
    FillList(-1);
    Status("A new slideshow: add pictures to it.");
    Changed();
}

void Maker::OpenShow() {
    wchar_t name[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog = FileDialog(L"Open a slideshow", SHOW_FILTER, name,
                                      sizeof name / sizeof name[0], OFN_FILEMUSTEXIST);
    if (GetOpenFileNameW(&dialog)) OpenShowFile(sys::Utf8(name, wcslen(name)));
}

// The file's settings shown, its pictures read on the add's thread.
void Maker::OpenShowFile(const std::string& path) {
    std::vector<Addition> additions;
    Messages messages = model_.Open(path, &additions);
    // Any message means the file was not opened, and the list, thumbnails and built_ are left as
    // they were.
    if (!messages.empty()) {
        ShowStatus(messages);
        return;
    }
    ListView_DeleteAllItems(list_);
    ImageList_RemoveAll(thumbnails_);
    built_.clear();
    ShowSettings();
    FillList(-1);
    // Returns while the pictures are still being read, so the lines below run before the list is
    // full.
    StartAdding(additions);
    ShowCaption();
    model_.settings().show = path;
    KeepSettings();
}

// Save, or Save As (or Save of a slideshow never saved): false when it was
// not saved.
bool Maker::SaveShow(bool as) {
    std::string path = model_.show_path();
    if (as || path.empty()) {
        std::wstring name = Wide(path);
        if (name.empty()) {
            name = Wide(model_.settings().title.empty() ? "Slideshow" : model_.settings().title);
            for (wchar_t& c : name)
                if (wcschr(L"\\/:*?\"<>|", c)) c = L'_';
            name += L".show";
        }
        name.resize(MAX_PATH * 4, L'\0');
        OPENFILENAMEW dialog = FileDialog(L"Save the slideshow as", SHOW_FILTER, &name[0],
                                          name.size(), OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
        dialog.lpstrDefExt = L"show";
        if (!GetSaveFileNameW(&dialog)) return false;
        path = sys::Utf8(name.c_str(), wcslen(name.c_str()));
    }
    Messages messages = model_.Save(path);
    if (!messages.empty()) {
        ShowStatus(messages);
        return false;
    }
    Status("Saved " + path + ".");
    ShowCaption();
    // The next start opens it, whatever ends this one.
    model_.settings().show = path;
    KeepSettings();
    return true;
}

// Before the slideshow goes: "Save changes?" when it has some. False when
// the author would rather keep it (Cancel, or a save that did not happen).
bool Maker::KeepChanges() {
    if (!model_.Unsaved()) return true;
    std::string name = model_.show_path();
    size_t slash = name.find_last_of("\\/");
    // With no slash in the path, npos + 1 wraps to 0 and the whole name is kept;
    // C:\shows\trip.show gives trip.show.
    name = name.empty() ? "the new slideshow" : name.substr(slash + 1);
    int answer = MessageBoxW(window_, Wide("Save the changes to " + name + "?").c_str(),
                             L"Vorelta Maker", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    // No lets the changes go. Yes counts only if the save succeeds: closing the Save As dialog or
    // a failed write gives false, and the slideshow stays.
    return answer == IDNO || SaveShow(false);
}

void Maker::TestIt() {
    if (built_.empty()) return;
    std::wstring path = Wide(built_);
    // Quoted because the path may hold spaces. CreateProcessW may write into its command line, so
    // it gets this string's own buffer and not a constant.
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        Status("The installer could not be started.");
        return;
    }
    // Closing the handles does not end the installer; it runs on by itself, and the maker does not
    // wait for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace maker
