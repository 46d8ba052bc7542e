// VoreltaMaker.exe: vorelta make in one window. The pictures, with
// thumbnails, come by drag and drop, the open dialog or a folder; the
// settings beside them have make's defaults and are kept under
// HKCU\Software\Quilmont\Vorelta\Maker. The preview is the slideshow saver
// built in, run as "/p HWND" in the preview area on a folder of the
// slideshow as it would be installed, restarted shortly after each change.
// The build runs make's own code (cli/make.h) on a thread of its own, with
// a progress bar and a Cancel that leaves no file. Every text the system
// gets or gives goes through the wide functions; a system without them is
// told so and the program ends.
#include "cli/embedded_stub.h"
#include "cli/make.h"
#include "cli/picture.h"
#include "cli/targets.h"
#include "cli/text.h"
#include "cli/wide.h"
#include "maker/background.h"
#include "maker/model.h"
#include "maker/resource.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t CAPTION[] = L"Vorelta Maker";
const wchar_t SETTINGS_KEY[] = L"Software\\Quilmont\\Vorelta\\Maker";
const UINT_PTR PREVIEW_TIMER = 1;
const UINT PREVIEW_DELAY_MS = 400;
const UINT WM_BUILD_PROGRESS = WM_APP + 1;
const UINT WM_BUILD_DONE = WM_APP + 2;

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    cli::ToWide(text, &wide);
    return wide;
}

std::string TextOf(HWND control) {
    int length = GetWindowTextLengthW(control);
    std::wstring text(size_t(length) + 1, L'\0');
    length = GetWindowTextW(control, &text[0], length + 1);
    return cli::Utf8(text.c_str(), size_t(length > 0 ? length : 0));
}

void SetText(HWND control, const std::string& text) {
    SetWindowTextW(control, Wide(text).c_str());
}

