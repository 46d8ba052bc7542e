/*
 * Turns a MakeRequest into "key=value" text and back, and stores that text as a file.
 * SlideshowText and ParseSlideshowText mirror each other, so a new setting needs a line in both:
 * the writer makes paths relative to the file's folder through RelativeTo, and the reader joins
 * them to that folder again through Resolved. ReadSlideshowFile and WriteSlideshowFile wrap the
 * two with file access and report failures. Pictures and captions are parallel lists, tied
 * together in the text only by the order of the lines.
 */
#include "authoring/slideshow_file.h"

#include "system/destination.h"
#include "system/files.h"
#include "authoring/pack.h"
#include "system/text.h"
#include "saver/settings.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

// Starts with '#', so the parser passes over it as a comment and does not require it.
const char FIRST_LINE[] = "# Vorelta slideshow";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A path's root ("/", "C:", "\\server", or "" for a relative one) and its
// parts below it.
std::string SplitPath(const std::string& path, std::vector<std::string>* parts) {
    // "C:\a\.\b" gives the root "C:" and the parts "a", "b". For "\\server\share" the root is "//"
    // and the server's name becomes the first part. Roots are written with '/', so paths that
    // differ only in their separators compare equal.
    std::string root;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        root = path.substr(0, 2);
        at = 2;
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        root = "//";
        at = 2;
    } else if (!path.empty() && IsSeparator(path[0])) {
        root = "/";
    }
    while (at < path.size()) {
        size_t end = at;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::string part = path.substr(at, end - at);
        // Doubled and trailing separators leave empty parts, which are dropped along with ".";
        // ".." is kept as a part like another.
        if (!part.empty() && part != ".") parts->push_back(part);
        at = end + 1;
    }
    return root;
}

bool IsAbsolute(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && IsSeparator(path[0]));
}

// The folder of `path`, with its separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    // The separator stays on, so that Resolved can simply append: "shows/a.show" gives "shows/".
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `path` from the folder `base`: relative through ".." where both share a
// root, else as it stands.
std::string RelativeTo(const std::string& path, const std::string& base) {
    std::vector<std::string> to, from;
    std::string root = SplitPath(path, &to);
    // A relative file is relative to the working folder, as the picture's is.
    if (!IsAbsolute(path) || root != SplitPath(base, &from)) return path;
    // Counts the leading parts both share. For "/data/pics/a.jpg" from "/data/shows/" that is 1
    // ("data"); the one part left in `from` adds "../" and the rest of `to` follows, giving
    // "../pics/a.jpg". Parts are compared exactly, case included.
    size_t same = 0;
    while (same < to.size() && same < from.size() && to[same] == from[same]) ++same;
    std::string relative;
    for (size_t i = same; i < from.size(); ++i) relative += "../";
    for (size_t i = same; i < to.size(); ++i) relative += to[i] + (i + 1 < to.size() ? "/" : "");
    return relative;
}

// A relative path found from the file's folder, its parts joined by the
// separator the folder's path uses: a path of this system's own.
std::string Resolved(const std::string& path, const std::string& folder) {
    if (IsAbsolute(path)) return path;
    char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    std::string full = folder + path;
    // Starts after the folder, whose own text stays as given. "../pics/a.jpg" from "C:\shows\"
    // becomes "C:\shows\..\pics\a.jpg", the ".." being left for the file system to follow.
    for (size_t i = folder.size(); i < full.size(); ++i)
        if (IsSeparator(full[i])) full[i] = separator;
    return full;
}

// Nothing is escaped, so a value has to be a single line. It may hold '=', since the parser splits
// at the first one only.
void AddLine(std::string* text, const std::string& key, const std::string& value) {
    *text += key + "=" + value + "\r\n";
}

