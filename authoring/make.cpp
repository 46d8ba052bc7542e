// make: the slideshow's data file and the installer of it. Each picture is
// prepared (make_pictures.h) and taken back in order into a spool file, so
// that the installer is the same whatever the threads; nothing is written
// before every picture has been looked at, and every one that cannot be
// used is reported.
#include "authoring/make.h"

#include "system/destination.h"
#include "system/files.h"
#include "system/messages.h"
#include "system/writing.h"
#include "authoring/make_pictures.h"
#include "authoring/music.h"
#include "authoring/pack.h"
#include "authoring/pack_checks.h"
#include "authoring/preview.h"
#include "authoring/slideshow_file.h"
#include "reading/targets.h"
#include "reading/windows_names.h"
#include "package/names.h"
#include "saver/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

constexpr uint64_t CAPTIONS_FILE_LIMIT = 1u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The slideshow's settings from the request, without pictures yet.
void SettingsOf(const MakeRequest& request, slideshow::Settings* settings) {
    slideshow::DefaultSettings(settings);
    settings->seconds = int(request.seconds);
    settings->order = request.shuffle ? slideshow::ORDER_SHUFFLED : slideshow::ORDER_SEQUENTIAL;
    settings->fit = request.fit;
    settings->background = request.background;
    settings->transition = request.fade ? slideshow::TRANSITION_FADE : slideshow::TRANSITION_CUT;
    settings->monitors = request.monitors;
    settings->motion = request.motion;
    settings->clock = request.clock;
}

// Why a text cannot go into the data file, for a message.
std::string TextProblemText(slideshow::LineProblem problem, size_t field_size) {
    switch (problem) {
    case slideshow::LINE_TOO_LONG:
        return "is longer than the " + std::to_string(field_size - 1) +
               " bytes the saver shows";
    case slideshow::LINE_CONTROL_BYTE:
        return "holds a line end or another control character, which the data file cannot hold";
    default: return "cannot be written into the data file";
    }
}

// A caption or the title in the package's code page, checked against its
// field of the data file. Empty when it fits, else the message.
std::string DataText(const InstallerRequest& request, const std::string& what, const std::string& text,
                     size_t field_size, char* field) {
    std::string bytes;
    std::vector<uint32_t> missing;
    if (!Utf8ToPackageText(text, request.place.page, &bytes, &missing))
        return CannotHoldText(what, text, missing, request.place);
    slideshow::LineProblem problem = slideshow::TextProblem(bytes.c_str(), field_size);
    if (bytes.find('\0') != std::string::npos) problem = slideshow::LINE_CONTROL_BYTE;
    if (problem != slideshow::LINE_OK)
        return what + " \"" + EscapeControls(text) + "\" " + TextProblemText(problem, field_size);
    std::memcpy(field, bytes.c_str(), bytes.size() + 1);
    return std::string();
}

// A spool of the entries make makes, kept open until the installer is
// written; it goes when closed.
class Spool {
public:
    ~Spool() {
        if (file_) std::fclose(file_);
    }
    bool Open(std::string* error) { return (file_ = TemporaryFile(error)) != nullptr; }
    // Appends `size` bytes as the entry `input` is to read them.
    bool Add(const void* data, size_t size, PackInput* input) {
        input->spool = file_;
        input->offset = end_;
        input->size = size;
        if (!SeekTo(file_, end_) || std::fwrite(data, 1, size, file_) != size) return false;
        end_ += size;
        return true;
    }

private:
    std::FILE* file_ = nullptr;
    uint64_t end_ = 0;
};

using Captions = std::map<std::string, std::string>;

constexpr char SPOOL_FAILURE[] = "cannot write the temporary file of the pictures: ";

// The captions file's captions, each checked to name one of the pictures:
// a name that does not is most likely mistyped. OK without a file.
Status CaptionsOf(const MakeRequest& request, const std::vector<std::string>& pictures,
               Captions* captions) {
    if (request.captions_file.empty()) return OK;
    if (Status status = ReadCaptions(request.captions_file, captions)) return status;
    for (const auto& caption : *captions) {
        bool named = false;
        for (const std::string& picture : pictures)
            named = named || CaptionKey(picture) == caption.first;
        if (!named)
            return Fail(request.captions_file, "has a caption for \"" + EscapeControls(caption.first) +
                                              "\", which is none of the pictures' names");
    }
    return OK;
}

