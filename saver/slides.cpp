#include "saver/slides.h"

#include "saver/layout.h"
#include "saver/saver.h"

#include <olectl.h>

using slideshow::MAX_PICTURES;

namespace {

const int FADE_STEPS = 16;
const int CLOCK_PLACES = 4;     // the corners the clock moves between
const int CLOCK_MOVE_MINUTES = 5;
const int MAX_AREAS = 16;  // monitors each given the slide whole

typedef BOOL(WINAPI* AlphaBlendCall)(HDC, int, int, int, int, HDC, int, int, int, int,
                                     BLENDFUNCTION);

// One off-screen picture: of the whole window, or of a picture prescaled.
struct Frame {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old_bitmap;
};

// With pan and zoom, a slide's picture in one area, scaled once with
// halftone to the most it is zoomed, so that each frame only copies it.
struct Moving {
    Frame canvas;          // no dc when it could not be had: the area stays still
    int width, height;     // of the canvas
    slideshow::Box place;  // where the picture sits unzoomed
    int index;             // the picture in the data file; -1: the area shows the title
};

struct Slide {
    Moving areas[MAX_AREAS];
    DWORD start;  // the tick it began to move
};

// The show's whole state: one window per process.
struct Show {
    int width, height;
    RECT areas[MAX_AREAS];  // in client coordinates
    int area_count;
    int scale_num, scale_den;  // of pictures at their own size
    Frame shown;   // what the window shows between fades
    Frame next;    // the slide shown next, composed ahead of time
    bool next_ready;  // next holds the slide after the one shown
    Frame mixed;   // the fade's step
    Frame out;     // with a clock: what is shown with the clock over it
    char clock_text[128];  // the clock as last drawn
    int clock_place;       // where it was drawn, 0 to CLOCK_PLACES - 1
    int fading;    // steps done, 0 when no fade runs
    int order[MAX_PICTURES];
    int position;  // in order, of the next picture to try
    int last;      // the picture shown last, -1 for none
    bool unreadable[MAX_PICTURES];
    unsigned random_state;
    HFONT caption_font, title_font;
    HMODULE msimg32;
    AlphaBlendCall alpha_blend;  // nullptr where msimg32 is missing: cuts only
    // Pan and zoom: slides[current] goes with `shown`, the other with `next`.
    Slide slides[2];
    int current;
    DWORD fade_start;  // the tick the fade began
    int frames;        // drawn of the shown slide
};

Show show;

int Random(int limit) {
    show.random_state = show.random_state * 1103515245u + 12345u;
    return int((show.random_state >> 8) % unsigned(limit));
}

void Swap(int* a, int* b) {
    int swap = *a;
    *a = *b;
    *b = swap;
}

// The play order of one round through the pictures. A new shuffle does not
// start with the picture the last round ended with.
void MakeOrder() {
    int count = settings.picture_count;
    for (int i = 0; i < count; ++i) show.order[i] = i;
    if (settings.order == slideshow::ORDER_SHUFFLED) {
        for (int i = count - 1; i > 0; --i) Swap(&show.order[i], &show.order[Random(i + 1)]);
        if (count > 1 && show.order[0] == show.last) Swap(&show.order[0], &show.order[count - 1]);
    }
    show.position = 0;
}

// The library is looked for only in the system directory, never in the
// folder the saver was started from. Windows 95 has none: the show cuts.
void LoadAlphaBlend() {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 16) return;
    if (path[length - 1] != '\\') lstrcatA(path, "\\");
    lstrcatA(path, "msimg32.dll");
    show.msimg32 = LoadLibraryA(path);
    if (show.msimg32)
        show.alpha_blend = reinterpret_cast<AlphaBlendCall>(
            reinterpret_cast<void*>(GetProcAddress(show.msimg32, "AlphaBlend")));
}

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM origin) {
    if (show.area_count >= MAX_AREAS) return FALSE;
    const POINT* at = reinterpret_cast<const POINT*>(origin);
    RECT& area = show.areas[show.area_count++];
    area = *rect;
    OffsetRect(&area, -at->x, -at->y);
    return TRUE;
}

