// The slideshow screen saver: the pictures of its data directory one after
// another, with the settings of its data file (docs/SLIDESHOW.md). "/s"
// covers every monitor until the user stirs, "/p HWND" draws inside the
// Display settings' small window, "/c" and no argument show its settings.
#include "saver/saver.h"
#include "saver/command_line.h"
#include "saver/music.h"
#include "saver/password.h"
#include "saver/slides.h"

#include <cstdlib>

namespace {

const char CLASS_NAME[] = "VoreltaSlideshow";
const UINT_PTR SLIDE_TIMER = 1;
const UINT_PTR FADE_TIMER = 2;
const UINT_PTR PARENT_TIMER = 3;
const UINT_PTR PREPARE_TIMER = 4;
const UINT_PTR FRAME_TIMER = 5;
const UINT_PTR CLOCK_TIMER = 6;
const UINT_PTR MUSIC_TIMER = 7;
const UINT PREPARE_DELAY_MS = 100;  // after the paint of what is shown
const UINT PARENT_CHECK_MS = 500;
const int MOUSE_SLACK = 4;  // pixels of jitter that do not end the saver

// The mode this process runs in, from its command line.
slideshow::SaverMode mode = slideshow::MODE_SETTINGS;
// The preview's parent, which the preview ends with.
HWND preview_parent;
// Where the first mouse message put the pointer, before any real move.
POINT first_mouse;
bool have_first_mouse;
// The system's password dialog is up: input meanwhile is its, not ours.
bool asking_password;

// Full screen ends on real input. The first mouse message after the window
// appears only says where the pointer already is.
int EndsSaver(UINT message, LPARAM lparam) {
    if (mode != slideshow::MODE_FULL_SCREEN) return 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return 1;
    case WM_MOUSEMOVE: {
        POINT at = {short(LOWORD(lparam)), short(HIWORD(lparam))};
        if (!have_first_mouse) {
            first_mouse = at;
            have_first_mouse = true;
            return 0;
        }
        return std::abs(at.x - first_mouse.x) > MOUSE_SLACK ||
               std::abs(at.y - first_mouse.y) > MOUSE_SLACK;
    }
    default:
        return 0;
    }
}

// Where Windows 95, 98 or Me leave the password to the saver, the show
// closes only once it is given; wrong or cancelled, it goes on, and the
// next move starts from where the pointer is now.
void CloseShow(HWND window) {
    if (asking_password) return;
    asking_password = true;
    ShowCursor(TRUE);
    int may_close = PasswordAllowsClose(window);
    ShowCursor(FALSE);
    asking_password = false;
    if (may_close) {
        DestroyWindow(window);
        return;
    }
    have_first_mouse = false;
}

// Sets the show up for the window's client area and the timers that run it.
void StartWindow(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    StartShow(window, client.right, client.bottom, mode == slideshow::MODE_PREVIEW);
    SetTimer(window, SLIDE_TIMER, UINT(settings.seconds) * 1000, nullptr);
    SetTimer(window, PREPARE_TIMER, PREPARE_DELAY_MS, nullptr);
    if (settings.motion == slideshow::MOTION_PAN_ZOOM)
        SetTimer(window, FRAME_TIMER, FRAME_MS, nullptr);
    if (settings.clock != slideshow::CLOCK_NONE)
        SetTimer(window, CLOCK_TIMER, CLOCK_CHECK_MS, nullptr);
    if (mode == slideshow::MODE_PREVIEW) SetTimer(window, PARENT_TIMER, PARENT_CHECK_MS, nullptr);
    // WM_SETCURSOR hides the pointer once it moves; until then it would
    // stand on the first picture.
    if (mode == slideshow::MODE_FULL_SCREEN) {
        ShowCursor(FALSE);
        StartPasswordCheck();
        // Opening an MP3 can take a while: the first picture comes first.
        if (settings.music[0]) SetTimer(window, MUSIC_TIMER, PREPARE_DELAY_MS, nullptr);
    }
}