// The settings' values in the registry key, as REG_SZ.
class RegistryStore : public maker::Store {
public:
    RegistryStore(bool write) {
        LONG result = write ? RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0,
                                              KEY_WRITE, nullptr, &key_, nullptr)
                            : RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_READ, &key_);
        if (result != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryStore() override {
        if (key_) RegCloseKey(key_);
    }
    bool Read(const std::string& name, std::string* value) override {
        wchar_t text[1024];
        DWORD type = 0, size = sizeof text - sizeof text[0];
        if (!key_ || RegQueryValueExW(key_, Wide(name).c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        size_t length = size / sizeof text[0];
        while (length > 0 && text[length - 1] == L'\0') --length;
        *value = cli::Utf8(text, length);
        return true;
    }
    bool Write(const std::string& name, const std::string& value) override {
        std::wstring text = Wide(value);
        return key_ && RegSetValueExW(key_, Wide(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    HKEY key_ = nullptr;
};

class Maker {
public:
    bool Create(HINSTANCE instance);
    HWND window() const { return window_; }
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

private:
    HWND Control(const wchar_t* type, const wchar_t* text, DWORD style, int id,
                 DWORD ex_style = 0);
    HWND Label(const wchar_t* text) { return Control(L"STATIC", text, SS_LEFT, -1); }
    void CreateControls();
    void Layout();
    void ShowSettings();
    void AddPaths(const std::vector<std::string>& paths);
    void AddThumbnail(maker::Slide& slide, const cli::PreparedPicture& picture);
    void FillList(int selected);
    int Selected() const;
    void SelectionChanged();
    void Command(int id, int code, HWND control);
    void SettingChanged(int id);
    void Changed();
    void Status(const std::string& text) { SetText(status_, text); }
    void ShowStatus(const maker::Messages& messages);
    void UpdateBuildNote();
    void AddFiles();
    void AddFolder();
    void BrowseIcon();
    void StartBuild();
    void BuildDone();
    void Busy(bool busy);
    void TestIt();
    void StartPreview();

    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int unit_ = 16;   // the font's height: the layout's measure
    int dpi_ = 96;
    maker::Model model_;
    HIMAGELIST thumbnails_ = nullptr;
    int thumb_width_ = 96, thumb_height_ = 72;
    bool filling_ = false;  // controls being set from the model, not by the author
    std::vector<HWND> labels_;
    HWND list_ = nullptr, caption_ = nullptr, title_ = nullptr, count_ = nullptr;
    HWND seconds_ = nullptr, order_ = nullptr, fit_ = nullptr, transition_ = nullptr;
    HWND background_ = nullptr, code_page_ = nullptr, icon_ = nullptr, preview_ = nullptr;
    HWND build_ = nullptr, build_note_ = nullptr, progress_ = nullptr, cancel_ = nullptr;
    HWND result_ = nullptr, test_ = nullptr, status_ = nullptr;
    std::vector<cli::CodePage> pages_;
    maker::BuildJob build_job_;
    bool closing_ = false;  // closed while building: ends once the build has
    std::string built_;
    maker::Preview preview_run_;
};

Maker* maker_window = nullptr;

LRESULT CALLBACK MakerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (maker_window && maker_window->window() == window)
        return maker_window->Handle(message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND Maker::Control(const wchar_t* type, const wchar_t* text, DWORD style, int id,
                    DWORD ex_style) {
    HWND control = CreateWindowExW(ex_style, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10,
                                   10, window_, HMENU(INT_PTR(id)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, WPARAM(font_), FALSE);
    if (id == -1) labels_.push_back(control);
    return control;
}

// In the order of the tab key; a label stands before the control its
// mnemonic goes to.
void Maker::CreateControls() {
    const DWORD TAB = WS_TABSTOP, BUTTON = WS_TABSTOP | BS_PUSHBUTTON;
    Label(L"&Pictures (drop files or folders here):");
    list_ = Control(WC_LISTVIEWW, L"",
                    TAB | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE,
                    CTL_PICTURES, WS_EX_CLIENTEDGE);
    thumbnails_ = ImageList_Create(thumb_width_, thumb_height_, ILC_COLOR24, 8, 8);
    ListView_SetImageList(list_, thumbnails_, LVSIL_NORMAL);
    Control(L"BUTTON", L"&Add...", BUTTON, CTL_ADD);
    Control(L"BUTTON", L"Add fo&lder...", BUTTON, CTL_ADD_FOLDER);
    Control(L"BUTTON", L"&Remove", BUTTON, CTL_REMOVE);
    Control(L"BUTTON", L"&Up", BUTTON, CTL_UP);
    Control(L"BUTTON", L"&Down", BUTTON, CTL_DOWN);
    Label(L"&Caption:");
    caption_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_CAPTION, WS_EX_CLIENTEDGE);

    Label(L"&Title:");
    title_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_TITLE, WS_EX_CLIENTEDGE);
    count_ = Control(L"STATIC", L"", SS_LEFT, CTL_TITLE_COUNT);
    Label(L"&Seconds per picture:");
    seconds_ = Control(L"EDIT", L"", TAB | ES_NUMBER, CTL_SECONDS, WS_EX_CLIENTEDGE);
    Label(L"&Order:");
    order_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_ORDER);
    Label(L"&Fit:");
    fit_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_FIT);
    Label(L"Tra&nsition:");
    transition_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_TRANSITION);
    Label(L"Bac&kground:");
    background_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_BACKGROUND, WS_EX_CLIENTEDGE);
    Label(L"Code pa&ge:");
    code_page_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST | WS_VSCROLL, CTL_CODE_PAGE);
    Label(L"&Icon file:");
    icon_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_ICON, WS_EX_CLIENTEDGE);
    Control(L"BUTTON", L"Bro&wse...", BUTTON, CTL_ICON_BROWSE);
    Label(L"Preview:");
    preview_ = Control(MAKER_PREVIEW_CLASS, L"", WS_CLIPCHILDREN, CTL_PREVIEW, WS_EX_CLIENTEDGE);

    build_ = Control(L"BUTTON", L"&Build installer...", BUTTON | BS_DEFPUSHBUTTON, CTL_BUILD);
    build_note_ = Control(L"STATIC", L"", SS_LEFT, CTL_BUILD_NOTE);
    progress_ = Control(PROGRESS_CLASSW, L"", 0, CTL_PROGRESS);
    SendMessageW(progress_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    cancel_ = Control(L"BUTTON", L"Cancel", BUTTON, CTL_CANCEL);
    result_ = Control(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, CTL_RESULT);
    test_ = Control(L"BUTTON", L"T&est it", BUTTON, CTL_TEST);
    status_ = Control(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, CTL_STATUS);
    EnableWindow(cancel_, FALSE);
    EnableWindow(test_, FALSE);

    const wchar_t* orders[] = {L"In the order of the list", L"Shuffled"};
    for (const wchar_t* text : orders) SendMessageW(order_, CB_ADDSTRING, 0, LPARAM(text));
    const wchar_t* fits[] = {L"Fit: the whole picture", L"Fill: the whole screen"};
    for (const wchar_t* text : fits) SendMessageW(fit_, CB_ADDSTRING, 0, LPARAM(text));
    const wchar_t* transitions[] = {L"Cut", L"Fade"};
    for (const wchar_t* text : transitions)
        SendMessageW(transition_, CB_ADDSTRING, 0, LPARAM(text));
    pages_ = {cli::CodePage::Windows1252, cli::CodePage::Windows1250, cli::CodePage::Windows1251,
              cli::CodePage::Windows1253, cli::CodePage::Windows1254, cli::CodePage::Windows1255,
              cli::CodePage::Windows1256, cli::CodePage::Windows1257, cli::CodePage::Windows1258,
              cli::CodePage::Windows874,  cli::CodePage::Ibm437,      cli::CodePage::Ibm850,
              cli::CodePage::Ibm866,      cli::CodePage::Latin1};
    for (cli::CodePage page : pages_)
        SendMessageW(code_page_, CB_ADDSTRING, 0,
                     LPARAM(Wide(std::to_string(cli::CodePageNumber(page)) + " (" +
                                 cli::CodePageName(page) + ")")
                                .c_str()));
}