typedef BOOL(WINAPI* EnumMonitorsCall)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);

// Full screen, each monitor is an area of its own; a preview, or a system
// that lists no monitors, has one. Windows 95 and NT 4 have no monitor
// calls at all, so the one used is looked up rather than imported.
void FindAreas(HWND window, int preview) {
    show.area_count = 0;
    HMODULE user32 = GetModuleHandleA("user32.dll");
    EnumMonitorsCall enum_monitors =
        user32 ? reinterpret_cast<EnumMonitorsCall>(
                     reinterpret_cast<void*>(GetProcAddress(user32, "EnumDisplayMonitors")))
               : nullptr;
    if (!preview && enum_monitors) {
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        enum_monitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&origin));
    }
    if (show.area_count == 0) {
        SetRect(&show.areas[0], 0, 0, show.width, show.height);
        show.area_count = 1;
    }
}

int MakeFrame(HDC window_dc, Frame* frame, int width, int height) {
    frame->dc = CreateCompatibleDC(window_dc);
    frame->bitmap = CreateCompatibleBitmap(window_dc, width, height);
    if (!frame->dc || !frame->bitmap) return 0;
    frame->old_bitmap = SelectObject(frame->dc, frame->bitmap);
    return 1;
}

void FreeFrame(Frame* frame) {
    if (frame->dc) {
        if (frame->old_bitmap) SelectObject(frame->dc, frame->old_bitmap);
        DeleteDC(frame->dc);
    }
    if (frame->bitmap) DeleteObject(frame->bitmap);
    frame->dc = nullptr;
    frame->bitmap = nullptr;
    frame->old_bitmap = nullptr;
}

HFONT MakeFont(int height, int weight) {
    return CreateFontA(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                       VARIABLE_PITCH | FF_SWISS, "Arial");
}

COLORREF Background() {
    uint32_t rgb = settings.background;
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void FillBackground(HDC dc) {
    RECT all = {0, 0, show.width, show.height};
    HBRUSH brush = CreateSolidBrush(Background());
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}

// White text with a dark shadow reads on any picture. `place` is where it
// may go; DT_CALCRECT first finds its height, and `bottom` then sets it at
// the foot of the place rather than in its middle.
void DrawShadowedText(HDC dc, const char* text, const RECT& place, HFONT font, int bottom) {
    HGDIOBJ old_font = SelectObject(dc, font);
    UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    RECT box = place;
    DrawTextA(dc, text, -1, &box, format | DT_CALCRECT);
    int height = box.bottom - box.top;
    box = place;
    if (bottom) box.top = place.bottom - height;
    else box.top = place.top + (place.bottom - place.top - height) / 2;
    box.bottom = box.top + height;
    SetBkMode(dc, TRANSPARENT);
    int offset = height / 24 + 1;
    RECT shadow = box;
    OffsetRect(&shadow, offset, offset);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, text, -1, &shadow, format);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, text, -1, &box, format);
    SelectObject(dc, old_font);
}

// Decodes a picture file through OLE, which reads JPEG, GIF and BMP on
// every Windows from 98 on, so the saver carries no decoder of its own.
// Returns the picture, or nullptr for a file that cannot be read, is too
// large, or is no bitmap picture.
IPicture* LoadPicture(const char* file) {
    char path[MAX_PATH];
    lstrcpynA(path, data_directory, sizeof path);
    if (lstrlenA(path) + lstrlenA(file) >= MAX_PATH) return nullptr;
    lstrcatA(path, file);
    DWORD size = 0;
    HGLOBAL memory = ReadWholeFile(path, PICTURE_SIZE_LIMIT, &size);
    if (!memory) return nullptr;
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) {
        GlobalFree(memory);
        return nullptr;
    }
    IPicture* picture = nullptr;
    HRESULT loaded = OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture,
                                    reinterpret_cast<void**>(&picture));
    stream->Release();
    if (loaded != S_OK || !picture) return nullptr;
    short type = PICTYPE_NONE;
    if (picture->get_Type(&type) != S_OK || type != PICTYPE_BITMAP) {
        picture->Release();
        return nullptr;
    }
    return picture;
}