// The data file's words for a choice of COUNT, as a refusal lists them:
// "each or span".
template <int COUNT, typename Choice>
std::string Words(const char* (*name)(Choice)) {
    // Choice values must run from 0 to COUNT - 1, and callers give COUNT by hand, so it has to
    // grow with the choices. Three names come out as "a, b or c": nothing before the first, " or "
    // before the last, ", " between.
    std::string words;
    for (int i = 0; i < COUNT; ++i)
        words += (i == 0 ? "" : i + 1 == COUNT ? " or " : ", ") + std::string(name(Choice(i)));
    return words;
}

}  // namespace

std::string SlideshowText(const MakeRequest& request, const std::string& show_path) {
    const MakeRequest& o = request;
    std::string folder = FolderOf(show_path), text = std::string(FIRST_LINE) + "\r\n";
    AddLine(&text, "title", o.title);
    AddLine(&text, "seconds", std::to_string(o.seconds));
    AddLine(&text, "order",
            slideshow::OrderName(o.shuffle ? slideshow::ORDER_SHUFFLED : slideshow::ORDER_SEQUENTIAL));
    AddLine(&text, "fit", slideshow::FitName(o.fit));
    AddLine(&text, "transition", slideshow::TransitionName(o.fade ? slideshow::TRANSITION_FADE
                                                                  : slideshow::TRANSITION_CUT));
    // Six hex digits and the terminating NUL fit in 8 bytes. The mask keeps the number to six
    // digits, and the padding keeps leading zeros: 0x1A2B3 is written as "01A2B3".
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", unsigned(o.background & 0xFFFFFF));
    AddLine(&text, "background", colour);
    AddLine(&text, "monitors", slideshow::MonitorsName(o.monitors));
    AddLine(&text, "motion", slideshow::MotionName(o.motion));
    AddLine(&text, "clock", slideshow::ClockName(o.clock));
    // One line carries both flags; if both are set, the name wins.
    if (o.captions_from_name || o.captions_from_date)
        AddLine(&text, "captions-from", o.captions_from_name ? "name" : "date");
    AddLine(&text, "codepage", std::to_string(CodePageNumber(o.place.page)));
    // An empty icon or music path leaves no line, and a parser that finds none keeps what its
    // request held.
    if (!o.icon.empty()) AddLine(&text, "icon", RelativeTo(o.icon, folder));
    if (!o.music.empty()) AddLine(&text, "music", RelativeTo(o.music, folder));
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        AddLine(&text, "picture", RelativeTo(request.pictures[i], folder));
        // The caption has to follow its picture directly, because the parser gives it to the last
        // picture read. The list may be shorter than the pictures, hence the check of the index;
        // an empty caption needs no line, as the parser starts each picture with one.
        if (i < request.captions.size() && !request.captions[i].empty())
            AddLine(&text, "caption", request.captions[i]);
    }
    return text;
}