// Rows of the font's height: labels on the left of the settings, the
// pictures on the left half, the preview in 4:3 under the settings.
void Maker::Layout() {
    RECT client;
    GetClientRect(window_, &client);
    int u = unit_, gap = u / 2, row = u * 7 / 4, width = client.right, height = client.bottom;
    int left_width = std::max(width / 2 - gap, 12 * u);
    int x = gap, y = gap;
    auto place = [](HWND control, int x, int y, int w, int h) {
        MoveWindow(control, x, y, std::max(w, 1), std::max(h, 1), TRUE);
    };
    int status_top = height - gap - row;
    place(status_, gap, status_top, width - 2 * gap, row);

    // The pictures.
    int label = 0;
    place(labels_[label++], x, y, left_width, u + 2);
    int buttons_top = status_top - gap - 2 * row - gap;
    place(list_, x, y + u + 4, left_width - gap, buttons_top - y - u - 4 - gap);
    int button_width = (left_width - gap) / 5;
    for (int i = 0; i < 5; ++i)
        place(GetDlgItem(window_, CTL_ADD + i), x + i * button_width, buttons_top,
              button_width - gap / 2, row);
    int caption_top = buttons_top + row + gap;
    place(labels_[label++], x, caption_top + u / 4, 5 * u, row);
    place(caption_, x + 5 * u, caption_top, left_width - gap - 5 * u, row);

    // The settings.
    int sx = left_width + gap, label_width = 10 * u, field = width - sx - label_width - gap;
    int fx = sx + label_width;
    y = gap;
    HWND fields[] = {title_, seconds_, order_, fit_, transition_, background_, code_page_, icon_};
    for (HWND control : fields) {
        place(labels_[label++], sx, y + u / 4, label_width, row);
        int w = field;
        if (control == title_) w = field * 3 / 5;
        if (control == seconds_ || control == background_) w = 5 * u;
        if (control == icon_) w = field - 6 * u;
        bool combo = control == order_ || control == fit_ || control == transition_ ||
                     control == code_page_;
        place(control, fx, y, w, combo ? row * 8 : row);
        if (control == title_) place(count_, fx + w + gap, y + u / 4, field - w - gap, row);
        if (control == icon_)
            place(GetDlgItem(window_, CTL_ICON_BROWSE), fx + w + gap / 2, y, 6 * u - gap / 2,
                  row);
        y += row + gap / 2;
    }
    place(labels_[label++], sx, y, label_width, u + 2);
    y += u + 4;
    int build_top = status_top - gap - 3 * row - gap;
    int preview_width = std::min(width - sx - gap, (build_top - gap - y) * 4 / 3);
    place(preview_, sx, y, preview_width, preview_width * 3 / 4);

    int bw = 10 * u;
    place(build_, sx, build_top, bw, row);
    place(build_note_, sx + bw + gap, build_top + u / 4, width - sx - bw - 2 * gap, row);
    place(progress_, sx, build_top + row + gap / 2, width - sx - bw - 2 * gap, row);
    place(cancel_, width - gap - bw, build_top + row + gap / 2, bw, row);
    place(result_, sx, build_top + 2 * row + gap, width - sx - bw - 2 * gap, row + gap);
    place(test_, width - gap - bw, build_top + 2 * row + gap, bw, row);
}

