// The slideshow saver's data file reader and command line parser on
// arbitrary bytes: neither may crash, and whatever the reader takes must be
// a setting the saver can use as it stands: values in range, texts
// terminated inside their fields, only plain numbered file names and only
// real days.
#include "saver/command_line.h"
#include "saver/settings.h"
#include "fuzz/require.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool Terminated(const char* field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace slideshow;
    static std::unique_ptr<Settings> settings(new Settings);
    DefaultSettings(settings.get());
    const char* text = reinterpret_cast<const char*>(data);
    ReadReport report = ReadSettings(text, size, settings.get());

    const Settings& s = *settings;
    Require(s.seconds >= MIN_SECONDS && s.seconds <= MAX_SECONDS, "seconds out of range");
    Require(s.order == ORDER_SEQUENTIAL || s.order == ORDER_SHUFFLED, "no such order");
    Require(s.fit == FIT_FIT || s.fit == FIT_FILL || s.fit == FIT_CENTRE, "no such fit");
    Require(s.transition == TRANSITION_CUT || s.transition == TRANSITION_FADE,
            "no such transition");
    Require(s.background <= 0xFFFFFFu, "background beyond RRGGBB");
    Require(Terminated(s.title, sizeof s.title), "title not terminated");
    Require(s.volume >= 0 && s.volume <= MAX_VOLUME, "volume out of range");
    Require(Terminated(s.music, sizeof s.music) && (!s.music[0] || IsPictureFileName(s.music)),
            "a music name the saver would not take");
    Require(s.picture_count >= 0 && s.picture_count <= MAX_PICTURES, "picture count out of range");
    for (int i = 0; i < s.picture_count; ++i) {
        const Picture& p = s.pictures[i];
        Require(Terminated(p.file, sizeof p.file) && Terminated(p.caption, sizeof p.caption),
                "picture texts not terminated");
        Require(IsPictureFileName(p.file), "a picture name the saver would not take");
        Require(std::strpbrk(p.file, "\\/:") == nullptr, "a picture name with a path");
        Require(p.taken.year == 0 || IsCalendarDate(p.taken.year, p.taken.month, p.taken.day),
                "a date taken that is no day");
    }
    size_t lines = size == 0 ? 0 : 1 + size_t(std::count(text, text + size, '\n'));
    Require(report.refused >= 0 && size_t(report.refused) <= lines, "more lines refused than read");
    Require((report.refused == 0) == (report.first_line == 0), "first refused line disagrees");

    std::string line(text, size);  // the command line is a C string: up to the first NUL
    Command command = ParseCommandLine(line.c_str());
    Require(command.mode != MODE_PREVIEW || command.window != 0, "a preview without a window");
    return 0;
}