bool ParseSlideshowText(const std::string& text, const std::string& show_path,
                        MakeRequest* request, std::string* error) {
    MakeRequest& o = *request;
    std::string folder = FolderOf(show_path);
    // A working copy on which ApplySetting checks values. A field goes from here into `request`
    // only when its key was read, so these defaults do not replace settings missing from the text.
    auto data = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(data.get());
    // Unlike the settings, the lists start empty, so the text replaces the request's pictures
    // instead of adding to them.
    request->pictures.clear();
    request->captions.clear();
    return ForEachLine(text, [&](int number, const std::string& line) {
        if (line.empty() || line[0] == '#') return true;
        // Returns false so that a branch can set the error and end the parse in one statement.
        // Lines taken before it have already changed `request`.
        auto refuse = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        size_t equals = line.find('=');
        if (equals == std::string::npos) return refuse("not a setting: no '='");
        // Neither side is trimmed: "title=a=b" sets the title "a=b", while "seconds =5" has the
        // key "seconds " and is refused as unknown.
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        auto applied = [&](const char* name) {
            return slideshow::ApplySetting(data.get(), name, value.c_str()) == slideshow::LINE_OK;
        };
        auto refuse_choice = [&](const std::string& words) {
            return refuse(key + " takes " + words + ", not '" + value + "'");
        };
        std::string why;
        if (key == "title") {
            o.title = value;
        } else if (key == "seconds") {
            if (!applied("seconds")) return refuse("seconds takes a number from 1 to 3600, not '" + value + "'");
            o.seconds = uint32_t(data->seconds);
        } else if (key == "order") {
            if (!applied("order")) return refuse("order takes sequential or shuffled, not '" + value + "'");
            o.shuffle = data->order == slideshow::ORDER_SHUFFLED;
        } else if (key == "fit") {
            if (!applied("fit")) return refuse("fit takes fit, fill or centre, not '" + value + "'");
            o.fit = data->fit;
        } else if (key == "transition") {
            if (!applied("transition")) return refuse("transition takes cut or fade, not '" + value + "'");
            o.fade = data->transition == slideshow::TRANSITION_FADE;
        } else if (key == "monitors") {
            if (!applied("monitors")) return refuse_choice(Words<2>(slideshow::MonitorsName));
            o.monitors = data->monitors;
        } else if (key == "motion") {
            if (!applied("motion")) return refuse_choice(Words<2>(slideshow::MotionName));
            o.motion = data->motion;
        } else if (key == "clock") {
            if (!applied("clock")) return refuse_choice(Words<3>(slideshow::ClockName));
            o.clock = data->clock;
        } else if (key == "captions-from") {
            if (value != "name" && value != "date") return refuse_choice("name or date");
            // Both flags are set from the one value, so a later line fully replaces an earlier
            // one.
            o.captions_from_name = value == "name";
            o.captions_from_date = value == "date";
        } else if (key == "background") {
            if (!slideshow::ParseColour(value.c_str(), &o.background))
                return refuse("background takes a colour as RRGGBB in hex, not '" + value + "'");
        } else if (key == "codepage") {
            if (!ParseCodePage(value, &o.place.page, &why)) return refuse(why);
        } else if (key == "icon") {
            // An empty value clears the icon. Resolved would turn it into the path of the folder
            // itself.
            o.icon = value.empty() ? value : Resolved(value, folder);
        } else if (key == "music") {
            o.music = value.empty() ? value : Resolved(value, folder);
        } else if (key == "picture") {
            if (value.empty()) return refuse("a picture line names no file");
            request->pictures.push_back(Resolved(value, folder));
            // Adds an empty caption with each picture, which keeps the lists equally long and
            // makes captions.back() belong to the latest picture. A second caption line for the
            // same picture replaces the first.
            request->captions.emplace_back();
        } else if (key == "caption") {
            if (request->pictures.empty()) return refuse("a caption before any picture");
            request->captions.back() = value;
        } else {
            return refuse("unknown setting '" + EscapeControls(key) + "'");
        }
        return true;
    });
}

Status ReadSlideshowFile(const std::string& path, MakeRequest* request) {
    if (IsDirectory(path)) return Fail(path, "is a folder, not a slideshow file");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, SLIDESHOW_FILE_LIMIT, &bytes, &error))
        return Fail(path, "cannot read: " + error);
    // Parsing writes straight into `request`, so after a failure it may hold part of the file.
    if (!ParseSlideshowText(std::string(bytes.begin(), bytes.end()), path, request, &error))
        return Fail(path, error);
    return OK;
}

Status WriteSlideshowFile(const std::string& path, const MakeRequest& request) {
    std::string directory, name;
    SplitOutputPath(path, &directory, &name);
    // Refused before a Destination is made: without a proper last part there is no file name to
    // give to Begin.
    if (IsDirectory(path) || name.empty() || name == "." || name == "..")
        return Fail(path, "is a folder");
    Destination destination(directory, false, true);
    Destination::File out;
    WriteFault fault;
    if (!destination.Begin({name}, &out, &fault)) return Fail(fault.path, fault.text);
    std::string text = SlideshowText(request, path);
    // A short write returns before Finish, the step that puts the new file in place of the old
    // one.
    if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size())
        return Fail(path, "cannot write: " + LastErrorText());
    if (!out.Finish(&fault)) return Fail(fault.path, fault.text);
    return OK;
}

}  // namespace authoring