void Maker::ShowSettings() {
    const maker::Settings& settings = model_.settings();
    filling_ = true;
    SetText(title_, settings.title);
    SetText(seconds_, std::to_string(settings.seconds));
    SendMessageW(order_, CB_SETCURSEL, settings.shuffle ? 1 : 0, 0);
    SendMessageW(fit_, CB_SETCURSEL, settings.fit == slideshow::FIT_FILL ? 1 : 0, 0);
    SendMessageW(transition_, CB_SETCURSEL, settings.fade ? 1 : 0, 0);
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", unsigned(settings.background));
    SetText(background_, colour);
    auto page = std::find(pages_.begin(), pages_.end(), settings.code_page);
    SendMessageW(code_page_, CB_SETCURSEL, WPARAM(page == pages_.end() ? 0 : page - pages_.begin()),
                 0);
    SetText(icon_, settings.icon);
    filling_ = false;
    SettingChanged(CTL_TITLE);
}

bool Maker::Create(HINSTANCE instance) {
    instance_ = instance;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!font_) font_ = HFONT(GetStockObject(DEFAULT_GUI_FONT));
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    HGDIOBJ old = SelectObject(screen, font_);
    TEXTMETRICW text = {};
    GetTextMetricsW(screen, &text);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    unit_ = std::max(int(text.tmHeight), 8);
    thumb_width_ = MulDiv(96, dpi_, 96);
    thumb_height_ = MulDiv(72, dpi_, 96);

    const uint8_t* data = nullptr;
    size_t size = 0;
    if (cli::EmbeddedStub(&data, &size)) {
        model_.stub = data;
        model_.stub_size = size;
    }
    if (cli::EmbeddedSaver(&data, &size)) {
        model_.saver = data;
        model_.saver_size = size;
    }
    RegistryStore store(false);
    maker::LoadSettings(store, &model_.settings());

    window_ = CreateWindowExW(WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT, MAKER_WINDOW_CLASS,
                              CAPTION, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 66 * unit_, 46 * unit_, nullptr, nullptr, instance,
                              nullptr);
    if (!window_) return false;
    CreateControls();
    ShowSettings();
    Layout();
    UpdateBuildNote();
    Status("Add pictures: drop them here, or use Add or Add folder.");
    DragAcceptFiles(window_, TRUE);
    return true;
}

