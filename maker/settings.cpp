// The maker's settings fields: the model's settings shown in them, read
// back as the author changes them, and kept between runs in the registry.
#include "maker/window.h"

#include "system/wide.h"
#include "maker/resource.h"

#include <algorithm>
#include <cstdlib>

namespace maker {
namespace {

// Moves the settings between three places: the registry, the model and the window's controls.
// ReadSettings fills the model before the controls exist, ShowSettings copies the model into them,
// and SettingChanged takes one control's value back into the model and refreshes what depends on
// it. The flag filling_ separates the two directions: while it is set, SettingChanged ignores what
// the controls report. KeepSettings writes the model out again through the same registry store
// that reads it.
const wchar_t SETTINGS_KEY[] = L"Software\\Quilmont\\Vorelta\\Maker";

// The code pages by the languages they write, as the system names them.
const struct {
    sys::CodePage page;
    // Shown in the list with the page's number after it, and also put into the title's messages,
    // as in "cannot be written in Greek".
    const char* language;
} CODE_PAGES[] = {
    {sys::CodePage::Windows1252, "Western European"},
    {sys::CodePage::Windows1250, "Central European"},
    {sys::CodePage::Windows1251, "Cyrillic"},
    {sys::CodePage::Windows1253, "Greek"},
    {sys::CodePage::Windows1254, "Turkish"},
    {sys::CodePage::Windows1255, "Hebrew"},
    {sys::CodePage::Windows1256, "Arabic"},
    {sys::CodePage::Windows1257, "Baltic"},
    {sys::CodePage::Windows1258, "Vietnamese"},
    {sys::CodePage::Windows874, "Thai"},
    {sys::CodePage::Latin1, "Western European (ISO 8859-1)"},
    {sys::CodePage::Ibm437, "United States (DOS)"},
    {sys::CodePage::Ibm850, "Western European (DOS)"},
    {sys::CodePage::Ibm866, "Cyrillic (DOS)"},
};

// The settings' values in the registry key, as REG_SZ.
class RegistryStore : public Store {
public:
    // Writing creates the key if it is not there yet; reading only opens it, so a first run finds
    // no key and leaves none behind.
    RegistryStore(bool write) {
        LONG result = write ? RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0,
                                              KEY_WRITE, nullptr, &key_, nullptr)
                            : RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_READ, &key_);
        // A null key_ marks the failure: Read and Write then return false and the destructor has
        // nothing to close.
        if (result != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryStore() override {
        if (key_) RegCloseKey(key_);
    }
    bool Read(const std::string& name, std::string* value) override {
        wchar_t text[1024];
        // The size is in bytes and holds back one character: 1023 fit, and a longer value makes
        // the query fail, so it reads as absent.
        DWORD type = 0, size = sizeof text - sizeof text[0];
        if (!key_ || RegQueryValueExW(key_, Wide(name).c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        // The count of bytes becomes a count of characters, and the stored terminators are
        // dropped: "ab" comes back as 6 bytes, 3 characters, and is cut to 2.
        size_t length = size / sizeof text[0];
        while (length > 0 && text[length - 1] == L'\0') --length;
        *value = sys::Utf8(text, length);
        return true;
    }
    bool Write(const std::string& name, const std::string& value) override {
        std::wstring text = Wide(value);
        // The size is in bytes and takes in the terminator, as REG_SZ expects: "ab" is written as
        // (2 + 1) * 2 = 6 bytes.
        return key_ && RegSetValueExW(key_, Wide(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

void Maker::ReadSettings() {
    RegistryStore store(false);
    LoadSettings(store, &model_.settings());
}

// After a build and at the end: the next run starts from these.
void Maker::KeepSettings() {
    RegistryStore store(true);
    SaveSettings(model_.settings(), store);
}

void Maker::ShowSettings() {
    const Settings& settings = model_.settings();
    // Setting an edit control's text sends a change notice at once. Without the flag, that notice
    // could be handled as the author's own change while the later fields are still unfilled.
    filling_ = true;
    SetText(title_, settings.title);
    SetText(seconds_, std::to_string(settings.seconds));
    SendMessageW(order_, CB_SETCURSEL, settings.shuffle ? 1 : 0, 0);
    SendMessageW(fit_, CB_SETCURSEL, settings.fit == slideshow::FIT_FILL ? 1 : 0, 0);
    SendMessageW(transition_, CB_SETCURSEL, settings.fade ? 1 : 0, 0);
    // The setting's own number is the list index here, as for monitors and clock, so the order of
    // the entries must match the values of the constants.
    SendMessageW(motion_, CB_SETCURSEL, settings.motion, 0);
    SendMessageW(monitors_, CB_SETCURSEL, settings.monitors, 0);
    SendMessageW(clock_, CB_SETCURSEL, settings.clock, 0);
    SendMessageW(names_, BM_SETCHECK, settings.captions_from_name ? BST_CHECKED : BST_UNCHECKED,
                 0);
    SendMessageW(dates_, BM_SETCHECK, settings.captions_from_date ? BST_CHECKED : BST_UNCHECKED,
                 0);
    SetText(background_, ColourText(settings.background));
    SetText(icon_, settings.icon);
    SetText(music_, settings.music);
    filling_ = false;
    // This must follow the clearing of filling_, or it would return at once. The title's case
    // brings the language list, the byte count, the build note and the preview up to date.
    SettingChanged(CTL_TITLE);
}

// The languages, those whose code page holds the title first, each group
// in the table's order; the code page chosen stays chosen.
void Maker::ShowCodePages() {
    const Settings& settings = model_.settings();
    std::vector<sys::CodePage> holding, rest;
    for (const auto& entry : CODE_PAGES) {
        std::string bytes;
        (sys::Utf8ToPackageText(settings.title, entry.page, &bytes) ? holding : rest)
            .push_back(entry.page);
    }
    // If only 1251 and 866 can hold the title, the list starts with those two and goes on with
    // 1252, 1250 and the rest.
    holding.insert(holding.end(), rest.begin(), rest.end());
    // The earlier value is put back at the end, so a caller that is itself filling the controls
    // keeps its flag.
    bool filling = filling_;
    filling_ = true;
    // The list is rebuilt only when the order differs. Entry i of the control always stands for
    // pages_[i], which the code page's case relies on to turn an index into a page.
    if (holding != pages_) {
        pages_ = holding;
        SendMessageW(code_page_, CB_RESETCONTENT, 0, 0);
        for (sys::CodePage page : pages_)
            for (const auto& entry : CODE_PAGES)
                if (entry.page == page)
                    SendMessageW(code_page_, CB_ADDSTRING, 0,
                                 LPARAM(Wide(std::string(entry.language) + " (" +
                                             std::to_string(sys::CodePageNumber(page)) + ")")
                                            .c_str()));
    }
    // The selection is found by page, since its position may have moved. A page outside the table
    // shows the first entry, but the setting itself is not changed.
    auto page = std::find(pages_.begin(), pages_.end(), settings.code_page);
    SendMessageW(code_page_, CB_SETCURSEL, WPARAM(page == pages_.end() ? 0 : page - pages_.begin()),
                 0);
    filling_ = filling;
}

void Maker::SettingChanged(int id) {
    if (filling_) return;
    Settings& settings = model_.settings();
    switch (id) {
    case CTL_TITLE: {
        settings.title = TextOf(title_);
        ShowCodePages();
        TitleCount count = CountTitle(settings);
        std::string language = "this language";
        for (const auto& entry : CODE_PAGES)
            if (entry.page == settings.code_page) language = entry.language;
        SetText(count_, count.missing.empty()
                            ? std::to_string(count.bytes) + " of 32 bytes"
                            : "No \u201C" + count.missing + "\u201D in " + language);
        // An empty title raises no message here, even if CountTitle reports a problem with it.
        if (!count.problem.empty() && !settings.title.empty()) {
            Status(count.missing.empty()
                       ? "Title: " + count.problem + "."
                       : "Title: \u201C" + count.missing + "\u201D cannot be written in " +
                             language + ": choose another language of the text, or leave it out.");
            // Set after Status, which clears it; ClearStatus later removes the message only if
            // this name matches.
            status_about_ = "title";
        } else {
            ClearStatus("title");
        }
        break;
    }
    case CTL_SECONDS: {
        std::string text = TextOf(seconds_);
        // Empty text or more than five characters count as 0, which is out of range. A refused
        // number, such as 7200, leaves the last good one in the settings.
        long value = text.empty() || text.size() > 5 ? 0 : std::strtol(text.c_str(), nullptr, 10);
        if (value >= slideshow::MIN_SECONDS && value <= slideshow::MAX_SECONDS) {
            settings.seconds = uint32_t(value);
            ClearStatus("seconds");
        } else {
            Status("Seconds per picture: give a number from 1 to 3600.");
            status_about_ = "seconds";
        }
        break;
    }
    case CTL_ORDER: settings.shuffle = SendMessageW(order_, CB_GETCURSEL, 0, 0) == 1; break;
    case CTL_FIT:
        settings.fit = SendMessageW(fit_, CB_GETCURSEL, 0, 0) == 1 ? slideshow::FIT_FILL
                                                                   : slideshow::FIT_FIT;
        break;
    case CTL_TRANSITION: settings.fade = SendMessageW(transition_, CB_GETCURSEL, 0, 0) == 1; break;
    case CTL_MOTION:
        settings.motion = SendMessageW(motion_, CB_GETCURSEL, 0, 0) == 1
                              ? slideshow::MOTION_PAN_ZOOM
                              : slideshow::MOTION_NONE;
        break;
    case CTL_MONITORS:
        settings.monitors = SendMessageW(monitors_, CB_GETCURSEL, 0, 0) == 1
                                ? slideshow::MONITORS_SPAN
                                : slideshow::MONITORS_EACH;
        break;
    case CTL_CLOCK: {
        // With nothing selected the result is CB_ERR, -1, which falls through to no clock.
        LRESULT chosen = SendMessageW(clock_, CB_GETCURSEL, 0, 0);
        settings.clock = chosen == 1   ? slideshow::CLOCK_TIME
                         : chosen == 2 ? slideshow::CLOCK_DATE
                                       : slideshow::CLOCK_NONE;
        break;
    }
    // A picture shows its name or its day, so checking one clears the other.
    case CTL_CAPTIONS_FROM_NAME:
    case CTL_CAPTIONS_FROM_DATE: {
        HWND other = id == CTL_CAPTIONS_FROM_NAME ? dates_ : names_;
        // Setting a check by message sends no click, so this does not come back here for the other
        // box. Unchecking a box leaves the other alone, so both may be off.
        if (SendMessageW(GetDlgItem(window_, id), BM_GETCHECK, 0, 0) == BST_CHECKED)
            SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        settings.captions_from_name = SendMessageW(names_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        settings.captions_from_date = SendMessageW(dates_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        break;
    }
    case CTL_BACKGROUND: {
        uint32_t colour;
        // Text that does not parse, such as a half-typed colour, leaves the last good colour in
        // the settings.
        if (slideshow::ParseColour(TextOf(background_).c_str(), &colour)) {
            settings.background = colour;
            ClearStatus("background");
        } else {
            Status("Background: pick a colour, or give six hex digits RRGGBB, as 000000 for "
                   "black and FFFFFF for white.");
            status_about_ = "background";
        }
        break;
    }
    case CTL_CODE_PAGE: {
        LRESULT index = SendMessageW(code_page_, CB_GETCURSEL, 0, 0);
        if (index >= 0 && size_t(index) < pages_.size()) settings.code_page = pages_[size_t(index)];
        // Whether the title fits depends on the page, so the title's case runs again. It also does
        // the closing steps below, hence the return.
        return SettingChanged(CTL_TITLE);
    }
    case CTL_ICON: settings.icon = TextOf(icon_); break;
    case CTL_MUSIC: settings.music = TextOf(music_); break;
    }
    UpdateBuildNote();
    // The icon and the music only refresh the build note; the other settings also restart the
    // preview's delay.
    if (id != CTL_ICON && id != CTL_MUSIC) Changed();
}

}  // namespace maker