// The title and the saver: what make checks before it looks at any
// picture. OK with the title in the package's code page in `title`
// (when given) and in the data file's `field`, else the status once
// reported.
Status CheckMakeSettings(const MakeRequest& request, std::string* title,
                      char (&field)[slideshow::TITLE_SIZE]) {
    std::string package_title;
    if (Status status = PackageTitle(request, &package_title)) return status;
    std::string unfit = DataText(request, "the title", request.title, sizeof field, field);
    if (!unfit.empty()) return Fail(std::string(), unfit, BAD_REQUEST);
    if (!request.saver)
        return Fail(std::string(), "this vorelta was built without the slideshow saver, "
                                   "which make packs; build it with the Win32 tree",
                    BAD_REQUEST);
    if (title) *title = package_title;
    return OK;
}


// How many pictures make made anew, and in which form, for its note.
struct PictureCounts {
    size_t jpeg = 0, bmp = 0;
    void Add(const PreparedPicture& picture) {
        if (picture.converted) ++(std::strcmp(picture.extension, ".JPG") == 0 ? jpeg : bmp);
    }
    std::string Text(size_t count) const {
        std::string text = std::to_string(count) + (count == 1 ? " picture" : " pictures");
        if (!jpeg && !bmp) return text + (count == 1 ? ", taken as it is" : ", all taken as they are");
        const char* of_them = " of them ";
        if (jpeg) {
            text += ", " + std::to_string(jpeg) + of_them +
                    (jpeg == 1 ? "made a baseline JPEG" : "made baseline JPEGs") +
                    " (scaled, turned or re-encoded)";
            of_them = " ";
        }
        if (bmp) text += ", " + std::to_string(bmp) + of_them + "converted to BMP";
        return text;
    }
};

using TakeSlide = std::function<Status(const std::string& path, const PreparedPicture& picture)>;

// The music request.music names, read and checked; no extension when none
// is asked for.
struct Music {
    std::vector<uint8_t> bytes;
    const char* extension = nullptr;
};

// Every caption of `request` checked against its field of the data file,
// each that does not fit reported: they are the author's own text, found
// before any picture is prepared.
Status CheckCaptions(const MakeRequest& request) {
    Status status = OK;
    slideshow::Picture entry;
    for (size_t i = 0; i < request.captions.size() && i < request.pictures.size(); ++i) {
        if (request.captions[i].empty()) continue;
        std::string unfit = DataText(request, "its caption", request.captions[i],
                                     sizeof entry.caption, entry.caption);
        if (!unfit.empty()) status = Fail(request.pictures[i], unfit);
    }
    return status;
}

// The caption --captions-from name gives the picture at `path`: its file
// name without its folder, its extension and blanks at either end; "" with
// a warning when that cannot be a caption in the code page.
std::string NameCaption(const MakeRequest& request, const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty()) return name;
    slideshow::Picture entry;
    std::string problem =
        DataText(request, "its name as a caption", name, sizeof entry.caption, entry.caption);
    if (problem.empty()) return name;
    ReportWarning(path, NO_OFFSET, problem + "; shown without one");
    return std::string();
}

// Every picture of `request` prepared (PrepareEach), its line in the data
// file filled under the name the installer gives its entry, with its
// caption (its file name for one without, when asked), then given to
// `take`; the settings, the title and the captions checked first, and the
// music read into `music`, to be named in the data file as the numbered
// file after the last picture. `spool`, when given, must open. OK, or the
// status once reported; each picture refused noted in `refused`.
Status PrepareSlides(const MakeRequest& request, slideshow::Settings* settings, std::string* title,
                     PictureCounts* made, size_t* left_out, const TakeSlide& take, Spool* spool,
                     Music* music, RefusedList* refused) {
    SettingsOf(request, settings);
    if (Status status = CheckMakeSettings(request, title, settings->title)) return status;
    if (Status status = CheckPictureCount(request.pictures.size())) return status;
    if (Status status = CheckCaptions(request)) return status;
    if (!request.music.empty())
        if (Status status = ReadMusicFile(request.music, &music->bytes, &music->extension))
            return status;
    std::string error;
    if (spool && !spool->Open(&error))
        return Fail(std::string(), "cannot make a temporary file for the pictures: " + error);
    auto slide = [&](size_t i, const PreparedPicture& picture) {
        made->Add(picture);
        slideshow::Picture& entry = settings->pictures[settings->picture_count];
        uint32_t number = request.first_number + uint32_t(settings->picture_count++);
        char extension[4] = {};
        std::memcpy(extension, picture.extension, std::strlen(picture.extension));
        NumberedFileName(number, extension, entry.file, sizeof entry.file);
        entry.caption[0] = '\0';
        if (i < request.captions.size() && !request.captions[i].empty())
            DataText(request, "its caption", request.captions[i], sizeof entry.caption,
                     entry.caption);
        else if (request.captions_from_name)
            DataText(request, "its caption", NameCaption(request, request.pictures[i]),
                     sizeof entry.caption, entry.caption);
        entry.taken = request.captions_from_date && entry.caption[0] == '\0'
                          ? picture.taken
                          : slideshow::Date{0, 0, 0};
        return take(request.pictures[i], picture);
    };
    if (Status status = PrepareEach(request, request.pictures, RulesOf(request, false), slide,
                                    left_out, refused))
        return status;
    if (music->extension)
        NumberedFileName(request.first_number + uint32_t(settings->picture_count),
                         music->extension, settings->music, sizeof settings->music);
    return OK;
}

