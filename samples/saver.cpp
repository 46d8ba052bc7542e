// The sample screen saver that `make demo` packs and installs: soft coloured
// shapes drift and bounce across the screen with a line of text among them.
// It follows the .scr conventions: /s runs full screen until the mouse moves
// or a key or button is pressed, /p HWND draws a preview inside the given
// window, /c or no argument shows its settings box. Colours, text, number of
// shapes and speed come from its data file when there is one.
#include <windows.h>

#include "package/names.h"

#include <cstdlib>
#include <cstring>

namespace {

const char CLASS_NAME[] = "VoreltaSampleSaver";
const char SETTINGS_CAPTION[] = "Vorelta Sample Screen Saver";
const UINT_PTR FRAME_TIMER = 1;
// About 30 frames a second, since the shapes move once per timer message.
const UINT FRAME_MS = 33;
const int MAX_SHAPES = 64;
const int MAX_COLORS = 16;
const int MOUSE_SLACK = 4; // pixels of jitter that do not end the saver

enum Mode { MODE_SETTINGS, MODE_FULL_SCREEN, MODE_PREVIEW };

struct Settings {
    char text[64];
    COLORREF colors[MAX_COLORS];
    int color_count;
    int shape_count;
    int speed; // pixels per frame at full screen size
};

struct Shape {
    int x, y, dx, dy; // position and velocity, in 1/16 pixel
    int size;
    int kind; // 0 disc, 1 square, 2 diamond
    COLORREF color;
};

// Zero at start, as it is a global: a null back_dc or font means "not made yet", which ResetScene
// and StepAndDraw test for. The text position and velocity are in 1/16 pixel like those of the
// shapes, while width and height are whole pixels.
struct Scene {
    Shape shapes[MAX_SHAPES];
    int shape_count;
    int text_x, text_y, text_dx, text_dy;
    int width, height;
    HBITMAP back_bitmap; // double buffer, sized to the window
    HDC back_dc;
    HFONT font;
};

// The saver's whole state: one window per process.
Settings settings;
Scene scene;
Mode mode = MODE_SETTINGS;
// A negative x means that no mouse message has been seen yet.
POINT first_mouse = {-1, -1};
// Empty when no data file was found; ShowSettings chooses its text by that.
char data_path[MAX_PATH];

unsigned random_state = 12345;

// A number from 0 to limit - 1, or 0 for a limit of 0 or less. The low 8 bits of the state are
// dropped because the low bits of such a generator repeat after a few steps.
int Random(int limit) {
    random_state = random_state * 1103515245u + 12345u;
    return limit > 0 ? int((random_state >> 8) % unsigned(limit)) : 0;
}

// Fills in each setting, so that a data file may give just some of them. It also makes color_count
// non-zero, which ResetScene needs for its modulo.
void DefaultSettings() {
    lstrcpynA(settings.text, "Vorelta", sizeof settings.text);
    const COLORREF palette[] = {RGB(64, 128, 255), RGB(255, 176, 64), RGB(96, 224, 160),
                                RGB(240, 96, 192), RGB(255, 255, 255)};
    settings.color_count = int(sizeof palette / sizeof palette[0]);
    for (int i = 0; i < settings.color_count; ++i) settings.colors[i] = palette[i];
    settings.shape_count = 24;
    settings.speed = 3;
}

// "RRGGBB" hex to a COLORREF; returns 0 when the text is not six hex digits.
int ParseColor(const char* text, COLORREF* color) {
    unsigned value = 0;
    for (int i = 0; i < 6; ++i) {
        char c = text[i];
        // The terminator is not a hex digit either, so a short text returns here before anything
        // past its end is read.
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return 0;
        // "FF8000" builds 0xFF8000, which becomes RGB(255, 128, 0). The bytes are taken apart
        // because a COLORREF keeps red in its lowest byte. The caller's colour is written only on
        // success.
        value = value * 16 + digit;
    }
    *color = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return 1;
}

int ClampInt(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// One "key=value" line of the data file; unknown keys are passed over.
void ApplySetting(char* line) {
    // Splits the line in place, so the buffer must be writable. The key is compared without regard
    // to case but with its blanks: "speed =5" matches nothing.
    char* equals = std::strchr(line, '=');
    if (!equals || line[0] == ';' || line[0] == '#') return;
    *equals = '\0';
    const char* value = equals + 1;
    if (lstrcmpiA(line, "text") == 0) {
        lstrcpynA(settings.text, value, sizeof settings.text);
    } else if (lstrcmpiA(line, "colors") == 0) {
        int count = 0;
        // An item that does not parse is skipped up to the next comma and takes no slot:
        // "FF0000,red,00FF00" gives two colours. A blank after a comma spoils the item that
        // follows it.
        for (const char* p = value; *p && count < MAX_COLORS;) {
            if (ParseColor(p, &settings.colors[count])) {
                ++count;
                p += 6;
            }
            while (*p && *p != ',') ++p;
            if (*p == ',') ++p;
        }
        // With no valid colour at all, the earlier palette stays, as ParseColor has not written to
        // it.
        if (count > 0) settings.color_count = count;
    } else if (lstrcmpiA(line, "shapes") == 0) {
        // The clamp keeps the count within Scene's shapes array. Text that is not a number reads
        // as 0 and becomes 1.
        settings.shape_count = ClampInt(std::atoi(value), 1, MAX_SHAPES);
    } else if (lstrcmpiA(line, "speed") == 0) {
        settings.speed = ClampInt(std::atoi(value), 1, 20);
    }
}

// The data file sits where the installer puts it,
// <WinDir>\QUILMONT\VORELTA\<base>\<base>.DAT, or next to the program when
// it runs from a build folder. Returns 1 with data_path set when found.
int FindDataFile() {
    char module_path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module_path, sizeof module_path);
    // A length that reaches the buffer size means a truncated path, whose file name cannot be
    // relied on.
    if (length == 0 || length >= sizeof module_path) return 0;
    char* name = std::strrchr(module_path, '\\');
    name = name ? name + 1 : module_path;
    char base[MAX_PATH];
    // The base name is copied out because module_path is cut back to its folder further down.
    lstrcpynA(base, name, sizeof base);
    if (char* dot = std::strrchr(base, '.')) *dot = '\0';

    char windows_dir[MAX_PATH];
    UINT dir_length = GetWindowsDirectoryA(windows_dir, sizeof windows_dir);
    if (dir_length > 0 && dir_length < sizeof windows_dir) {
        const char* slash = windows_dir[dir_length - 1] == '\\' ? "" : "\\";
        // Measures before formatting, since wsprintfA does not know the size of data_path. The
        // base counts twice, for the folder and the file, and 32 is set aside for the fixed parts.
        if (lstrlenA(windows_dir) + 2 * lstrlenA(base) + 32 < MAX_PATH) {
            wsprintfA(data_path, "%s%s" DATA_DIRECTORY_PATH "\\%s\\%s.DAT", windows_dir, slash,
                      base, base);
            if (GetFileAttributesA(data_path) != INVALID_FILE_ATTRIBUTES) return 1;
        }
    }
    *name = '\0';
    // module_path now ends after its last backslash, so the name can follow directly. The 5 covers
    // ".dat" and the terminator.
    if (lstrlenA(module_path) + lstrlenA(base) + 5 < MAX_PATH) {
        wsprintfA(data_path, "%s%s.dat", module_path, base);
        if (GetFileAttributesA(data_path) != INVALID_FILE_ATTRIBUTES) return 1;
    }
    // Clears the path that was tried last, so that data_path is set only when a file was found.
    data_path[0] = '\0';
    return 0;
}

void LoadSettings() {
    // Comes first, so a missing file, a failed read or an absent key leaves the default in place.
    DefaultSettings();
    if (!FindDataFile()) return;
    HANDLE file = CreateFileA(data_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char buffer[4096];
    DWORD size = 0;
    // Reads at most 4095 bytes, which keeps one for the terminator; anything later in the file is
    // ignored.
    if (!ReadFile(file, buffer, sizeof buffer - 1, &size, nullptr)) size = 0;
    CloseHandle(file);
    buffer[size] = '\0';
    for (char* line = buffer; *line;) {
        char* end = line;
        while (*end && *end != '\r' && *end != '\n') ++end;
        // Steps over the whole run of line ends, so CRLF, LF and blank lines are handled alike.
        // This must happen before the terminator is written at end, or the scan would stop there.
        char* next = end;
        while (*next == '\r' || *next == '\n') ++next;
        *end = '\0';
        ApplySetting(line);
        line = next;
    }
}

// Sizes the back buffer and scatters the shapes for a window of w x h.
void ResetScene(HWND window, int w, int h) {
    // A minimised window reports a size of 0 by 0; the bitmap and the scaling below work with at
    // least one pixel.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    scene.width = w;
    scene.height = h;
    HDC window_dc = GetDC(window);
    if (scene.back_dc) {
        // The DC goes first: a bitmap cannot be deleted while it is selected into a DC.
        DeleteDC(scene.back_dc);
        DeleteObject(scene.back_bitmap);
    }
    scene.back_dc = CreateCompatibleDC(window_dc);
    // Made from the window's DC, not from back_dc: a new memory DC holds a monochrome bitmap, and
    // one compatible with it would have no colours.
    scene.back_bitmap = CreateCompatibleBitmap(window_dc, w, h);
    SelectObject(scene.back_dc, scene.back_bitmap);
    ReleaseDC(window, window_dc);

    // Everything scales with the window, so the preview looks like the real thing.
    int unit = h / 12 > 2 ? h / 12 : 2;
    // In 1/16 pixel per frame. With speed 3, a height of 600 gives 3 * 16 = 48, or 3 pixels; a
    // small preview counts as 200 high and gets 16, or 1 pixel. The minimum of 8 keeps the halved
    // velocities below from reaching zero.
    int speed = settings.speed * 16 * (h > 200 ? h : 200) / 600;
    if (speed < 8) speed = 8;
    random_state = GetTickCount();
    scene.shape_count = settings.shape_count;
    for (int i = 0; i < scene.shape_count; ++i) {
        Shape& s = scene.shapes[i];
        // A height of 1080 gives a unit of 90, so sizes run from 45 to 224 pixels.
        s.size = unit / 2 + Random(unit * 2);
        s.x = Random(w) * 16;
        s.y = Random(h) * 16;
        // For a speed of 48 this is 24 to 71 either way, so the shapes do not move in step.
        s.dx = (Random(2) ? 1 : -1) * (speed / 2 + Random(speed));
        s.dy = (Random(2) ? 1 : -1) * (speed / 2 + Random(speed));
        s.kind = Random(3);
        // Deals the colours out in turn: with five colours, shape 7 gets colour 2.
        s.color = settings.colors[i % settings.color_count];
    }
    // The font can be deleted here because StepAndDraw selects it only while it draws.
    if (scene.font) DeleteObject(scene.font);
    // A negative height asks for that character height, without the extra line spacing.
    scene.font = CreateFontA(-(unit + unit / 2), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                             ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
    scene.text_x = (w / 4) * 16;
    scene.text_y = (h / 3) * 16;
    scene.text_dx = speed / 2 + 4;
    scene.text_dy = speed / 3 + 3;
}

// Moves a coordinate by its velocity and turns it back at either edge.
void Bounce(int* pos, int* velocity, int limit) {
    *pos += *velocity;
    // Reflects the overshoot instead of stopping at the edge: position 10 with velocity -24 comes
    // to -14, which becomes 14 with velocity 24. At a limit of 16000, 16014 becomes 15986.
    if (*pos < 0) {
        *pos = -*pos;
        *velocity = -*velocity;
    } else if (*pos > limit) {
        *pos = 2 * limit - *pos;
        *velocity = -*velocity;
    }
}

// A darker shade of the colour, for the shapes' rims.
COLORREF Shade(COLORREF color) {
    // Integer arithmetic at three fifths: a channel of 255 becomes 153.
    return RGB(GetRValue(color) * 3 / 5, GetGValue(color) * 3 / 5, GetBValue(color) * 3 / 5);
}

void DrawShape(HDC dc, const Shape& s) {
    // Positions drop from 1/16 pixel to whole pixels only here, so slow movement is not lost to
    // rounding. The point is the shape's centre, and half of a shape can therefore leave the
    // window at an edge.
    int cx = s.x / 16, cy = s.y / 16, r = s.size / 2;
    HBRUSH brush = CreateSolidBrush(s.color);
    HPEN pen = CreatePen(PS_SOLID, r > 8 ? 3 : 1, Shade(s.color));
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    if (s.kind == 0) {
        Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
    } else if (s.kind == 1) {
        RoundRect(dc, cx - r, cy - r, cx + r, cy + r, r / 2, r / 2);
    } else {
        POINT points[4] = {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
        Polygon(dc, points, 4);
    }
    // The old objects go back first, because a brush or pen that is still selected cannot be
    // deleted.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void StepAndDraw(HWND window) {
    if (!scene.back_dc) return;
    HDC dc = scene.back_dc;
    RECT all = {0, 0, scene.width, scene.height};
    HBRUSH night = CreateSolidBrush(RGB(8, 10, 32));
    // Wipes the previous frame; without it the shapes would leave trails.
    FillRect(dc, &all, night);
    DeleteObject(night);

    for (int i = 0; i < scene.shape_count; ++i) {
        Shape& s = scene.shapes[i];
        // The limits are scaled by 16 to match the units of the positions.
        Bounce(&s.x, &s.dx, scene.width * 16);
        Bounce(&s.y, &s.dy, scene.height * 16);
        DrawShape(dc, s);
    }

    HGDIOBJ old_font = SelectObject(dc, scene.font);
    SIZE extent = {0, 0};
    int text_length = lstrlenA(settings.text);
    GetTextExtentPoint32A(dc, settings.text, text_length, &extent);
    Bounce(&scene.text_x, &scene.text_dx, (scene.width - extent.cx > 0 ? scene.width - extent.cx : 0) * 16);
    Bounce(&scene.text_y, &scene.text_dy, (scene.height - extent.cy > 0 ? scene.height - extent.cy : 0) * 16);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // A black copy two pixels down and to the right, drawn first so that the white text lies over
    // its own shadow.
    TextOutA(dc, scene.text_x / 16 + 2, scene.text_y / 16 + 2, settings.text, text_length);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutA(dc, scene.text_x / 16, scene.text_y / 16, settings.text, text_length);
    SelectObject(dc, old_font);

    HDC window_dc = GetDC(window);
    // The finished frame goes to the window in one copy, so the clearing and the half-drawn shapes
    // are not seen.
    BitBlt(window_dc, 0, 0, scene.width, scene.height, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, window_dc);
}

// Full screen ends on real input; the first mouse message after the window
// appears only reports where the pointer already is.
int EndsSaver(UINT message, LPARAM lparam) {
    if (mode != MODE_FULL_SCREEN) return 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return 1;
    case WM_MOUSEMOVE: {
        // The casts to short keep coordinates left of or above the window negative.
        POINT at = {short(LOWORD(lparam)), short(HIWORD(lparam))};
        if (first_mouse.x < 0) {
            first_mouse = at;
            return 0;
        }
        // Measured from the first position, not the last one, so slow movement adds up. From (500,
        // 400), a move to (504, 400) is ignored and one to (505, 400) ends the saver.
        return std::abs(at.x - first_mouse.x) > MOUSE_SLACK ||
               std::abs(at.y - first_mouse.y) > MOUSE_SLACK;
    }
    default:
        return 0;
    }
}

// Drives the whole animation: WM_CREATE builds the scene and starts the timer, each WM_TIMER draws
// a frame, and WM_DESTROY ends the message loop in RunSaverWindow. Input is checked first, so a
// key that ends the saver gets no other handling.
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (EndsSaver(message, lparam)) {
        DestroyWindow(window);
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        RECT client;
        GetClientRect(window, &client);
        ResetScene(window, client.right, client.bottom);
        SetTimer(window, FRAME_TIMER, FRAME_MS, nullptr);
        return 0;
    }
    case WM_SIZE:
        // A new size starts the scene afresh, with the shapes scattered anew.
        ResetScene(window, LOWORD(lparam), HIWORD(lparam));
        return 0;
    case WM_TIMER:
        StepAndDraw(window);
        return 0;
    case WM_ERASEBKGND:
        return 1; // every frame covers the whole window
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The BeginPaint and EndPaint pair marks the window as painted; without it Windows would
        // keep sending WM_PAINT. The drawing itself goes through StepAndDraw's own DC, and it also
        // moves the scene by one step.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        StepAndDraw(window);
        return 0;
    }
    case WM_ACTIVATEAPP:
        // A zero wparam means that another application is becoming active.
        if (mode == MODE_FULL_SCREEN && !wparam) DestroyWindow(window);
        return 0;
    case WM_SETCURSOR:
        if (mode == MODE_FULL_SCREEN) {
            SetCursor(nullptr);
            // TRUE stops further handling, which would otherwise bring back the class's arrow.
            return TRUE;
        }
        break;
    // Windows uses the low four bits of wparam itself, so they are masked off before the
    // comparison.
    case WM_SYSCOMMAND:
        // A running saver must not start itself again or be switched away from.
        if (mode == MODE_FULL_SCREEN && (wparam & 0xFFF0) == SC_SCREENSAVE) return 0;
        break;
    case WM_DESTROY:
        KillTimer(window, FRAME_TIMER);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void ShowSettings(HWND owner) {
    LoadSettings();
    // Holds the fixed wording, up to 63 characters of text and a full path, and stays below
    // wsprintfA's limit of 1024.
    char text[512 + MAX_PATH];
    if (data_path[0]) {
        wsprintfA(text,
                  "Soft shapes drift across the screen around the words \"%s\".\r\n\r\n"
                  "This screen saver has no settings to change here: its colours, "
                  "text and speed come from its data file,\r\n%s",
                  settings.text, data_path);
    } else {
        wsprintfA(text,
                  "Soft shapes drift across the screen around the words \"%s\".\r\n\r\n"
                  "This screen saver has no settings to change here: it found no "
                  "data file, so it uses its built-in colours.",
                  settings.text);
    }
    MessageBoxA(owner, text, SETTINGS_CAPTION, MB_OK | MB_ICONINFORMATION);
}

// Reads the window handle that follows /p or /c: "1234", " 1234" or ":1234".
HWND ParseWindowHandle(const char* p) {
    while (*p == ' ' || *p == ':') ++p;
    // Without digits the value is 0 and the handle null, which callers take as "no window". Window
    // handles fit in 32 bits, so unsigned long is wide enough.
    unsigned long value = std::strtoul(p, nullptr, 10);
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}

// Skips the program's own name, quoted or not, and the blanks after it.
const char* Arguments(const char* command_line) {
    // Works on the full command line, where the program's name comes first. A quoted name may
    // contain blanks, so it ends at the closing quote instead.
    const char* p = command_line;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Runs the saver inside parent, or full screen when parent is null, until its window is destroyed.
// Returns 0 after a normal run and 1 when the window could not be made. The caller sets mode
// beforehand, as messages arrive while the window is being created.
int RunSaverWindow(HINSTANCE instance, HWND parent) {
    // Must come before CreateWindowExA, which sends WM_CREATE before it returns, and ResetScene
    // then already uses the settings.
    LoadSettings();
    WNDCLASSA window_class = {};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = SaverWindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    RegisterClassA(&window_class);

    HWND window;
    if (parent) {
        RECT client;
        if (!GetClientRect(parent, &client)) return 1;
        // As a child, this window is destroyed along with its parent, which ends the preview
        // process too.
        window = CreateWindowExA(0, CLASS_NAME, "Preview", WS_CHILD | WS_VISIBLE, 0, 0,
                                 client.right, client.bottom, parent, nullptr, instance,
                                 nullptr);
    } else {
        // The virtual screen spans all monitors, and its origin can be negative when one lies left
        // of or above the primary. The primary screen's size is used when Windows reports no
        // virtual one.
        int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        if (w <= 0 || h <= 0) {
            x = y = 0;
            w = GetSystemMetrics(SM_CXSCREEN);
            h = GetSystemMetrics(SM_CYSCREEN);
        }
        window = CreateWindowExA(WS_EX_TOPMOST, CLASS_NAME, SETTINGS_CAPTION,
                                 WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, instance,
                                 nullptr);
        if (window) SetForegroundWindow(window);
    }
    if (!window) return 1;

    MSG message;
    // The test for > 0 also leaves the loop on an error, which returns -1.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The window is gone after WM_QUIT, so no more frames can use these objects. The DC again goes
    // before its bitmap.
    if (scene.back_dc) {
        DeleteDC(scene.back_dc);
        DeleteObject(scene.back_bitmap);
    }
    if (scene.font) DeleteObject(scene.font);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const char* args = Arguments(GetCommandLineA());
    // With no option the settings box is shown, as for /c.
    char option = 'c';
    if (*args == '/' || *args == '-') {
        option = args[1];
        if (option >= 'A' && option <= 'Z') option = char(option - 'A' + 'a');
        args += 2;
    }
    switch (option) {
    case 's':
        mode = MODE_FULL_SCREEN;
        return RunSaverWindow(instance, nullptr);
    case 'p': {
        HWND parent = ParseWindowHandle(args);
        // The number comes from the command line and may be out of date, so it must name an
        // existing window before anything is drawn in it.
        if (!parent || !IsWindow(parent)) return 1;
        mode = MODE_PREVIEW;
        return RunSaverWindow(instance, parent);
    }
    default: {
        HWND owner = ParseWindowHandle(args);
        // An owner that is missing or no longer exists is dropped, and the box then appears
        // without one.
        ShowSettings(owner && IsWindow(owner) ? owner : nullptr);
        return 0;
    }
    }
}