// The areas one slide's picture goes to: areas[first] up to areas[end].
struct AreaRange {
    int first, end;
};

// Scales the picture into each area of `range` with StretchBlt's halftone,
// which averages the pixels it drops instead of skipping them; with
// `slide`, into the canvas of each of its areas instead. Returns 0 when
// the picture has no bitmap to draw from.
int DrawPicture(HDC dc, IPicture* picture, AreaRange range, Slide* slide) {
    OLE_HANDLE handle = 0;
    if (picture->get_Handle(&handle) != S_OK || !handle) return 0;
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    BITMAP info;
    if (GetObjectA(bitmap, sizeof info, &info) != sizeof info || info.bmWidth <= 0 ||
        info.bmHeight <= 0)
        return 0;
    HDC source = CreateCompatibleDC(dc);
    if (!source) return 0;
    HGDIOBJ old = SelectObject(source, bitmap);
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    for (int i = range.first; i < range.end; ++i) {
        const RECT& area = show.areas[i];
        slideshow::Box box = {int(area.left), int(area.top), int(area.right), int(area.bottom)};
        slideshow::Box place = slideshow::PicturePlace(box, info.bmWidth, info.bmHeight,
                                                       settings.fit, show.scale_num,
                                                       show.scale_den);
        if (slide) {
            Moving& moving = slide->areas[i];
            moving.place = place;
            moving.width = int((int64_t(place.right) - place.left) * slideshow::MAX_ZOOM / 1000);
            moving.height = int((int64_t(place.bottom) - place.top) * slideshow::MAX_ZOOM / 1000);
            if (!MakeFrame(dc, &moving.canvas, moving.width, moving.height)) {
                FreeFrame(&moving.canvas);
                continue;
            }
            SetStretchBltMode(moving.canvas.dc, HALFTONE);
            SetBrushOrgEx(moving.canvas.dc, 0, 0, nullptr);
            StretchBlt(moving.canvas.dc, 0, 0, moving.width, moving.height, source, 0, 0,
                       info.bmWidth, info.bmHeight, SRCCOPY);
            continue;
        }
        int saved = SaveDC(dc);
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        RestoreDC(dc, saved);
    }
    SelectObject(source, old);
    DeleteDC(source);
    return 1;
}

// The caption at the foot of each area, a margin in from its edges.
void DrawCaption(HDC dc, const char* caption, AreaRange range) {
    if (!caption[0]) return;
    for (int i = range.first; i < range.end; ++i) {
        RECT place = show.areas[i];
        int margin = (place.bottom - place.top) / 24;
        InflateRect(&place, -margin, -margin);
        DrawShadowedText(dc, caption, place, show.caption_font, 1);
    }
}

// With no picture left to show, the title alone on the background.
void DrawTitle(HDC dc, AreaRange range) {
    for (int i = range.first; i < range.end; ++i) {
        RECT place = show.areas[i];
        int margin = (place.bottom - place.top) / 12;
        InflateRect(&place, -margin, -margin);
        DrawShadowedText(dc, settings.title, place, show.title_font, 0);
    }
}

// The next readable picture in the play order drawn into `range`, or the
// title when none is left; a picture that fails is marked and not tried
// again. The background is already there. With `slide`, the picture goes
// into its canvases, drawn later by RenderSlide.
void ComposeAreas(HDC dc, AreaRange range, Slide* slide) {
    for (int tries = 0; tries < settings.picture_count; ++tries) {
        if (show.position >= settings.picture_count) MakeOrder();
        int index = show.order[show.position++];
        if (show.unreadable[index]) continue;
        IPicture* picture = LoadPicture(settings.pictures[index].file);
        int drawn = picture && DrawPicture(dc, picture, range, slide);
        if (picture) picture->Release();
        if (drawn) {
            for (int i = range.first; slide && i < range.end; ++i) slide->areas[i].index = index;
            if (!slide) DrawCaption(dc, settings.pictures[index].caption, range);
            show.last = index;
            return;
        }
        show.unreadable[index] = true;
    }
    DrawTitle(dc, range);
}