// The picture scaled into a thumbnail on grey, in the image list.
void Maker::AddThumbnail(maker::Slide& slide, const cli::PreparedPicture& picture) {
    const cli::Image& image = picture.image;
    if (image.width <= 0 || image.height <= 0) return;
    int w, h;
    cli::FitWithin(image.width, image.height, thumb_width_, thumb_height_, &w, &h);
    cli::Image small = cli::Resize(image, w, h);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = thumb_width_;
    info.bmiHeader.biHeight = -thumb_height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return;
    int stride = (thumb_width_ * 3 + 3) & ~3;
    uint8_t* rows = static_cast<uint8_t*>(bits);
    std::fill(rows, rows + size_t(stride) * thumb_height_, uint8_t(0xC0));
    int left = (thumb_width_ - w) / 2, top = (thumb_height_ - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* from = &small.rgb[(size_t(y) * w + x) * 3];
            uint8_t* to = rows + size_t(top + y) * stride + size_t(left + x) * 3;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    slide.thumbnail = ImageList_Add(thumbnails_, bitmap, nullptr);
    DeleteObject(bitmap);
}

void Maker::FillList(int selected) {
    filling_ = true;
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    const std::vector<maker::Slide>& slides = model_.slides();
    for (size_t i = 0; i < slides.size(); ++i) {
        std::wstring name = Wide(slides[i].path);
        size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) name = name.substr(slash + 1);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = int(i);
        item.pszText = &name[0];
        item.iImage = slides[i].thumbnail;
        ListView_InsertItem(list_, &item);
    }
    if (selected >= int(slides.size())) selected = int(slides.size()) - 1;
    if (selected >= 0) {
        ListView_SetItemState(list_, selected, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list_, selected, FALSE);
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    filling_ = false;
    SelectionChanged();
}

int Maker::Selected() const {
    return int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

void Maker::SelectionChanged() {
    int selected = Selected(), count = int(model_.slides().size());
    filling_ = true;
    SetText(caption_, selected >= 0 ? model_.slides()[size_t(selected)].caption : std::string());
    filling_ = false;
    EnableWindow(caption_, selected >= 0);
    EnableWindow(GetDlgItem(window_, CTL_REMOVE), selected >= 0);
    EnableWindow(GetDlgItem(window_, CTL_UP), selected > 0);
    EnableWindow(GetDlgItem(window_, CTL_DOWN), selected >= 0 && selected + 1 < count);
}

void Maker::ShowStatus(const maker::Messages& messages) {
    std::string text;
    for (const std::string& message : messages) text += (text.empty() ? "" : "  ") + message;
    Status(text);
}

void Maker::AddPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    size_t before = model_.slides().size();
    maker::Messages messages =
        model_.Add(paths, [this](maker::Slide& slide, const cli::PreparedPicture& picture) {
            AddThumbnail(slide, picture);
        });
    SetCursor(old);
    size_t added = model_.slides().size() - before;
    if (messages.empty())
        messages.push_back(std::to_string(added) + (added == 1 ? " picture" : " pictures") +
                           " added, " + std::to_string(model_.slides().size()) + " in all.");
    ShowStatus(messages);
    FillList(added ? int(model_.slides().size()) - 1 : Selected());
    Changed();
}

void Maker::AddFiles() {
    std::vector<wchar_t> names(64 * 1024, L'\0');
    std::wstring folder = Wide(model_.settings().folder);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"Pictures (JPEG, GIF, BMP, PNG...)\0*.jpg;*.jpeg;*.gif;*.bmp;*.png;"
                         L"*.tga;*.psd;*.pnm;*.ppm;*.pgm;*.pic\0All files\0*.*\0";
    dialog.lpstrFile = names.data();
    dialog.nMaxFile = DWORD(names.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = L"Add pictures";
    dialog.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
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
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"Icons (*.ico)\0*.ico\0All files\0*.*\0";
    dialog.lpstrFile = name;
    dialog.nMaxFile = DWORD(sizeof name / sizeof name[0]);
    dialog.lpstrTitle = L"The installer's icon";
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&dialog)) SetWindowTextW(icon_, name);
}

