// The maker's window: its controls, their creation and their places, all
// measured from the message font and the screen's DPI.
#include "maker/window.h"

#include "maker/resource.h"

#include <algorithm>
#include <cwctype>
#include <initializer_list>

namespace maker {
namespace {

// The buttons and labels whose texts the layout must hold whole.
const wchar_t* const BUTTON_TEXTS[] = {L"&Add...", L"Add fold&er...", L"&Remove", L"&Up",
                                       L"&Down"};
const wchar_t* const LABEL_TEXTS[] = {
    L"&Title:", L"&Seconds per picture:", L"&Order:", L"&Pictures:", L"&Between pictures:",
    L"&Motion:", L"Se&veral monitors:", L"Time of da&y:", L"Back&ground:",
    L"&Language of the text:", L"Ico&n file:", L"Music (WAV, MIDI, MP&3):"};
// The check box under the caption, narrower than the five buttons above it.
const wchar_t NAMES_TEXT[] = L"Pictures without a caption show their file names";
const wchar_t DATES_TEXT[] = L"Pictures without a caption show the day they were taken";

}  // namespace

int Maker::TextWidth(const wchar_t* text) const {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font_);
    RECT rect = {0, 0, 0, 0};
    DrawTextW(screen, text, -1, &rect, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return rect.right;
}

// The font's height is the unit of the layout; the thumbnails grow with
// the DPI, and the widest texts set the labels' column, the buttons' width
// and so the smallest size at which each reads whole.
void Maker::Measure() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (font_ && font_ != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(font_);
    font_ = nullptr;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The metrics are the system's DPI's; a window on another monitor
        // scales them to its own.
        HDC screen = GetDC(nullptr);
        int system_dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        if (dpi_ != system_dpi && system_dpi > 0)
            metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi_,
                                                    system_dpi);
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!font_) font_ = HFONT(GetStockObject(DEFAULT_GUI_FONT));
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font_);
    TEXTMETRICW text = {};
    GetTextMetricsW(screen, &text);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    unit_ = std::max(int(text.tmHeight), 8);
    thumb_width_ = MulDiv(96, dpi_, 96);
    thumb_height_ = MulDiv(72, dpi_, 96);
    button_width_ = 0;
    for (const wchar_t* label : BUTTON_TEXTS)
        button_width_ = std::max(button_width_, TextWidth(label) + unit_);
    label_width_ = 0;
    for (const wchar_t* label : LABEL_TEXTS)
        label_width_ = std::max(label_width_, TextWidth(label) + unit_ / 2);
    // The smallest client at which every text reads whole, the settings'
    // fields are 12 units wide and the preview 8 x 6 (see Layout); never
    // more than the work area, which the window must fit in.
    int gap = unit_ / 2, row = unit_ * 7 / 4;
    RECT frame = {0, 0, 5 * button_width_ + gap + gap + label_width_ + 12 * unit_ + gap,
                  gap + 11 * (row + gap / 2) + unit_ + 4 + 6 * unit_ + 2 * gap + 3 * row + 2 * gap +
                      StatusHeight() + gap};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT);
    RECT work = {0, 0, 640, 480};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    min_width_ = std::min(int(frame.right - frame.left), int(work.right - work.left));
    min_height_ = std::min(int(frame.bottom - frame.top), int(work.bottom - work.top));
}