void OnTimer(HWND window, WPARAM timer) {
    switch (timer) {
    case SLIDE_TIMER:
        if (NextSlide(window)) SetTimer(window, FADE_TIMER, FADE_STEP_MS, nullptr);
        else SetTimer(window, PREPARE_TIMER, PREPARE_DELAY_MS, nullptr);
        break;
    case FADE_TIMER:
        if (!FadeStep(window)) {
            KillTimer(window, FADE_TIMER);
            SetTimer(window, PREPARE_TIMER, PREPARE_DELAY_MS, nullptr);
        }
        break;
    case PREPARE_TIMER:
        KillTimer(window, PREPARE_TIMER);
        PrepareNext();
        break;
    case FRAME_TIMER:
        if (MotionFrame(window)) SetTimer(window, PREPARE_TIMER, PREPARE_DELAY_MS, nullptr);
        break;
    case CLOCK_TIMER:
        ClockTick(window);
        break;
    case MUSIC_TIMER:
        KillTimer(window, MUSIC_TIMER);
        StartMusic(window);
        break;
    case PARENT_TIMER:
        // The Display settings may go without destroying its children first.
        if (!IsWindow(preview_parent)) DestroyWindow(window);
        break;
    }
}

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (EndsSaver(message, lparam)) {
        CloseShow(window);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        StartWindow(window);
        return 0;
    case WM_TIMER:
        OnTimer(window, wparam);
        return 0;
    case MM_MCINOTIFY:
        MusicNotified(wparam);
        return 0;
    case WM_ERASEBKGND:
        return 1;  // every paint covers the whole window
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintShow(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ACTIVATEAPP:
        if (mode == slideshow::MODE_FULL_SCREEN && !wparam) CloseShow(window);
        return 0;
    case WM_SETCURSOR:
        if (mode == slideshow::MODE_FULL_SCREEN) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_SYSCOMMAND:
        // A running saver must not start itself again.
        if (mode == slideshow::MODE_FULL_SCREEN && (wparam & 0xFFF0) == SC_SCREENSAVE) return 0;
        break;
    case WM_DESTROY:
        KillTimer(window, SLIDE_TIMER);
        KillTimer(window, FADE_TIMER);
        KillTimer(window, PARENT_TIMER);
        KillTimer(window, PREPARE_TIMER);
        KillTimer(window, FRAME_TIMER);
        KillTimer(window, CLOCK_TIMER);
        KillTimer(window, MUSIC_TIMER);
        EndPasswordCheck();
        StopMusic();
        EndShow();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The whole virtual screen, every monitor; the primary one where the
// system does not know of more.
RECT VirtualScreen() {
    RECT screen;
    screen.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    screen.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (w <= 0 || h <= 0) {
        screen.left = screen.top = 0;
        w = GetSystemMetrics(SM_CXSCREEN);
        h = GetSystemMetrics(SM_CYSCREEN);
    }
    screen.right = screen.left + w;
    screen.bottom = screen.top + h;
    return screen;
}

// Windows Vista and later scale the drawing of a program that does not say
// it knows the screen's real pixels, which blurs every picture. The call
// is looked up: older systems have none and need none.
void UseRealPixels() {
    typedef BOOL(WINAPI * DpiAwareCall)();
    HMODULE user32 = GetModuleHandleA("user32.dll");
    DpiAwareCall set_aware = user32 ? reinterpret_cast<DpiAwareCall>(reinterpret_cast<void*>(
                                          GetProcAddress(user32, "SetProcessDPIAware")))
                                    : nullptr;
    if (set_aware) set_aware();
}

// Registers the class, makes the full-screen or the preview window and runs
// the loop until it is gone.
int RunShow(HINSTANCE instance) {
    UseRealPixels();
    LoadSettings();
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = SaverWindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    if (!RegisterClassA(&window_class)) return 1;

    HWND window;
    if (mode == slideshow::MODE_PREVIEW) {
        RECT client;
        if (!GetClientRect(preview_parent, &client)) return 1;
        window = CreateWindowExA(0, CLASS_NAME, "Preview", WS_CHILD | WS_VISIBLE, 0, 0,
                                 client.right, client.bottom, preview_parent, nullptr, instance,
                                 nullptr);
    } else {
        RECT screen = VirtualScreen();
        window = CreateWindowExA(WS_EX_TOPMOST, CLASS_NAME, settings.title, WS_POPUP | WS_VISIBLE,
                                 screen.left, screen.top, screen.right - screen.left,
                                 screen.bottom - screen.top, nullptr, nullptr, instance, nullptr);
        if (window) SetForegroundWindow(window);
    }
    if (!window) return 1;

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    slideshow::Command command = slideshow::ParseCommandLine(GetCommandLineA());
    mode = command.mode;
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(command.window));
    // OleLoadPicture needs OLE set up on this thread.
    if (FAILED(CoInitialize(nullptr))) return 1;
    int status = 0;
    switch (mode) {
    case slideshow::MODE_FULL_SCREEN:
        status = RunShow(instance);
        break;
    case slideshow::MODE_PREVIEW:
        preview_parent = window;
        status = IsWindow(window) ? RunShow(instance) : 1;
        break;
    case slideshow::MODE_PASSWORD:
        ChangePassword(window && IsWindow(window) ? window : nullptr);
        break;
    case slideshow::MODE_SETTINGS:
        LoadSettings();
        ShowSettingsDialog(instance, window && IsWindow(window) ? window : nullptr);
        break;
    default:
        break;
    }
    CoUninitialize();
    return status;
}