void Maker::UpdateBuildNote() {
    std::string problem = model_.BuildProblem();
    SetText(build_note_, problem.empty() ? "Ready: the installer's name is also the "
                                           "saver's."
                                         : problem);
    EnableWindow(build_, problem.empty() && !build_job_.running());
}

void Maker::SettingChanged(int id) {
    if (filling_) return;
    maker::Settings& settings = model_.settings();
    switch (id) {
    case CTL_TITLE: {
        settings.title = TextOf(title_);
        maker::TitleCount count = maker::CountTitle(settings);
        SetText(count_, std::to_string(count.bytes) + " of 32 bytes");
        if (!count.problem.empty() && !settings.title.empty()) Status(count.problem);
        break;
    }
    case CTL_SECONDS: {
        std::string text = TextOf(seconds_);
        long value = text.empty() || text.size() > 5 ? 0 : std::strtol(text.c_str(), nullptr, 10);
        if (value >= slideshow::MIN_SECONDS && value <= slideshow::MAX_SECONDS)
            settings.seconds = uint32_t(value);
        else
            Status("Seconds per picture: a number from 1 to 3600.");
        break;
    }
    case CTL_ORDER: settings.shuffle = SendMessageW(order_, CB_GETCURSEL, 0, 0) == 1; break;
    case CTL_FIT:
        settings.fit = SendMessageW(fit_, CB_GETCURSEL, 0, 0) == 1 ? slideshow::FIT_FILL
                                                                   : slideshow::FIT_FIT;
        break;
    case CTL_TRANSITION: settings.fade = SendMessageW(transition_, CB_GETCURSEL, 0, 0) == 1; break;
    case CTL_BACKGROUND: {
        uint32_t colour;
        if (slideshow::ParseColour(TextOf(background_).c_str(), &colour))
            settings.background = colour;
        else
            Status("Background: a colour as six hex digits RRGGBB, as 000000 for black and "
                   "FFFFFF for white.");
        break;
    }
    case CTL_CODE_PAGE: {
        LRESULT index = SendMessageW(code_page_, CB_GETCURSEL, 0, 0);
        if (index >= 0 && size_t(index) < pages_.size()) settings.code_page = pages_[size_t(index)];
        return SettingChanged(CTL_TITLE);
    }
    case CTL_ICON: settings.icon = TextOf(icon_); break;
    }
    UpdateBuildNote();
    if (id != CTL_ICON) Changed();
}

// The preview starts again once the author has paused.
void Maker::Changed() {
    UpdateBuildNote();
    SetTimer(window_, PREVIEW_TIMER, PREVIEW_DELAY_MS, nullptr);
}