void FreeSlide(Slide* slide) {
    for (Moving& moving : slide->areas) {
        FreeFrame(&moving.canvas);
        moving.index = -1;
    }
}

// The slide with pan and zoom `progress` thousandths of its way, on `dc`:
// each canvas copied to its framing (a plain copy, not halftone: the zoom
// changes it by at most MAX_ZOOM, and every frame must be quick), then
// the caption over it.
void RenderSlide(HDC dc, const Slide& slide, int progress) {
    SetStretchBltMode(dc, COLORONCOLOR);
    HBRUSH background = CreateSolidBrush(Background());
    for (int i = 0; i < show.area_count; ++i) {
        const Moving& moving = slide.areas[i];
        const RECT& area = show.areas[i];
        AreaRange one = {i, i + 1};
        slideshow::Box box = {0, 0, 0, 0};
        if (moving.index >= 0 && moving.canvas.dc)
            box = slideshow::FramedPlace(moving.place,
                                         slideshow::MotionFraming(moving.index, progress));
        // A picture over the whole area leaves no background to lay first,
        // which at full screen is a good part of each frame's time.
        if (!(box.left <= area.left && box.top <= area.top && box.right >= area.right &&
              box.bottom >= area.bottom))
            FillRect(dc, &area, background);
        if (moving.index < 0) {
            DrawTitle(dc, one);
            continue;
        }
        if (moving.canvas.dc) {
            int saved = SaveDC(dc);
            IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
            StretchBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top,
                       moving.canvas.dc, 0, 0, moving.width, moving.height, SRCCOPY);
            RestoreDC(dc, saved);
        }
        DrawCaption(dc, settings.pictures[moving.index].caption, one);
    }
    DeleteObject(background);
}

// A slide: each monitor its own picture, one after another in the play
// order, or with "span" the one picture on all of them. One picture at a
// time is decoded, and freed before the next. With pan and zoom the
// pictures stay in `slide`'s canvases, and `dc` gets the first frame.
void ComposeSlide(HDC dc, Slide* slide) {
    FillBackground(dc);
    if (slide) FreeSlide(slide);
    if (settings.monitors == slideshow::MONITORS_SPAN) {
        ComposeAreas(dc, AreaRange{0, show.area_count}, slide);
    } else {
        for (int i = 0; i < show.area_count; ++i) ComposeAreas(dc, AreaRange{i, i + 1}, slide);
    }
    if (slide) RenderSlide(dc, *slide, 0);
}

int Moves() { return settings.motion == slideshow::MOTION_PAN_ZOOM; }

// The slide `shown` or `next` holds, with pan and zoom; nullptr without.
Slide* ShownSlide() { return Moves() ? &show.slides[show.current] : nullptr; }
Slide* NextSlideOf() { return Moves() ? &show.slides[1 - show.current] : nullptr; }

int HaveFrames() { return show.shown.dc && show.next.dc && show.mixed.dc; }

// The clock's text in the user's own formats: the time without seconds,
// with "date" the long date before it. Empty where the calls fail.
void ClockText(char* text, int size) {
    text[0] = '\0';
    char time[64];
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, time, sizeof time))
        return;
    char date[64] = "";
    if (settings.clock == slideshow::CLOCK_DATE &&
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, date, sizeof date))
        lstrcatA(date, "   ");
    lstrcpynA(text, date, size);
    if (lstrlenA(text) + lstrlenA(time) < size) lstrcatA(text, time);
}

// Where the clock goes now: it moves every few minutes between the top
// corners, and a little in from them, so that it burns in nowhere.
int ClockPlace() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return ((now.wHour * 60 + now.wMinute) / CLOCK_MOVE_MINUTES) % CLOCK_PLACES;
}

