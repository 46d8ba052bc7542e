// The settings dialog: the choices a user may make over the data file's,
// kept per user in the registry.
#include "saver/resource.h"
#include "saver/saver.h"

namespace {

const char CAPTION[] = "Slideshow";
const char SECONDS_RANGE[] = "Give the seconds per picture as a number from 1 to 3600.";
const char VOLUME_RANGE[] = "Give the music's volume as a number from 0 to 100.";

// The lists' items in the order of their enumerations, so that an item's
// index is the choice.
const char* const ORDER_ITEMS[] = {"In sequence", "Shuffled"};
const char* const FIT_ITEMS[] = {"Fit the screen", "Fill the screen", "Centre, at its own size"};
const char* const TRANSITION_ITEMS[] = {"Cut", "Fade"};
const char* const MOTION_ITEMS[] = {"Still", "Pan and zoom"};
const char* const MONITORS_ITEMS[] = {"A picture on each", "The same picture on all"};
const char* const CLOCK_ITEMS[] = {"Not shown", "The time", "The date and the time"};

template <int N>
void FillList(HWND dialog, int id, const char* const (&items)[N], int chosen) {
    HWND list = GetDlgItem(dialog, id);
    for (const char* item : items)
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageA(list, CB_SETCURSEL, WPARAM(chosen), 0);
}

// The list's choice, or `current` when nothing valid is chosen.
int ListChoice(HWND dialog, int id, int count, int current) {
    LRESULT chosen = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    return chosen >= 0 && chosen < count ? int(chosen) : current;
}

// Says what the slideshow shows: its title and how many pictures it has.
void Describe(HWND dialog) {
    char text[slideshow::TITLE_SIZE + 64];
    const char* pictures = settings.picture_count == 1 ? "picture" : "pictures";
    if (settings.title[0])
        wsprintfA(text, "%s: %d %s", settings.title, settings.picture_count, pictures);
    else
        wsprintfA(text, "A slideshow of %d %s", settings.picture_count, pictures);
    SetDlgItemTextA(dialog, IDC_ABOUT, text);
}

void InitDialog(HWND dialog) {
    Describe(dialog);
    SetDlgItemInt(dialog, IDC_SECONDS, UINT(settings.seconds), FALSE);
    SendDlgItemMessageA(dialog, IDC_SECONDS, EM_LIMITTEXT, 4, 0);
    FillList(dialog, IDC_ORDER, ORDER_ITEMS, settings.order);
    FillList(dialog, IDC_FIT, FIT_ITEMS, settings.fit);
    FillList(dialog, IDC_TRANSITION, TRANSITION_ITEMS, settings.transition);
    FillList(dialog, IDC_MOTION, MOTION_ITEMS, settings.motion);
    FillList(dialog, IDC_MONITORS, MONITORS_ITEMS, settings.monitors);
    FillList(dialog, IDC_CLOCK, CLOCK_ITEMS, settings.clock);
    SetDlgItemInt(dialog, IDC_VOLUME, UINT(settings.volume), FALSE);
    SendDlgItemMessageA(dialog, IDC_VOLUME, EM_LIMITTEXT, 3, 0);
    CheckDlgButton(dialog, IDC_MUTE, settings.mute ? BST_CHECKED : BST_UNCHECKED);
    // A slideshow without music has nothing to set them for.
    if (!settings.music[0]) {
        EnableWindow(GetDlgItem(dialog, IDC_VOLUME), FALSE);
        EnableWindow(GetDlgItem(dialog, IDC_MUTE), FALSE);
    }
}

// The number in the edit box `id` when it is one from `low` to `high`;
// otherwise says `range`, puts the focus there and returns -1.
int NumberIn(HWND dialog, int id, UINT low, UINT high, const char* range) {
    BOOL read = FALSE;
    UINT number = GetDlgItemInt(dialog, id, &read, FALSE);
    if (read && number >= low && number <= high) return int(number);
    MessageBoxA(dialog, range, CAPTION, MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, id));
    return -1;
}

// Takes the dialog's choices into the settings and keeps them. Returns 0,
// having said why, when the seconds or the volume are out of range.
int SaveChoices(HWND dialog) {
    int seconds = NumberIn(dialog, IDC_SECONDS, slideshow::MIN_SECONDS, slideshow::MAX_SECONDS,
                           SECONDS_RANGE);
    if (seconds < 0) return 0;
    int volume = NumberIn(dialog, IDC_VOLUME, 0, slideshow::MAX_VOLUME, VOLUME_RANGE);
    if (volume < 0) return 0;
    settings.seconds = seconds;
    settings.volume = volume;
    settings.mute = IsDlgButtonChecked(dialog, IDC_MUTE) == BST_CHECKED;
    settings.order = slideshow::Order(ListChoice(dialog, IDC_ORDER, 2, settings.order));
    settings.fit = slideshow::Fit(ListChoice(dialog, IDC_FIT, 3, settings.fit));
    settings.transition =
        slideshow::Transition(ListChoice(dialog, IDC_TRANSITION, 2, settings.transition));
    settings.motion = slideshow::Motion(ListChoice(dialog, IDC_MOTION, 2, settings.motion));
    settings.monitors =
        slideshow::Monitors(ListChoice(dialog, IDC_MONITORS, 2, settings.monitors));
    settings.clock = slideshow::Clock(ListChoice(dialog, IDC_CLOCK, 3, settings.clock));
    if (!SaveUserChoices())
        MessageBoxA(dialog, "The settings could not be saved.", CAPTION,
                    MB_OK | MB_ICONEXCLAMATION);
    return 1;
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (wparam) {
        case IDOK:
            if (SaveChoices(dialog)) EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

void ShowSettingsDialog(HINSTANCE instance, HWND owner) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETTINGS), owner, SettingsDialogProc, 0);
}