// The window's first place: 66 x 52 units, but never more than the work
// area of the screen (the taskbar left out), and centred in it.
void Maker::FirstPlace() {
    RECT work = {0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int width = std::max(min_width_, 66 * unit_), height = std::max(min_height_, 52 * unit_);
    width = std::min(width, int(work.right - work.left));
    height = std::min(height, int(work.bottom - work.top));
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND Maker::Control(const wchar_t* type, const wchar_t* text, DWORD style, int id,
                    DWORD ex_style) {
    HWND control = CreateWindowExW(ex_style, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10,
                                   10, window_, HMENU(INT_PTR(id)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, WPARAM(font_), FALSE);
    // A label's letter goes to the control after it, its field.
    if (!mnemonics_.empty() && !mnemonics_.back().second) mnemonics_.back().second = control;
    if (id == -1) {
        labels_.push_back(control);
        const wchar_t* amp = wcschr(text, L'&');
        if (amp && amp[1]) mnemonics_.emplace_back(wchar_t(towlower(amp[1])), nullptr);
    }
    return control;
}

bool Maker::Mnemonic(const MSG& message) {
    if (message.message != WM_SYSCHAR ||
        (message.hwnd != window_ && !IsChild(window_, message.hwnd)))
        return false;
    wchar_t letter = wchar_t(towlower(wchar_t(message.wParam)));
    for (const auto& mnemonic : mnemonics_) {
        if (mnemonic.first != letter || !mnemonic.second) continue;
        if (!IsWindowEnabled(mnemonic.second)) {
            MessageBeep(0);
            return true;
        }
        SetFocus(mnemonic.second);
        wchar_t type[16];
        GetClassNameW(mnemonic.second, type, 16);
        if (!lstrcmpiW(type, L"Edit")) SendMessageW(mnemonic.second, EM_SETSEL, 0, -1);
        return true;
    }
    return false;
}

// In the order of the tab key; a label stands before the control its
// mnemonic goes to, which also gives the control its name for a screen
// reader. The words are the saver's settings box's.
void Maker::CreateControls() {
    const DWORD TAB = WS_TABSTOP, BUTTON = WS_TABSTOP | BS_PUSHBUTTON;
    Label(L"Pictures in the slides&how (drop files or folders here):");
    list_ = Control(WC_LISTVIEWW, L"Pictures in the slideshow",
                    TAB | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE,
                    CTL_PICTURES, WS_EX_CLIENTEDGE);
    thumbnails_ = ImageList_Create(thumb_width_, thumb_height_, ILC_COLOR24, 8, 8);
    ListView_SetImageList(list_, thumbnails_, LVSIL_NORMAL);
    const int buttons[] = {CTL_ADD, CTL_ADD_FOLDER, CTL_REMOVE, CTL_UP, CTL_DOWN};
    for (int i = 0; i < 5; ++i) Control(L"BUTTON", BUTTON_TEXTS[i], BUTTON, buttons[i]);
    Label(L"&Caption:");
    caption_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_CAPTION, WS_EX_CLIENTEDGE);
    names_ = Control(L"BUTTON", NAMES_TEXT, TAB | BS_AUTOCHECKBOX, CTL_CAPTIONS_FROM_NAME);
    dates_ = Control(L"BUTTON", DATES_TEXT, TAB | BS_AUTOCHECKBOX, CTL_CAPTIONS_FROM_DATE);

    Label(LABEL_TEXTS[0]);
    title_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_TITLE, WS_EX_CLIENTEDGE);
    count_ = Control(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, CTL_TITLE_COUNT);
    Label(LABEL_TEXTS[1]);
    seconds_ = Control(L"EDIT", L"", TAB | ES_NUMBER, CTL_SECONDS, WS_EX_CLIENTEDGE);
    Label(LABEL_TEXTS[2]);
    order_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_ORDER);
    Label(LABEL_TEXTS[3]);
    fit_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_FIT);
    Label(LABEL_TEXTS[4]);
    transition_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_TRANSITION);
    Label(LABEL_TEXTS[5]);
    motion_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_MOTION);
    Label(LABEL_TEXTS[6]);
    monitors_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_MONITORS);
    Label(LABEL_TEXTS[7]);
    clock_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST, CTL_CLOCK);
    Label(LABEL_TEXTS[8]);
    background_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_BACKGROUND, WS_EX_CLIENTEDGE);
    pick_ = Control(L"BUTTON", L"Pic&k...", BUTTON, CTL_BACKGROUND_PICK);
    Label(LABEL_TEXTS[9]);
    code_page_ = Control(L"COMBOBOX", L"", TAB | CBS_DROPDOWNLIST | WS_VSCROLL, CTL_CODE_PAGE);
    Label(LABEL_TEXTS[10]);
    icon_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_ICON, WS_EX_CLIENTEDGE);
    Control(L"BUTTON", L"Bro&wse...", BUTTON, CTL_ICON_BROWSE);
    Label(LABEL_TEXTS[11]);
    music_ = Control(L"EDIT", L"", TAB | ES_AUTOHSCROLL, CTL_MUSIC, WS_EX_CLIENTEDGE);
    Control(L"BUTTON", L"Browse...", BUTTON, CTL_MUSIC_BROWSE);
    Label(L"Preview:");
    preview_ = Control(MAKER_PREVIEW_CLASS, L"Preview", WS_CLIPCHILDREN, CTL_PREVIEW,
                       WS_EX_CLIENTEDGE);

    build_ = Control(L"BUTTON", L"Build &installer...", BUTTON | BS_DEFPUSHBUTTON, CTL_BUILD);
    build_note_ = Control(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, CTL_BUILD_NOTE);
    progress_ = Control(PROGRESS_CLASSW, L"Progress", 0, CTL_PROGRESS);
    SendMessageW(progress_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    cancel_ = Control(L"BUTTON", L"Cancel", BUTTON, CTL_CANCEL);
    result_ = Control(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, CTL_RESULT);
    test_ = Control(L"BUTTON", L"Test it", BUTTON, CTL_TEST);
    // One message a line, scrolled when there are more than it shows.
    status_ = Control(L"EDIT", L"", TAB | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
                      CTL_STATUS, WS_EX_CLIENTEDGE);
    EnableWindow(cancel_, FALSE);
    EnableWindow(test_, FALSE);

    auto choices = [](HWND combo, std::initializer_list<const wchar_t*> texts) {
        for (const wchar_t* text : texts) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(text));
    };
    choices(order_, {L"In sequence", L"Shuffled"});
    choices(fit_, {L"Fit the screen", L"Fill the screen"});
    choices(transition_, {L"Cut", L"Fade"});
    choices(motion_, {L"Still", L"Pan and zoom"});
    choices(monitors_, {L"A picture on each", L"The same picture on all"});
    choices(clock_, {L"Not shown", L"The time", L"The date and the time"});
}

