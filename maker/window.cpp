// VoreltaMaker.exe: vorelta make in one window. The pictures, with
// thumbnails, come by drag and drop, the open dialog, a folder or the
// command line, read on a thread of their own while the window goes on;
// the settings beside them have make's defaults and are kept under
// HKCU\Software\Quilmont\Vorelta\Maker, and the File menu keeps the
// whole slideshow in a file (authoring/slideshow_file.h). The preview is the
// slideshow saver built in, run as "/p HWND" in the preview area on a
// folder of the slideshow as it would be installed, restarted shortly
// after each change and each new size.
// The build runs make's own code (authoring/make.h) on a thread of its own, with
// a progress bar and a Cancel that leaves no file. Every text the system
// gets or gives goes through the wide functions; a system without them is
// told so and the program ends.
//
// This file holds the program, the window's messages, the status line and
// the preview; window.h lists the files that hold the rest.
#include "maker/window.h"

#include "authoring/embedded.h"
#include "system/wide.h"
#include "maker/resource.h"

#include <ole2.h>

namespace maker {
namespace {

const wchar_t CAPTION[] = L"Vorelta Maker";

Maker* maker_window = nullptr;

LRESULT CALLBACK MakerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (maker_window && maker_window->window() == window)
        return maker_window->Handle(message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    sys::ToWide(text, &wide);
    return wide;
}

std::string TextOf(HWND control) {
    int length = GetWindowTextLengthW(control);
    std::wstring text(size_t(length) + 1, L'\0');
    length = GetWindowTextW(control, &text[0], length + 1);
    return sys::Utf8(text.c_str(), size_t(length > 0 ? length : 0));
}

void SetText(HWND control, const std::string& text) {
    SetWindowTextW(control, Wide(text).c_str());
}

bool Maker::Create(HINSTANCE instance, const std::vector<std::string>& arguments) {
    instance_ = instance;
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    Measure();

    const uint8_t* data = nullptr;
    size_t size = 0;
    if (authoring::EmbeddedStub(&data, &size)) {
        model_.stub = data;
        model_.stub_size = size;
    }
    if (authoring::EmbeddedSaver(&data, &size)) {
        model_.saver = data;
        model_.saver_size = size;
    }
    ReadSettings();

    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, CTL_NEW, L"&New\tCtrl+N");
    AppendMenuW(file, MF_STRING, CTL_OPEN, L"&Open...\tCtrl+O");
    AppendMenuW(file, MF_STRING, CTL_SAVE, L"&Save\tCtrl+S");
    AppendMenuW(file, MF_STRING, CTL_SAVE_AS, L"Save &As...");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, CTL_EXIT, L"E&xit");
    HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_POPUP, UINT_PTR(file), L"&File");
    ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'N', CTL_NEW},
                    {FVIRTKEY | FCONTROL, 'O', CTL_OPEN},
                    {FVIRTKEY | FCONTROL, 'S', CTL_SAVE}};
    accelerators_ = CreateAcceleratorTableW(keys, 3);

    window_ = CreateWindowExW(WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT, MAKER_WINDOW_CLASS,
                              CAPTION, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, min_width_, min_height_, nullptr, menu, instance,
                              nullptr);
    if (!window_) return false;
    CreateControls();
    FirstPlace();
    ShowSettings();
    Layout();
    SelectionChanged();
    UpdateBuildNote();
    Status("Add pictures: drop them here, or use Add or Add folder.");
    DragAcceptFiles(window_, TRUE);

    // Explorer gives the files dropped on the program's icon: one slideshow
    // file is opened, anything else added to a new slideshow.
    if (arguments.size() == 1 && sys::LowerCaseAscii(arguments[0]).size() > 5 &&
        sys::LowerCaseAscii(arguments[0]).rfind(".show") == arguments[0].size() - 5)
        OpenShowFile(arguments[0]);
    else if (!arguments.empty())
        AddPaths(arguments);
    else if (!model_.settings().show.empty())
        OpenShowFile(model_.settings().show);
    ShowCaption();
    return true;
}

void Maker::Status(const std::string& text) {
    status_about_.clear();
    SetText(status_, text);
}

void Maker::ShowStatus(const Messages& messages) {
    std::string text;
    for (const Message& message : messages)
        text += (text.empty() ? "" : "\r\n") + InWindowWords(message);
    Status(text);
}

// The status line goes once what it said is put right.
void Maker::ClearStatus(const std::string& about) {
    if (!status_about_.empty() && status_about_ == about) Status(std::string());
}

void Maker::ShowCaption() {
    std::string name = model_.show_path();
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty()) name = "New slideshow";
    SetText(window_, (model_.Unsaved() ? "*" : "") + name + " - Vorelta Maker");
}

