// The maker's settings fields: the model's settings shown in them, read
// back as the author changes them, and kept between runs in the registry.
#include "maker/window.h"

#include "cli/wide.h"
#include "maker/resource.h"

#include <algorithm>
#include <cstdlib>

namespace maker {
namespace {

const wchar_t SETTINGS_KEY[] = L"Software\\Quilmont\\Vorelta\\Maker";

// The settings' values in the registry key, as REG_SZ.
class RegistryStore : public Store {
public:
    // Only writing creates the key. Before anything was saved, opening it for reading fails, key_
    // stays null and each Read gives false, so the settings keep their defaults.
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
        // The size is in bytes and leaves one character of the buffer free. A value that does not
        // fit makes the query fail and counts as missing.
        DWORD type = 0, size = sizeof text - sizeof text[0];
        if (!key_ || RegQueryValueExW(key_, Wide(name).c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        // Stored strings usually include their terminator, but need not. "abc" comes back as 8
        // bytes, so 4 characters, and the loop takes off the null to leave 3.
        size_t length = size / sizeof text[0];
        while (length > 0 && text[length - 1] == L'\0') --length;
        *value = cli::Utf8(text, length);
        return true;
    }
    bool Write(const std::string& name, const std::string& value) override {
        std::wstring text = Wide(value);
        // REG_SZ sizes are in bytes and count the terminator: three characters are written as 8
        // bytes.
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
    // Filling the edit fields sends change notifications; without the flag SettingChanged would
    // read back fields not yet filled and overwrite the model.
    filling_ = true;
    SetText(title_, settings.title);
    SetText(seconds_, std::to_string(settings.seconds));
    SendMessageW(order_, CB_SETCURSEL, settings.shuffle ? 1 : 0, 0);
    SendMessageW(fit_, CB_SETCURSEL, settings.fit == slideshow::FIT_FILL ? 1 : 0, 0);
    SendMessageW(transition_, CB_SETCURSEL, settings.fade ? 1 : 0, 0);
    SetText(background_, ColourText(settings.background));
    auto page = std::find(pages_.begin(), pages_.end(), settings.code_page);
    // The index is that of pages_, which CreateControls put into the list in the same order.
    SendMessageW(code_page_, CB_SETCURSEL, WPARAM(page == pages_.end() ? 0 : page - pages_.begin()),
                 0);
    SetText(icon_, settings.icon);
    filling_ = false;
    // One call after the flag is cleared brings the byte count, the build note and whatever
    // Changed does up to date for all the fields.
    SettingChanged(CTL_TITLE);
}

void Maker::SettingChanged(int id) {
    if (filling_) return;
    Settings& settings = model_.settings();
    switch (id) {
    case CTL_TITLE: {
        // The title is stored even when make would refuse it; BuildProblem finds the same fault
        // again before a build. An empty one gets no message here, only its count of 0.
        settings.title = TextOf(title_);
        TitleCount count = CountTitle(settings);
        SetText(count_, std::to_string(count.bytes) + " of 32 bytes");
        if (!count.problem.empty() && !settings.title.empty()) Status(count.problem);
        break;
    }
    case CTL_SECONDS: {
        std::string text = TextOf(seconds_);
        // Empty or longer than five characters becomes 0, which falls outside the range; the limit
        // also keeps strtol from overflowing. "12" gives 12, "100000" the message, and the old
        // value stays.
        long value = text.empty() || text.size() > 5 ? 0 : std::strtol(text.c_str(), nullptr, 10);
        if (value >= slideshow::MIN_SECONDS && value <= slideshow::MAX_SECONDS)
            settings.seconds = uint32_t(value);
        else
            Status("Seconds per picture: a number from 1 to 3600.");
        break;
    }
    case CTL_ORDER: settings.shuffle = SendMessageW(order_, CB_GETCURSEL, 0, 0) == 1; break;
    case CTL_FIT:
        // With nothing selected the answer is -1, which counts as the first choice, as for the
        // order and the transition.
        settings.fit = SendMessageW(fit_, CB_GETCURSEL, 0, 0) == 1 ? slideshow::FIT_FILL
                                                                   : slideshow::FIT_FIT;
        break;
    case CTL_TRANSITION: settings.fade = SendMessageW(transition_, CB_GETCURSEL, 0, 0) == 1; break;
    case CTL_BACKGROUND: {
        uint32_t colour;
        // A half-typed colour leaves the last good one in the model.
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
        // The title's bytes depend on the code page, so they are counted again; that call also
        // updates the note and calls Changed, hence the return.
        return SettingChanged(CTL_TITLE);
    }
    case CTL_ICON: settings.icon = TextOf(icon_); break;
    }
    // Runs after refused values too. A new icon path updates this note but does not call Changed.
    UpdateBuildNote();
    if (id != CTL_ICON) Changed();
}

}  // namespace maker