void Maker::StartPreview() {
    KillTimer(window_, PREVIEW_TIMER);
    // The build's thread has make's code to itself.
    if (build_job_.running()) return Changed();
    if (!model_.saver) return;
    cli::MakeRequest request = model_.Request(std::string());
    // A title make would refuse is no reason to show nothing.
    if (!maker::CountTitle(model_.settings()).problem.empty()) request.options.title.clear();
    maker::Messages messages;
    if (!preview_run_.Show(request, preview_, &messages)) ShowStatus(messages);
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
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"Installers (*.exe)\0*.exe\0";
    dialog.lpstrFile = &name[0];
    dialog.nMaxFile = DWORD(name.size());
    dialog.lpstrDefExt = L"exe";
    dialog.lpstrTitle = L"Save the installer as (its name is the installed screen saver's name)";
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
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
    maker::Messages messages;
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
        RegistryStore store(true);
        maker::SaveSettings(model_.settings(), store);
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

void Maker::Command(int id, int code, HWND) {
    switch (id) {
    case CTL_ADD: return AddFiles();
    case CTL_ADD_FOLDER: return AddFolder();
    case CTL_REMOVE:
    case CTL_UP:
    case CTL_DOWN: {
        int selected = Selected();
        if (selected < 0) return;
        bool moved = id == CTL_REMOVE ? model_.Remove(size_t(selected))
                     : id == CTL_UP   ? model_.MoveUp(size_t(selected))
                                      : model_.MoveDown(size_t(selected));
        if (!moved) return;
        FillList(id == CTL_UP ? selected - 1 : id == CTL_DOWN ? selected + 1 : selected);
        return Changed();
    }
    case CTL_CAPTION:
        if (code == EN_CHANGE && !filling_ && Selected() >= 0) {
            std::string problem = model_.SetCaption(size_t(Selected()), TextOf(caption_));
            Status(problem);
            if (problem.empty()) Changed();
        }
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

LRESULT Maker::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE: Layout(); return 0;
    case WM_GETMINMAXINFO: {
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = 44 * unit_;
        info->ptMinTrackSize.y = 32 * unit_;
        return 0;
    }
    case WM_COMMAND: Command(LOWORD(wparam), HIWORD(wparam), HWND(lparam)); return 0;
    case WM_NOTIFY: {
        NMHDR* header = reinterpret_cast<NMHDR*>(lparam);
        if (header->idFrom == CTL_PICTURES && header->code == LVN_ITEMCHANGED && !filling_)
            SelectionChanged();
        return 0;
    }
    case WM_DROPFILES: {
        HDROP drop = HDROP(wparam);
        UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        std::vector<std::string> paths;
        for (UINT i = 0; i < count; ++i) {
            UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, i, &path[0], length + 1);
            paths.push_back(cli::Utf8(path.c_str(), length));
        }
        DragFinish(drop);
        if (!build_job_.running()) AddPaths(paths);
        return 0;
    }
    case WM_TIMER:
        if (wparam == PREVIEW_TIMER) StartPreview();
        return 0;
    case WM_BUILD_PROGRESS: SendMessageW(progress_, PBM_SETPOS, wparam, 0); return 0;
    case WM_BUILD_DONE: BuildDone(); return 0;
    case WM_CLOSE:
        if (build_job_.running()) {
            closing_ = true;
            build_job_.Cancel();
            return 0;
        }
        break;
    case WM_DESTROY: {
        preview_run_.Stop();
        RegistryStore store(true);
        maker::SaveSettings(model_.settings(), store);
        PostQuitMessage(0);
        return 0;
    }
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // Windows 95, 98 and Me have the wide functions in name only.
    if (GetVersion() & 0x80000000) {
        MessageBoxA(nullptr,
                    "Vorelta Maker needs Windows NT 4.0, 2000, XP or later: this version of "
                    "Windows has no Unicode functions, which it uses for every file name.",
                    "Vorelta Maker", MB_OK | MB_ICONSTOP);
        return 1;
    }
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    OleInitialize(nullptr);

    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = MakerProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    window_class.lpszClassName = MAKER_WINDOW_CLASS;
    RegisterClassW(&window_class);
    // The preview area: black until the saver's child covers it.
    WNDCLASSW preview_class = {};
    preview_class.lpfnWndProc = DefWindowProcW;
    preview_class.hInstance = instance;
    preview_class.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    preview_class.lpszClassName = MAKER_PREVIEW_CLASS;
    RegisterClassW(&preview_class);

    static Maker maker;
    maker_window = &maker;
    if (!maker.Create(instance)) return 1;
    ShowWindow(maker.window(), show);
    UpdateWindow(maker.window());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(maker.window(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    OleUninitialize();
    return int(message.wParam);
}