int Maker::StatusHeight() const { return 3 * unit_ + unit_ / 2; }

// Rows of the font's height: labels on the left of the settings, the
// pictures on the left half, the preview in 4:3 under the settings, the
// messages across the bottom.
void Maker::Layout() {
    RECT client;
    GetClientRect(window_, &client);
    int u = unit_, gap = u / 2, row = u * 7 / 4, width = client.right, height = client.bottom;
    // The pictures take half, or what their buttons need.
    int left_width = std::max(width / 2 - gap, 5 * button_width_ + gap);
    int x = gap, y = gap;
    auto place = [](HWND control, int x, int y, int w, int h) {
        MoveWindow(control, x, y, std::max(w, 1), std::max(h, 1), TRUE);
    };
    int status_top = height - gap - StatusHeight();
    place(status_, gap, status_top, width - 2 * gap, StatusHeight());

    // The pictures.
    int label = 0;
    place(labels_[label++], x, y, left_width, u + 2);
    int buttons_top = status_top - gap - 4 * row - gap - gap;
    place(list_, x, y + u + 4, left_width - gap, buttons_top - y - u - 4 - gap);
    int button_width = (left_width - gap) / 5;
    for (int i = 0; i < 5; ++i)
        place(GetDlgItem(window_, CTL_ADD + i), x + i * button_width, buttons_top,
              button_width - gap / 2, row);
    int caption_top = buttons_top + row + gap;
    int caption_label = TextWidth(L"&Caption:") + gap;
    place(labels_[label++], x, caption_top + u / 4, caption_label, row);
    place(caption_, x + caption_label, caption_top, left_width - gap - caption_label, row);
    place(names_, x, caption_top + row + gap / 2, left_width - gap, row);
    place(dates_, x, caption_top + 2 * row + gap / 2, left_width - gap, row);

    // The settings.
    int sx = left_width + gap, field = width - sx - label_width_ - gap;
    int fx = sx + label_width_, side = std::max(6 * u, button_width_);
    y = gap;
    HWND fields[] = {title_,    seconds_, order_,      fit_,       transition_, motion_,
                     monitors_, clock_,   background_, code_page_, icon_,       music_};
    for (HWND control : fields) {
        place(labels_[label++], sx, y + u / 4, label_width_, row);
        int w = field;
        if (control == title_) w = field * 3 / 5;
        if (control == seconds_ || control == background_) w = 5 * u;
        if (control == icon_ || control == music_) w = field - side - gap / 2;
        bool combo = control == order_ || control == fit_ || control == transition_ ||
                     control == motion_ || control == monitors_ || control == clock_ ||
                     control == code_page_;
        place(control, fx, y, w, combo ? row * 8 : row);
        if (control == title_) place(count_, fx + w + gap, y + u / 4, field - w - gap, row);
        if (control == background_) place(pick_, fx + w + gap / 2, y, side, row);
        if (control == icon_)
            place(GetDlgItem(window_, CTL_ICON_BROWSE), fx + w + gap / 2, y, side, row);
        if (control == music_)
            place(GetDlgItem(window_, CTL_MUSIC_BROWSE), fx + w + gap / 2, y, side, row);
        y += row + gap / 2;
    }
    place(labels_[label++], sx, y, label_width_, u + 2);
    y += u + 4;
    int build_top = status_top - gap - 3 * row - gap;
    int preview_width = std::min(width - sx - gap, (build_top - gap - y) * 4 / 3);
    place(preview_, sx, y, preview_width, preview_width * 3 / 4);

    int bw = std::max(10 * u, TextWidth(L"Build &installer...") + u);
    place(build_, sx, build_top, bw, row);
    place(build_note_, sx + bw + gap, build_top + u / 4, width - sx - bw - 2 * gap, row);
    place(progress_, sx, build_top + row + gap / 2, width - sx - bw - 2 * gap, row);
    place(cancel_, width - gap - bw, build_top + row + gap / 2, bw, row);
    place(result_, sx, build_top + 2 * row + gap, width - sx - bw - 2 * gap, row + gap);
    place(test_, width - gap - bw, build_top + 2 * row + gap, bw, row);
}

}  // namespace maker
