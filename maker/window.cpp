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
//
// This file holds the program, the window's messages, the status line and
// the preview; window.h lists the files that hold the rest.
#include "maker/window.h"

#include "cli/embedded_stub.h"
#include "cli/wide.h"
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

bool Maker::Create(HINSTANCE instance) {
    instance_ = instance;
    Measure();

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
    ReadSettings();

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

void Maker::ShowStatus(const Messages& messages) {
    std::string text;
    for (const std::string& message : messages) text += (text.empty() ? "" : "  ") + message;
    Status(text);
}

void Maker::UpdateBuildNote() {
    std::string problem = model_.BuildProblem();
    SetText(build_note_, problem.empty() ? "Ready: the installer's name is also the "
                                           "saver's."
                                         : problem);
    EnableWindow(build_, problem.empty() && !build_job_.running());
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
    if (!CountTitle(model_.settings()).problem.empty()) request.options.title.clear();
    Messages messages;
    if (!preview_run_.Show(request, preview_, &messages)) ShowStatus(messages);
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
    case WM_DROPFILES: DropFiles(HDROP(wparam)); return 0;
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
    case WM_DESTROY:
        preview_run_.Stop();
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

    static maker::Maker maker;
    maker::maker_window = &maker;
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