// The picture's bytes spooled as the next entry.
Status SpoolSlide(const std::string& path, const PreparedPicture& picture, Spool* spool,
                  std::vector<PackInput>* inputs) {
    PackInput input;
    input.path = path;
    input.extension = picture.extension;
    if (!spool->Add(picture.bytes.data(), picture.bytes.size(), &input))
        return Fail(std::string(), SPOOL_FAILURE + LastErrorText());
    inputs->push_back(input);
    return OK;
}


}  // namespace

std::string CaptionKey(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return LowerCaseAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

Status ReadCaptions(const std::string& path, std::map<std::string, std::string>* captions) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (IsDirectory(path)) return Fail(path, "is a folder, not a captions file");
    // Read to its end: a file of /proc is taken as what it holds, though
    // its size says 0.
    if (!ReadInput(path, PipeRule::Unnamed, CAPTIONS_FILE_LIMIT, &bytes, &error))
        return Fail(path, error);
    Status status = OK;
    ForEachLine(std::string(bytes.begin(), bytes.end()), [&](int number, const std::string& line) {
        if (Trimmed(line).empty() || Trimmed(line)[0] == '#') return true;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            status = Fail(path, "line " + std::to_string(number) +
                                    ": no tab between the picture's file name and its caption");
            return false;
        }
        (*captions)[CaptionKey(Trimmed(line.substr(0, tab)))] = Trimmed(line.substr(tab + 1));
        return true;
    });
    return status;
}

std::string CaptionProblem(const InstallerRequest& request, const std::string& caption) {
    slideshow::Picture entry;
    return DataText(request, "its caption", caption, sizeof entry.caption, entry.caption);
}

InstallPlace SlideshowPlace(const MakeRequest& request) {
    InstallPlace place = request.place;
    bool music = !request.music.empty();
    place.entries = uint32_t(2 + request.pictures.size() + (music ? 1 : 0));
    // ".JPG", ".GIF", ".BMP", and the music's ".WAV", ".MID", ".MP3": a dot
    // and three letters whatever the file, so the last, of the largest
    // number, has the longest name.
    if (place.entries > 2)
        NoteNumberedName(place.entries - 1, uint16_t(request.first_number), ".BMP",
                         &place);
    return place;
}

Status BuildSlideshow(const MakeRequest& request, RefusedList* refused) {
    if (Status status = RefuseOutputName(request, SlideshowPlace(request))) return status;
    PackPlan plan;
    auto settings = std::make_unique<slideshow::Settings>();
    std::vector<PackInput> inputs(2);
    Spool spool;
    std::string error;
    PictureCounts made;
    size_t left_out = 0;
    Music music;
    if (Status status = PrepareSlides(request, settings.get(), &plan.title, &made, &left_out,
                                      [&](const std::string& path, const PreparedPicture& picture) {
                                          return SpoolSlide(path, picture, &spool, &inputs);
                                      },
                                      &spool, &music, refused))
        return status;
    if (music.extension) {
        PackInput input;
        input.path = request.music;
        input.extension = music.extension;
        if (!spool.Add(music.bytes.data(), music.bytes.size(), &input))
            return Fail(std::string(), SPOOL_FAILURE + LastErrorText());
        inputs.push_back(input);
    }
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    long length = slideshow::WriteSettings(*settings, text.data(), text.size());
    if (length < 0) return Fail(std::string(), "internal error: the data file cannot be written");
    inputs[0].path = "the slideshow saver";
    inputs[1].path = "the slideshow's data file";
    if (!spool.Add(request.saver, request.saver_size, &inputs[0]) ||
        !spool.Add(text.data(), size_t(length), &inputs[1]))
        return Fail(std::string(), SPOOL_FAILURE + LastErrorText());
    size_t count = request.pictures.size() - left_out;
    Note(made.Text(count));
    if (music.extension) Note(std::string("the music is ") + settings->music + ", played looped");
    if (left_out > 0)
        Note(std::to_string(left_out) + " of " + PicturesText(request.pictures.size()) + " left out");
    if (Status status = PlanPack(request, request.pictures, std::move(inputs), &plan))
        return status;
    return WritePack(request, plan);
}

