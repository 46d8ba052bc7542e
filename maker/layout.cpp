// The maker's window: its controls, their creation and their places, all
// measured from the message font and the screen's DPI.
#include "maker/window.h"

#include "maker/resource.h"

#include <algorithm>
#include <initializer_list>

namespace maker {

// The font's height is the unit of the layout; the thumbnails grow with
// the DPI.
void Maker::Measure() {
    // Must run before CreateControls, which gives font_ to the controls and sizes the image list
    // by thumb_width_ and thumb_height_, and before Layout, which counts in unit_.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    // If this fails, font_ stays as it was, and the stock font steps in when that is null, so the
    // measuring below has a font either way.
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
    // If the metrics could not be read, tmHeight is still 0; the floor of 8 keeps the rows and
    // gaps of Layout from shrinking to nothing.
    unit_ = std::max(int(text.tmHeight), 8);
    // 96 by 72 pixels at 96 DPI; at 144 DPI this gives 144 by 108, so the shape stays 4:3.
    thumb_width_ = MulDiv(96, dpi_, 96);
    thumb_height_ = MulDiv(72, dpi_, 96);
}

// The size and place given here are only a start, as Layout moves the control later. An id of -1
// marks a label, kept in labels_ in the order of creation; Layout relies on that order to pair
// labels with fields.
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
    // AddThumbnail has to make its bitmaps exactly this size, because ImageList_Add cuts a bitmap
    // into images by this width. The list has room for 8 images at first and grows by 8.
    thumbnails_ = ImageList_Create(thumb_width_, thumb_height_, ILC_COLOR24, 8, 8);
    ListView_SetImageList(list_, thumbnails_, LVSIL_NORMAL);
    // The five buttons from here to Down need consecutive ids, since Layout finds them as CTL_ADD
    // + i; no member keeps their handles.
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

    // A text's place in its list is its meaning: ShowSettings and SettingChanged take index 1 as
    // shuffled, fill or fade and index 0 as the other choice, so a new order here needs both
    // changed.
    auto choices = [](HWND combo, std::initializer_list<const wchar_t*> texts) {
        for (const wchar_t* text : texts) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(text));
    };
    choices(order_, {L"In the order of the list", L"Shuffled"});
    choices(fit_, {L"Fit: the whole picture", L"Fill: the whole screen"});
    choices(transition_, {L"Cut", L"Fade"});
    // pages_[i] is the page behind entry i of the combo box, so both are filled in one order. The
    // first, Windows1252, is also what ShowSettings selects when the model's page is not among
    // these.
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
    // With a font 16 high and a client area of 800 by 600, u is 16, gap 8, row 28 and left_width
    // 392; the numbers below go on from these.
    int u = unit_, gap = u / 2, row = u * 7 / 4, width = client.right, height = client.bottom;
    int left_width = std::max(width / 2 - gap, 12 * u);
    int x = gap, y = gap;
    // In a small window the differences below can turn negative; the least size of 1 keeps such a
    // width or height from reaching MoveWindow.
    auto place = [](HWND control, int x, int y, int w, int h) {
        MoveWindow(control, x, y, std::max(w, 1), std::max(h, 1), TRUE);
    };
    int status_top = height - gap - row;
    place(status_, gap, status_top, width - 2 * gap, row);

    // The pictures.
    int label = 0;
    place(labels_[label++], x, y, left_width, u + 2);
    // Counted up from the bottom: the buttons and the caption take two rows above the status line,
    // 564 - 8 - 56 - 8 = 492, and the list gets the height left over.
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
    // The array must keep the order in which CreateControls makes the labels, because label simply
    // counts on. A new field needs its label at the same place there.
    for (HWND control : fields) {
        place(labels_[label++], sx, y + u / 4, label_width, row);
        int w = field;
        if (control == title_) w = field * 3 / 5;
        if (control == seconds_ || control == background_) w = 5 * u;
        if (control == icon_) w = field - 6 * u;
        bool combo = control == order_ || control == fit_ || control == transition_ ||
                     control == code_page_;
        // A combo box's height takes in its dropped list, so it gets 8 rows; y still moves on by
        // one row, since the list only covers the fields below while open.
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
    // The tighter of two limits: 392 across, or the height left, 464 - 8 - 284 = 172, which allows
    // 172 * 4 / 3 = 229. The preview becomes 229 by 171.
    int preview_width = std::min(width - sx - gap, (build_top - gap - y) * 4 / 3);
    place(preview_, sx, y, preview_width, preview_width * 3 / 4);

    int bw = 10 * u;
    place(build_, sx, build_top, bw, row);
    place(build_note_, sx + bw + gap, build_top + u / 4, width - sx - bw - 2 * gap, row);
    place(progress_, sx, build_top + row + gap / 2, width - sx - bw - 2 * gap, row);
    place(cancel_, width - gap - bw, build_top + row + gap / 2, bw, row);
    // One gap taller than a row, so it ends right at the status line: 528 + 36 = 564. Its width
    // stops a gap before the column of the Cancel and Test buttons.
    place(result_, sx, build_top + 2 * row + gap, width - sx - bw - 2 * gap, row + gap);
    place(test_, width - gap - bw, build_top + 2 * row + gap, bw, row);
}

}  // namespace maker