void Maker::UpdateBuildNote() {
    std::string problem = model_.BuildProblem();
    SetText(build_note_, problem.empty() ? "Ready to build." : InWindowWords(problem));
    EnableWindow(build_, problem.empty() && !Busy());
    ShowCaption();
}

// The preview starts again once the author has paused.
void Maker::Changed() {
    UpdateBuildNote();
    SetTimer(window_, PREVIEW_TIMER, PREVIEW_DELAY_MS, nullptr);
}

void Maker::StartPreview() {
    KillTimer(window_, PREVIEW_TIMER);
    // The build's thread has make's code to itself; an add ends with a
    // change.
    if (build_job_.running()) return Changed();
    if (add_job_.running()) return;
    if (!model_.saver) return;
    authoring::MakeRequest request = model_.Request(std::string());
    // A title make would refuse is no reason to show nothing.
    if (!CountTitle(model_.settings()).problem.empty()) request.title.clear();
    Messages messages;
    if (!preview_run_.Show(request, preview_, &messages)) ShowStatus(messages);
}

LRESULT Maker::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        // Every control moves: all of the window is drawn again, and the
        // preview's saver starts again at the area's new size.
        Layout();
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        if (wparam != SIZE_MINIMIZED) SetTimer(window_, PREVIEW_TIMER, PREVIEW_DELAY_MS, nullptr);
        return 0;
    case WM_GETMINMAXINFO: {
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = min_width_;
        info->ptMinTrackSize.y = min_height_;
        return 0;
    }
    case 0x02E0: {  // WM_DPICHANGED: the window moved to a screen of another DPI
        // The image list keeps the thumbnails' first size.
        int thumb_width = thumb_width_, thumb_height = thumb_height_;
        dpi_ = HIWORD(wparam);
        Measure();
        thumb_width_ = thumb_width;
        thumb_height_ = thumb_height;
        for (HWND child = GetWindow(window_, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SETFONT, WPARAM(font_), TRUE);
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        // The focus comes back to where it was when a dialog or another
        // program took it.
        if (LOWORD(wparam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus)) focus_ = focus;
        } else if (focus_ && IsWindow(focus_) && IsWindowEnabled(focus_)) {
            SetFocus(focus_);
        } else {
            SetFocus(list_);
        }
        return 0;
    case WM_COMMAND: Command(LOWORD(wparam), HIWORD(wparam), HWND(lparam)); return 0;
    case WM_NOTIFY: {
        NMHDR* header = reinterpret_cast<NMHDR*>(lparam);
        if (header->idFrom == CTL_PICTURES && header->code == LVN_ITEMCHANGED && !filling_)
            SelectionChanged();
        return 0;
    }
    case WM_DROPFILES: DropFiles(HDROP(wparam)); return 0;
    case WM_TIMER:
        if (wparam == PREVIEW_TIMER) StartPreview();
        return 0;
    case WM_BUILD_PROGRESS: SendMessageW(progress_, PBM_SETPOS, wparam, 0); return 0;
    case WM_BUILD_DONE: BuildDone(); return 0;
    case WM_ADD_PROGRESS:
        SendMessageW(progress_, PBM_SETPOS, lparam ? WPARAM(wparam * 100 / lparam) : 0, 0);
        SetText(result_, "Reading the pictures: " + std::to_string(wparam) + " of " +
                             std::to_string(lparam) + " done...");
        return 0;
    case WM_ADD_PICTURE: PictureAdded(reinterpret_cast<AddedPicture*>(lparam)); return 0;
    case WM_ADD_DONE: AddingDone(); return 0;
    case WM_CLOSE:
        if (Busy()) {
            closing_ = true;
            build_job_.Cancel();
            add_job_.Cancel();
            return 0;
        }
        if (!KeepChanges()) return 0;
        break;
    case WM_DESTROY:
        preview_run_.Stop();
        model_.settings().show = model_.show_path();
        KeepSettings();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace maker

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
    window_class.lpfnWndProc = maker::MakerProc;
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

    // The arguments in UTF-8, from the wide command line.
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) arguments.push_back(sys::Utf8(wide[i], wcslen(wide[i])));
        LocalFree(wide);
    }
    static maker::Maker maker;
    maker::maker_window = &maker;
    if (!maker.Create(instance, arguments)) return 1;
    ShowWindow(maker.window(), show);
    UpdateWindow(maker.window());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (TranslateAcceleratorW(maker.window(), maker.accelerators(), &message)) continue;
        if (maker.Mnemonic(message)) continue;
        if (IsDialogMessageW(maker.window(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    OleUninitialize();
    return int(message.wParam);
}
