// The maker's window and its state, private to the files that make it up:
// window.cpp (the program, its messages and the preview), layout.cpp (the
// controls and their places), pictures.cpp (the list of pictures),
// settings.cpp (the settings' fields and the registry) and commands.cpp
// (the buttons, the dialogs and the build).
#pragma once

#include "authoring/picture.h"
#include "system/text.h"
#include "maker/background.h"
#include "maker/model.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace maker {

const UINT_PTR PREVIEW_TIMER = 1;
const UINT PREVIEW_DELAY_MS = 400;
const UINT WM_BUILD_PROGRESS = WM_APP + 1;
const UINT WM_BUILD_DONE = WM_APP + 2;
const UINT WM_ADD_PROGRESS = WM_APP + 3;
const UINT WM_ADD_PICTURE = WM_APP + 4;
const UINT WM_ADD_DONE = WM_APP + 5;

std::wstring Wide(const std::string& text);
// A control's text in UTF-8, and the other way.
std::string TextOf(HWND control);
void SetText(HWND control, const std::string& text);

class Maker {
public:
    // The window, opening `arguments` (pictures and folders, or one
    // slideshow file), else the slideshow file open at the last end.
    bool Create(HINSTANCE instance, const std::vector<std::string>& arguments);
    HWND window() const { return window_; }
    HACCEL accelerators() const { return accelerators_; }
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    // What the dialog manager does for a dialog's labels: Alt and a
    // label's letter moves to its field. True when `message` was that.
    bool Mnemonic(const MSG& message);

private:
    // layout.cpp
    void Measure();
    int TextWidth(const wchar_t* text) const;
    void FirstPlace();
    bool Busy() const { return build_job_.running() || add_job_.running(); }
    HWND Control(const wchar_t* type, const wchar_t* text, DWORD style, int id,
                 DWORD ex_style = 0);
    HWND Label(const wchar_t* text) { return Control(L"STATIC", text, SS_LEFT, -1); }
    void CreateControls();
    void Layout();
    int StatusHeight() const;

    // pictures.cpp
    void AddPaths(const std::vector<std::string>& paths);
    void StartAdding(const std::vector<Addition>& additions);
    void PictureAdded(AddedPicture* added);
    void AddingDone();
    void AddThumbnail(Slide& slide, const authoring::Image& small);
    void InsertItem(int index);
    void FillList(int selected);
    int Selected() const;
    void SelectionChanged();
    void MovePicture(int id);
    void CaptionChanged();
    void DropFiles(HDROP drop);

    // settings.cpp
    void ReadSettings();
    void KeepSettings();
    void ShowSettings();
    void SettingChanged(int id);
    void PickBackground();
    void ShowCodePages();

    // commands.cpp
    void Command(int id, int code, HWND control);
    OPENFILENAMEW FileDialog(const wchar_t* title, const wchar_t* filter, wchar_t* name,
                             size_t size, DWORD flags);
    void AddFiles();
    void AddFolder();
    void BrowseIcon();
    void BrowseMusic();
    static UINT_PTR CALLBACK SaveHook(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    bool RefuseOutput(const wchar_t* path);
    void StartBuild();
    void BuildDone();
    void SetBusy(bool busy);
    void TestIt();
    // The File menu.
    void NewShow();
    void OpenShow();
    void OpenShowFile(const std::string& path);
    bool SaveShow(bool as);
    bool KeepChanges();
    void ShowCaption();

    // window.cpp
    void Changed();
    // The messages at the bottom, one a line; ShowStatus puts make's in
    // the window's words. A message about a field (status_about_) goes
    // with ClearStatus once the field is put right.
    void Status(const std::string& text);
    void ShowStatus(const Messages& messages);
    void ClearStatus(const std::string& about);
    void UpdateBuildNote();
    void StartPreview();

    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int unit_ = 16;   // the font's height: the layout's measure
    int dpi_ = 96;
    int label_width_ = 160, button_width_ = 80;  // the widest label's and button's texts
    int min_width_ = 600, min_height_ = 400;
    HACCEL accelerators_ = nullptr;
    HWND focus_ = nullptr;  // the control with the focus when the window was left
    std::string status_about_;  // what the status line's text is about
    Model model_;
    HIMAGELIST thumbnails_ = nullptr;
    int thumb_width_ = 96, thumb_height_ = 72;
    bool filling_ = false;  // controls being set from the model, not by the author
    std::vector<HWND> labels_;
    HWND list_ = nullptr, caption_ = nullptr, title_ = nullptr, count_ = nullptr;
    HWND seconds_ = nullptr, order_ = nullptr, fit_ = nullptr, transition_ = nullptr;
    HWND motion_ = nullptr, monitors_ = nullptr, clock_ = nullptr, names_ = nullptr;
    HWND dates_ = nullptr;
    HWND background_ = nullptr, code_page_ = nullptr, icon_ = nullptr, preview_ = nullptr;
    HWND music_ = nullptr;
    HWND build_ = nullptr, build_note_ = nullptr, progress_ = nullptr, cancel_ = nullptr;
    HWND result_ = nullptr, test_ = nullptr, status_ = nullptr, pick_ = nullptr;
    std::vector<std::pair<wchar_t, HWND>> mnemonics_;  // a label's letter and its field
    std::vector<sys::CodePage> pages_;
    BuildJob build_job_;
    AddJob add_job_;
    bool select_added_ = false;  // the first picture the add takes is selected
    bool closing_ = false;  // closed while building: ends once the build has stopped
    std::string built_;
    Preview preview_run_;
};

}  // namespace maker