// The clock in its place on every area, white on a dark shadow like the
// captions, clear of the caption at the foot.
void DrawClock(HDC dc) {
    ClockText(show.clock_text, sizeof show.clock_text);
    show.clock_place = ClockPlace();
    if (!show.clock_text[0]) return;
    HGDIOBJ old_font = SelectObject(dc, show.caption_font);
    SetBkMode(dc, TRANSPARENT);
    UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_TOP |
                  (show.clock_place % 2 ? DT_LEFT : DT_RIGHT);
    for (int i = 0; i < show.area_count; ++i) {
        RECT place = show.areas[i];
        int margin = (place.bottom - place.top) / 24;
        if (show.clock_place >= 2) margin += margin / 2;
        InflateRect(&place, -margin, -margin);
        RECT shadow = place;
        OffsetRect(&shadow, 2, 2);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextA(dc, show.clock_text, -1, &shadow, format);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextA(dc, show.clock_text, -1, &place, format);
    }
    SelectObject(dc, old_font);
}

// A frame onto the window's DC; with a clock, through `out`, so that the
// clock is drawn over it without a flicker.
void Present(HDC dc, const Frame& frame) {
    const Frame* source = &frame;
    if (settings.clock != slideshow::CLOCK_NONE && show.out.dc) {
        BitBlt(show.out.dc, 0, 0, show.width, show.height, frame.dc, 0, 0, SRCCOPY);
        DrawClock(show.out.dc);
        source = &show.out;
    }
    BitBlt(dc, 0, 0, show.width, show.height, source->dc, 0, 0, SRCCOPY);
}

// The next slide becomes the one shown, whether faded to or cut to.
void ShowNext() {
    Frame swap = show.shown;
    show.shown = show.next;
    show.next = swap;
    show.fading = 0;
    show.next_ready = false;
    if (Moves()) {
        // The frame rate of the slide that ends, for a debugger to read
        // (the benchmark reads it under Wine).
        DWORD now = GetTickCount();
        char report[64];
        wsprintfA(report, "slideshow: %d frames in %lu ms\n", show.frames,
                  static_cast<unsigned long>(now - show.slides[show.current].start));
        OutputDebugStringA(report);
        show.current = 1 - show.current;
        show.slides[show.current].start = now;
        show.frames = 0;
    }
}

void PaintFrame(HWND window, const Frame& frame) {
    HDC dc = GetDC(window);
    Present(dc, frame);
    ReleaseDC(window, dc);
}

}  // namespace

int StartShow(HWND window, int width, int height, int preview) {
    show.width = width > 0 ? width : 1;
    show.height = height > 0 ? height : 1;
    show.scale_num = 1;
    show.scale_den = 1;
    if (preview) {
        int screen = GetSystemMetrics(SM_CXSCREEN);
        if (screen > show.width) {
            show.scale_num = show.width;
            show.scale_den = screen;
        }
    }
    show.random_state = GetTickCount();
    show.last = -1;
    FindAreas(window, preview);
    int area_height = show.areas[0].bottom - show.areas[0].top;
    show.caption_font = MakeFont(area_height / 28 + 6, FW_NORMAL);
    show.title_font = MakeFont(area_height / 12 + 6, FW_BOLD);
    LoadAlphaBlend();
    MakeOrder();
    HDC window_dc = GetDC(window);
    int made = MakeFrame(window_dc, &show.shown, show.width, show.height) &&
               MakeFrame(window_dc, &show.next, show.width, show.height) &&
               MakeFrame(window_dc, &show.mixed, show.width, show.height);
    // Without its buffer the clock is left out, not the show.
    if (made && settings.clock != slideshow::CLOCK_NONE &&
        !MakeFrame(window_dc, &show.out, show.width, show.height))
        FreeFrame(&show.out);
    ReleaseDC(window, window_dc);
    if (!made) {
        EndShow();
        return 0;
    }
    show.current = 0;
    for (Slide& slide : show.slides)
        for (Moving& moving : slide.areas) moving.index = -1;
    ComposeSlide(show.shown.dc, ShownSlide());
    show.slides[show.current].start = GetTickCount();
    show.frames = 0;
    return 1;
}