Status WriteSlideshowFolder(const MakeRequest& request, const std::string& folder,
                         const std::string& base) {
        auto settings = std::make_unique<slideshow::Settings>();
    std::string title;
    PictureCounts made;
    size_t left_out = 0;
    Music music;
    auto write = [&folder](const std::string& name, const void* data, size_t size) {
        std::string path = JoinedPath(folder, name);
        std::FILE* file = OpenFile(path, "wb");
        bool ok = file && std::fwrite(data, 1, size, file) == size;
        if (file && std::fclose(file) != 0) ok = false;
        return ok ? OK : Fail(path, "cannot write: " + LastErrorText());
    };
    if (Status status = PrepareSlides(
            request, settings.get(), &title, &made, &left_out,
            [&](const std::string&, const PreparedPicture& picture) {
                const slideshow::Picture& entry = settings->pictures[settings->picture_count - 1];
                return write(entry.file, picture.bytes.data(), picture.bytes.size());
            },
            nullptr, &music, nullptr))
        return status;
    if (music.extension)
        if (Status status = write(settings->music, music.bytes.data(), music.bytes.size()))
            return status;
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    long length = slideshow::WriteSettings(*settings, text.data(), text.size());
    if (length < 0) return Fail(std::string(), "internal error: the data file cannot be written");
    char data_name[512];
    if (DataFileName(1, uint16_t(request.first_number), "", base.c_str(), data_name,
                     sizeof data_name) < 0)
        return Fail(base, "is too long a base name");
    if (Status status = write(data_name, text.data(), size_t(length))) return status;
    return write(SaverName(base), request.saver, request.saver_size);
}

namespace {

// make --preview DIR: the contact sheet of the pictures, nothing packed;
// with pan and zoom each picture twice, at the start of its move and at
// its end. The sheet's grid follows the count of pictures, so when some
// are left out the rest are prepared again onto a sheet of their own count.
Status MakePreview(const MakeRequest& request) {
    std::vector<std::string> pictures;
    if (Status status = GatherPictures(request.pictures, &pictures)) return status;
    if (Status status = CheckPictureCount(pictures.size())) return status;
    Captions captions;
    if (Status status = CaptionsOf(request, pictures, &captions)) return status;
    PictureRules rules = RulesOf(request, true);
    for (;;) {
        int screens = request.motion == slideshow::MOTION_PAN_ZOOM ? 2 : 1;
        ContactSheet sheet(int(pictures.size()) * screens, request.fit, request.background);
        std::vector<std::string> used;
        size_t left_out = 0;
        auto draw = [&](size_t i, const PreparedPicture& picture) {
            // The picture's number in the data file sets its move.
            int index = int(used.size());
            if (screens == 1) {
                sheet.Draw(index, picture.image);
            } else {
                sheet.Draw(2 * index, picture.image, slideshow::MotionFraming(index, 0));
                sheet.Draw(2 * index + 1, picture.image, slideshow::MotionFraming(index, 1000));
            }
            used.push_back(pictures[i]);
            return OK;
        };
        if (Status status = PrepareEach(request, pictures, rules, draw, &left_out)) return status;
        if (left_out == 0) return WriteContactSheet(request.preview, sheet, int(pictures.size()));
        pictures = used;
    }
}

// make --show FILE: the slideshow file's pictures, captions and settings
// over the request's; a preview of them, or the installer.
Status MakeShow(MakeRequest request) {
    if (Status status = ReadSlideshowFile(request.show, &request)) return status;
    if (!request.preview.empty()) return MakePreview(request);
    char field[slideshow::TITLE_SIZE];
    if (Status status = CheckMakeSettings(request, nullptr, field)) return status;
    if (Status status = CheckPictureCount(request.pictures.size())) return status;
    return BuildSlideshow(request);
}

}  // namespace

Status Make(const MakeRequest& given) {
    if (!given.show.empty()) return MakeShow(given);
    if (!given.preview.empty()) return MakePreview(given);
    char field[slideshow::TITLE_SIZE];
    if (Status status = CheckMakeSettings(given, nullptr, field)) return status;
    MakeRequest request = given;
    request.pictures.clear();
    request.captions.clear();
    if (Status status = GatherPictures(given.pictures, &request.pictures)) return status;
    if (Status status = CheckPictureCount(request.pictures.size())) return status;
    Captions captions;
    if (Status status = CaptionsOf(request, request.pictures, &captions)) return status;
    for (const std::string& path : request.pictures) {
        auto caption = captions.find(CaptionKey(path));
        request.captions.push_back(caption != captions.end() ? caption->second : std::string());
    }
    return BuildSlideshow(request);
}

}  // namespace authoring