int NextSlide(HWND window) {
    if (!HaveFrames()) return 0;
    // A fade still running when the next slide is due ends where it is going.
    if (show.fading) ShowNext();
    PrepareNext();
    if (settings.transition == slideshow::TRANSITION_FADE && show.alpha_blend) {
        BitBlt(show.mixed.dc, 0, 0, show.width, show.height, show.shown.dc, 0, 0, SRCCOPY);
        show.fading = 1;
        show.fade_start = GetTickCount();
        // With pan and zoom each frame takes the fade its step.
        return !Moves();
    }
    ShowNext();
    PaintFrame(window, show.shown);
    return 0;
}

void PrepareNext() {
    if (!HaveFrames() || show.next_ready || show.fading) return;
    ComposeSlide(show.next.dc, NextSlideOf());
    show.next_ready = true;
}

int MotionFrame(HWND window) {
    if (!Moves() || !HaveFrames()) return 0;
    DWORD now = GetTickCount();
    const Slide& slide = show.slides[show.current];
    // The slide moves through its seconds and the fade to the next.
    int64_t span = int64_t(settings.seconds) * 1000 + FADE_STEPS * FADE_STEP_MS;
    RenderSlide(show.shown.dc, slide, int(int64_t(now - slide.start) * 1000 / span));
    ++show.frames;
    if (!show.fading) {
        PaintFrame(window, show.shown);
        return 0;
    }
    DWORD gone = now - show.fade_start;
    if (gone >= DWORD(FADE_STEPS * FADE_STEP_MS)) {
        ShowNext();
        PaintFrame(window, show.shown);
        return 1;
    }
    // The moving slide under the still first frame of the next one, which
    // shows more of it step by step.
    BitBlt(show.mixed.dc, 0, 0, show.width, show.height, show.shown.dc, 0, 0, SRCCOPY);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, BYTE(gone * 255 / (FADE_STEPS * FADE_STEP_MS)), 0};
    show.alpha_blend(show.mixed.dc, 0, 0, show.width, show.height, show.next.dc, 0, 0, show.width,
                     show.height, blend);
    PaintFrame(window, show.mixed);
    return 0;
}

int FadeStep(HWND window) {
    if (!show.fading || !HaveFrames()) return 0;
    if (show.fading >= FADE_STEPS) {
        ShowNext();
        PaintFrame(window, show.shown);
        return 0;
    }
    // Each step lays the new slide over the last step, so a constant
    // alpha would approach it unevenly: this one reaches it on time.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, BYTE(255 / (FADE_STEPS - show.fading + 1)), 0};
    show.alpha_blend(show.mixed.dc, 0, 0, show.width, show.height, show.next.dc, 0, 0, show.width,
                     show.height, blend);
    ++show.fading;
    PaintFrame(window, show.mixed);
    return 1;
}

void PaintShow(HDC dc) {
    if (!HaveFrames()) {
        FillBackground(dc);
        return;
    }
    Present(dc, show.fading ? show.mixed : show.shown);
}

void ClockTick(HWND window) {
    if (settings.clock == slideshow::CLOCK_NONE || !show.out.dc || !HaveFrames()) return;
    char text[sizeof show.clock_text];
    ClockText(text, sizeof text);
    if (lstrcmpA(text, show.clock_text) == 0 && ClockPlace() == show.clock_place) return;
    PaintFrame(window, show.fading ? show.mixed : show.shown);
}

void EndShow() {
    for (Slide& slide : show.slides) FreeSlide(&slide);
    FreeFrame(&show.shown);
    FreeFrame(&show.next);
    FreeFrame(&show.mixed);
    FreeFrame(&show.out);
    if (show.caption_font) DeleteObject(show.caption_font);
    if (show.title_font) DeleteObject(show.title_font);
    show.caption_font = show.title_font = nullptr;
    if (show.msimg32) FreeLibrary(show.msimg32);
    show.msimg32 = nullptr;
    show.alpha_blend = nullptr;
    show.fading = 0;
    show.next_ready = false;
}
