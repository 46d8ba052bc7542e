// vorelta make: the slideshow saver built into the tool as entry 0, its
// data file as entry 1 and the pictures after them, packed as pack packs
// (pack.h). Each picture is read, checked and, where the saver could not
// show it as it is, converted (picture.h) on the -j threads, one a thread
// at a time, and taken back in order into a spool file, so that memory
// holds a picture a thread however many there are and the installer is
// the same whatever the threads; nothing is written before every picture
// has been looked at, and every one that cannot be used is reported.
#include "authoring/make.h"

#include "cli/cli.h"
#include "system/destination.h"
#include "authoring/music.h"
#include "system/files.h"
#include "system/writing.h"
#include "system/threads.h"
#include "authoring/pack.h"
#include "authoring/pack_checks.h"
#include "system/messages.h"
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

using namespace cli;

using namespace sys;
using namespace reading;

namespace authoring {
namespace {

// A picture file is read whole; what is larger is no slide.
constexpr uint64_t PICTURE_FILE_LIMIT = 256u << 20;
constexpr uint64_t CAPTIONS_FILE_LIMIT = 1u << 20;
// Enough of a file's start to tell a picture by (SniffPicture).
constexpr size_t SNIFF_SIZE = 4096;
constexpr char SHEET_NAME[] = "contact-sheet.png";
constexpr uint32_t SHEET_GREY = 0x808080;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// A picture file whole, read without waiting on what is no regular file
// (a pipe given as <(...) is read whole). False with `error` saying why, for
// a message after the file's name.
bool ReadPictureFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                     std::string* error) {
    PathLook look;
    std::string unused;
    if (!PathExists(path)) {
        *error = "cannot open: no such file or folder";
        return false;
    }
    if (LookAtPath(path, false, &look, &unused) && look.kind == NodeKind::Link &&
        !LookAtPath(path, true, &look, &unused) && !look.loop) {
        *error = "is a link to nothing: what it points to is missing";
        return false;
    }
    return ReadInput(path, PipeRule::Unnamed, limit, bytes, error);
}

// Whether a file in a folder is a picture by its first bytes. One that
// cannot be read is kept, to be refused with the others.
bool LooksLikePicture(const std::string& path) {
    bool special = false;
    std::string error;
    std::FILE* file = OpenRegularFile(path, true, &special, &error);
    if (!file) return true;
    std::vector<uint8_t> start(SNIFF_SIZE);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    bool read = !std::ferror(file);
    std::fclose(file);
    return !read || SniffPicture(start.data(), start.size()) != PictureFormat::None;
}

int GatherFolder(const std::string& folder, std::vector<std::string>* pictures) {
    std::vector<std::string> names;
    std::string error;
    if (!ListDirectory(folder, &names, &error)) return Fail(folder, "cannot read: " + error);
    std::sort(names.begin(), names.end());
    size_t before = pictures->size();
    for (const std::string& name : names) {
        std::string path = Joined(folder, name);
        PathLook look;
        // What cannot be looked at (a link to nothing) is kept: preparing
        // it says why it cannot be used, along with the rest.
        bool looked = LookAtPath(path, true, &look, &error);
        if (looked && look.kind == NodeKind::Directory) {
            Detail(EscapeControls(path) + ": a folder, left out (make does not look inside)");
            continue;
        }
        if (looked && look.kind == NodeKind::Other) {
            ReportWarning(path, NO_OFFSET, SpecialFileWords(path) + "; left out");
            continue;
        }
        if (looked && !LooksLikePicture(path)) {
            ReportWarning(path, NO_OFFSET, "is no picture; left out");
            continue;
        }
        pictures->push_back(path);
    }
    if (pictures->size() == before) return Fail(folder, "holds no pictures");
    return EXIT_OK;
}

// The slideshow's settings from the options, without pictures yet.
void SettingsFromOptions(const Options& options, slideshow::Settings* settings) {
    slideshow::DefaultSettings(settings);
    settings->seconds = int(options.seconds);
    settings->order = options.shuffle ? slideshow::ORDER_SHUFFLED : slideshow::ORDER_SEQUENTIAL;
    settings->fit = options.fit;
    settings->background = options.background;
    settings->transition = options.fade ? slideshow::TRANSITION_FADE : slideshow::TRANSITION_CUT;
    settings->monitors = options.monitors;
    settings->motion = options.motion;
    settings->clock = options.clock;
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
std::string DataText(const Options& options, const std::string& what, const std::string& text,
                     size_t field_size, char* field) {
    std::string bytes;
    std::vector<uint32_t> missing;
    if (!Utf8ToPackageText(text, options.code_page, &bytes, &missing))
        return CannotHoldText(what, text, missing, InstallPlaceOf(options));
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

// The picture at `path` read and prepared, on any thread: it reports
// nothing, `error` says what is wrong.
bool PrepareAt(const std::string& path, const PictureRules& rules, PreparedPicture* picture,
               std::string* error) {
    std::vector<uint8_t> file;
    if (!ReadPictureFile(path, PICTURE_FILE_LIMIT, &file, error)) return false;
    if (!PreparePicture(file, rules, picture, error)) return false;
    // Pixels no one asked for would stay in memory until the picture is
    // taken back, one a thread.
    if (!rules.keep_image) picture->image = Image();
    return true;
}

// -v's line for a picture prepared.
void DetailPrepared(const std::string& path, const PreparedPicture& picture) {
    Detail(EscapeControls(path) + ": " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height) + ", " + picture.note);
}

// The pictures prepared side by side: threads take them in order, one
// each at a time, and the run takes them back in the same order, so what
// it makes of them is the same whatever the threads. A picture is taken
// only within `jobs` of the one the run waits for, which bounds the
// pictures in memory to one a job; while the one it waits for is not
// ready the run prepares the next of the window itself, which with no
// threads is every picture in turn.
// The threads report nothing: the watch of a program with a window is the
// run's thread's, so the run reports what they found as it takes it back.
class PictureQueue {
public:
    PictureQueue(const std::vector<std::string>& paths, const PictureRules& rules, unsigned jobs)
        : paths_(paths), rules_(rules), slots_(jobs) {}

    // A thread's work: pictures until there are none or Stop.
    void Work() {
        lock_.Take();
        while (!stop_ && next_begun_ < paths_.size()) {
            if (next_begun_ >= next_taken_ + slots_.size())
                room_.Wait(lock_, WAIT_MS);
            else
                PrepareNext();
        }
        lock_.Release();
    }

    // The run's: picture `index`, the one after the last taken back. False
    // with `error` set when it cannot be used.
    bool Take(size_t index, PreparedPicture* picture, std::string* error) {
        lock_.Take();
        Slot& slot = slots_[index % slots_.size()];
        while (!slot.done) {
            if (next_begun_ < std::min(paths_.size(), index + slots_.size()))
                PrepareNext();
            else
                done_.Wait(lock_, WAIT_MS);
        }
        bool ok = slot.ok;
        *picture = std::move(slot.picture);
        *error = std::move(slot.error);
        slot = Slot();
        next_taken_ = index + 1;
        room_.NotifyAll();
        lock_.Release();
        return ok;
    }

    // The threads end once the picture each has in hand is prepared.
    void Stop() {
        lock_.Take();
        stop_ = true;
        room_.NotifyAll();
        lock_.Release();
    }

private:
    // Long enough not to spin; a signal missed costs no more.
    static constexpr int WAIT_MS = 100;

    struct Slot {
        bool done = false;
        bool ok = false;
        PreparedPicture picture;
        std::string error;
    };

    // Called locked; prepares the next picture unlocked and files it.
    void PrepareNext() {
        size_t index = next_begun_++;
        lock_.Release();
        Slot prepared;
        prepared.ok = PrepareAt(paths_[index], rules_, &prepared.picture, &prepared.error);
        prepared.done = true;
        lock_.Take();
        slots_[index % slots_.size()] = std::move(prepared);
        done_.NotifyAll();
    }

    const std::vector<std::string>& paths_;
    const PictureRules& rules_;
    Lock lock_;
    Signal room_;  // the threads wait on it for the window to move
    Signal done_;  // the run waits on it for its picture
    // Picture i is in slot i % slots_.size().
    std::vector<Slot> slots_;
    size_t next_begun_ = 0;
    size_t next_taken_ = 0;
    bool stop_ = false;
};

// The pictures prepared at a time: -j, or one a processor, but never more
// than the pictures, and at least 1.
unsigned PictureJobs(const Options& options, size_t count) {
    size_t jobs = options.jobs ? options.jobs : ProcessorCount();
    if (jobs > count) jobs = count;
    return jobs > 1 ? unsigned(jobs) : 1;
}

std::string Pictures(size_t count) {
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

using TakePicture = std::function<int(size_t index, const PreparedPicture& picture)>;

// Every picture of `paths` prepared by `rules` on options.jobs threads,
// the progress line counting them, and given in order to `take`. Each
// that cannot be used is reported with its reason; after the first, the
// rest are only checked and, once all are, the count of them ends the run
// (EXIT_BAD_INPUT). With options.skip_bad each is left out with a warning
// instead, counted in `left_out`, and only a run with none left fails.
// EXIT_OK, or the status once reported; a watch that cancels, or a status
// from `take`, stops it.
int PrepareEach(const Options& options, const std::vector<std::string>& paths,
                const PictureRules& rules, const TakePicture& take, size_t* left_out) {
    size_t count = paths.size(), refused = 0;
    unsigned jobs = PictureJobs(options, count);
    PictureQueue queue(paths, rules, jobs);
    std::function<void()> work = [&queue] { queue.Work(); };
    Threads threads;
    // Threads the system would not start leave their part to the others,
    // and all of it to the run's thread at worst.
    threads.Start(jobs - 1, &work);
    Progress progress("preparing", count, "picture");
    int status = EXIT_OK;
    for (size_t i = 0; i < count && status == EXIT_OK; ++i) {
        if (WorkCancelled()) {
            status = Fail(std::string(), CANCELLED_TEXT);
            break;
        }
        progress.Begin(uint32_t(i), paths[i], i);
        PreparedPicture picture;
        std::string error;
        if (!queue.Take(i, &picture, &error)) {
            ++refused;
            if (options.skip_bad)
                ReportWarning(paths[i], NO_OFFSET, error + "; left out");
            else
                ReportError(paths[i], NO_OFFSET, error);
            continue;
        }
        DetailPrepared(paths[i], picture);
        if (refused == 0 || options.skip_bad) status = take(i, picture);
    }
    queue.Stop();
    threads.Join();
    if (status != EXIT_OK) return status;
    progress.Update(1);
    *left_out = refused;
    // One picture's refusal says it all; a count says how much is missing.
    if (refused > 0 && count == 1 && !options.skip_bad) return EXIT_BAD_INPUT;
    if (refused > 0 && refused == count)
        return Fail(std::string(), count == 1 ? "the picture cannot be used"
                                              : "none of the " + Pictures(count) + " can be used");
    if (refused > 0 && !options.skip_bad)
        return Fail(std::string(), std::to_string(refused) + " of " + Pictures(count) +
                                       " cannot be used");
    return EXIT_OK;
}

// The captions file's captions, each checked to name one of the pictures:
// a name that does not is most likely mistyped. EXIT_OK without a file.
int CaptionsOf(const Options& options, const std::vector<std::string>& pictures,
               Captions* captions) {
    if (options.captions.empty()) return EXIT_OK;
    if (int status = ReadCaptions(options.captions, captions)) return status;
    for (const auto& caption : *captions) {
        bool named = false;
        for (const std::string& picture : pictures)
            named = named || CaptionKey(picture) == caption.first;
        if (!named)
            return Fail(options.captions, "has a caption for \"" + EscapeControls(caption.first) +
                                              "\", which is none of the pictures' names");
    }
    return EXIT_OK;
}

// The title and the saver: what make checks before it looks at any
// picture. EXIT_OK with the title in the package's code page in `title`
// (when given) and in the data file's `field`, else the status once
// reported.
int CheckMakeSettings(const Options& options, std::string* title,
                      char (&field)[slideshow::TITLE_SIZE]) {
    std::string package_title;
    if (int status = PackageTitle(options, &package_title)) return status;
    std::string unfit = DataText(options, "the title", options.title, sizeof field, field);
    if (!unfit.empty()) return Fail(std::string(), unfit, EXIT_USAGE);
    if (!options.embedded_saver)
        return Fail(std::string(), "this vorelta was built without the slideshow saver, "
                                   "which make packs; build it with the Win32 tree",
                    EXIT_USAGE);
    if (title) *title = package_title;
    return EXIT_OK;
}

int CheckPictureCount(size_t count) {
    if (count > size_t(slideshow::MAX_PICTURES))
        return Fail(std::string(), std::to_string(count) +
                                       " pictures given; the slideshow shows at most " +
                                       std::to_string(slideshow::MAX_PICTURES));
    return EXIT_OK;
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

using TakeSlide = std::function<int(const std::string& path, const PreparedPicture& picture)>;

// The music options.music names, read and checked; no extension when none
// is asked for.
struct Music {
    std::vector<uint8_t> bytes;
    const char* extension = nullptr;
};

// Every caption of `request` checked against its field of the data file,
// each that does not fit reported: they are the author's own text, found
// before any picture is prepared.
int CheckCaptions(const MakeRequest& request) {
    int status = EXIT_OK;
    slideshow::Picture entry;
    for (size_t i = 0; i < request.captions.size() && i < request.pictures.size(); ++i) {
        if (request.captions[i].empty()) continue;
        std::string unfit = DataText(request.options, "its caption", request.captions[i],
                                     sizeof entry.caption, entry.caption);
        if (!unfit.empty()) status = Fail(request.pictures[i], unfit);
    }
    return status;
}

// Every picture of `request` prepared (PrepareEach), its line in the data
// file filled under the name the installer gives its entry, with its
// caption (its file name for one without, when asked), then given to
// `take`; the settings, the title and the captions checked first, and the
// music read into `music`, to be named in the data file as the numbered
// file after the last picture. `spool`, when given, must open. EXIT_OK, or
// the status once reported.
int PrepareSlides(const MakeRequest& request, slideshow::Settings* settings, std::string* title,
                  PictureCounts* made, size_t* left_out, const TakeSlide& take, Spool* spool,
                  Music* music) {
    const Options& options = request.options;
    SettingsFromOptions(options, settings);
    if (int status = CheckMakeSettings(options, title, settings->title)) return status;
    if (int status = CheckPictureCount(request.pictures.size())) return status;
    if (int status = CheckCaptions(request)) return status;
    if (!options.music.empty())
        if (int status = ReadMusicFile(options.music, &music->bytes, &music->extension))
            return status;
    std::string error;
    if (spool && !spool->Open(&error))
        return Fail(std::string(), "cannot make a temporary file for the pictures: " + error);
    auto slide = [&](size_t i, const PreparedPicture& picture) {
        made->Add(picture);
        slideshow::Picture& entry = settings->pictures[settings->picture_count];
        uint32_t number = options.first_number + uint32_t(settings->picture_count++);
        char extension[4] = {};
        std::memcpy(extension, picture.extension, std::strlen(picture.extension));
        NumberedFileName(number, extension, entry.file, sizeof entry.file);
        entry.caption[0] = '\0';
        if (i < request.captions.size() && !request.captions[i].empty())
            DataText(options, "its caption", request.captions[i], sizeof entry.caption,
                     entry.caption);
        else if (options.captions_from_name)
            DataText(options, "its caption", NameCaption(options, request.pictures[i]),
                     sizeof entry.caption, entry.caption);
        entry.taken = options.captions_from_date && entry.caption[0] == '\0'
                          ? picture.taken
                          : slideshow::Date{0, 0, 0};
        return take(request.pictures[i], picture);
    };
    if (int status =
            PrepareEach(options, request.pictures, RulesOf(options, false), slide, left_out))
        return status;
    if (music->extension)
        NumberedFileName(options.first_number + uint32_t(settings->picture_count),
                         music->extension, settings->music, sizeof settings->music);
    return EXIT_OK;
}

// The picture's bytes spooled as the next entry.
int SpoolSlide(const std::string& path, const PreparedPicture& picture, Spool* spool,
               std::vector<PackInput>* inputs) {
    PackInput input;
    input.path = path;
    input.extension = picture.extension;
    if (!spool->Add(picture.bytes.data(), picture.bytes.size(), &input))
        return Fail(std::string(), SPOOL_FAILURE + LastErrorText());
    inputs->push_back(input);
    return EXIT_OK;
}

int WriteSheet(const Options& options, const ContactSheet& sheet, int count) {
    std::vector<uint8_t> png = EncodePng(sheet.image());
    Destination destination(options.preview, true, true);
    Destination::File out;
    WriteFault fault;
    if (!destination.Begin({SHEET_NAME}, &out, &fault)) return Fail(fault.path, fault.text);
    if (std::fwrite(png.data(), 1, png.size(), out.stream()) != png.size())
        return Fail(PathBelow(options.preview, {SHEET_NAME}), "cannot write: " + LastErrorText());
    if (!out.Finish(&fault)) return Fail(fault.path, fault.text);
    Note("wrote " + EscapeControls(PathBelow(options.preview, {SHEET_NAME})) + ": " +
         std::to_string(count) + (count == 1 ? " picture" : " pictures") +
         " as the saver places them on a screen of " + std::to_string(SHEET_WIDTH) + " x " +
         std::to_string(SHEET_HEIGHT));
    return EXIT_OK;
}

}  // namespace

int GatherPictures(const std::vector<std::string>& arguments, std::vector<std::string>* pictures) {
    for (const std::string& argument : arguments) {
        if (IsDirectory(argument)) {
            if (int status = GatherFolder(argument, pictures)) return status;
        } else {
            pictures->push_back(argument);
        }
    }
    return EXIT_OK;
}

std::string CaptionKey(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return LowerCaseAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

int ReadCaptions(const std::string& path, std::map<std::string, std::string>* captions) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (IsDirectory(path)) return Fail(path, "is a folder, not a captions file");
    // Read to its end: a file of /proc is taken as what it holds, though
    // its size says 0.
    if (!ReadInput(path, PipeRule::Unnamed, CAPTIONS_FILE_LIMIT, &bytes, &error))
        return Fail(path, error);
    int status = EXIT_OK;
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

ContactSheet::ContactSheet(int count, slideshow::Fit fit, uint32_t background)
    : columns_(1), fit_(fit) {
    while (columns_ * columns_ < count) ++columns_;
    sheet_.width = SHEET_WIDTH;
    sheet_.height = SHEET_HEIGHT;
    sheet_.rgb.resize(size_t(SHEET_WIDTH) * SHEET_HEIGHT * 3);
    uint32_t around = columns_ > 1 ? SHEET_GREY : background;
    for (size_t i = 0; i < sheet_.rgb.size(); i += 3) {
        sheet_.rgb[i] = uint8_t(around >> 16);
        sheet_.rgb[i + 1] = uint8_t(around >> 8);
        sheet_.rgb[i + 2] = uint8_t(around);
    }
    for (int i = 0; i < count; ++i) {
        slideshow::Box screen = Screen(i);
        for (int y = screen.top; y < screen.bottom; ++y)
            for (int x = screen.left; x < screen.right; ++x) {
                uint8_t* pixel = &sheet_.rgb[(size_t(y) * SHEET_WIDTH + x) * 3];
                pixel[0] = uint8_t(background >> 16);
                pixel[1] = uint8_t(background >> 8);
                pixel[2] = uint8_t(background);
            }
    }
}

slideshow::Box ContactSheet::Screen(int index) const {
    int column = index % columns_, row = index / columns_;
    slideshow::Box box = {column * SHEET_WIDTH / columns_, row * SHEET_HEIGHT / columns_,
                          (column + 1) * SHEET_WIDTH / columns_,
                          (row + 1) * SHEET_HEIGHT / columns_};
    // Small screens keep a line of the grey between them.
    if (columns_ > 1) {
        ++box.left;
        ++box.top;
        --box.right;
        --box.bottom;
    }
    return box;
}

void ContactSheet::Draw(int index, const Image& picture, const slideshow::Framing& framing) {
    slideshow::Box screen = Screen(index);
    // The saver's preview shrinks a centred picture as the screen is shrunk.
    slideshow::Box place = slideshow::FramedPlace(
        slideshow::PicturePlace(screen, picture.width, picture.height, fit_,
                                screen.right - screen.left, SHEET_WIDTH),
        framing);
    int64_t place_width = place.right - place.left, place_height = place.bottom - place.top;
    // Shrunk, the picture is averaged down to its place; grown or cut, the
    // pixels on the sheet take the nearest of it.
    bool shrunk = place_width <= picture.width && place_height <= picture.height;
    Image scaled = shrunk ? Resize(picture, int(place_width), int(place_height)) : Image();
    const Image& source = shrunk ? scaled : picture;
    int top = std::max(place.top, screen.top), bottom = std::min(place.bottom, screen.bottom);
    int left = std::max(place.left, screen.left), right = std::min(place.right, screen.right);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            int64_t sx = (x - place.left) * int64_t(source.width) / place_width;
            int64_t sy = (y - place.top) * int64_t(source.height) / place_height;
            std::memcpy(&sheet_.rgb[(size_t(y) * SHEET_WIDTH + x) * 3],
                        &source.rgb[(size_t(sy) * source.width + size_t(sx)) * 3], 3);
        }
}

PictureRules RulesOf(const Options& options, bool keep_image) {
    PictureRules rules;
    rules.max_width = int(options.max_width);
    rules.max_height = int(options.max_height);
    rules.background = options.background;
    rules.quality = int(options.quality);
    rules.keep_image = keep_image;
    return rules;
}

int PreparePictureFile(const std::string& path, const PictureRules& rules,
                       PreparedPicture* picture) {
    std::string error;
    if (!PrepareAt(path, rules, picture, &error)) return Fail(path, error);
    DetailPrepared(path, *picture);
    return EXIT_OK;
}

std::string CaptionProblem(const Options& options, const std::string& caption) {
    slideshow::Picture entry;
    return DataText(options, "its caption", caption, sizeof entry.caption, entry.caption);
}

InstallPlace SlideshowPlace(const MakeRequest& request) {
    InstallPlace place = InstallPlaceOf(request.options);
    bool music = !request.options.music.empty();
    place.entries = uint32_t(2 + request.pictures.size() + (music ? 1 : 0));
    // ".JPG", ".GIF", ".BMP", and the music's ".WAV", ".MID", ".MP3": a dot
    // and three letters whatever the file, so the last, of the largest
    // number, has the longest name.
    if (place.entries > 2)
        NoteNumberedName(place.entries - 1, uint16_t(request.options.first_number), ".BMP",
                         &place);
    return place;
}

int BuildSlideshow(const MakeRequest& request) {
    const Options& options = request.options;
    if (int status = RefuseOutputName(options, SlideshowPlace(request))) return status;
    PackPlan plan;
    auto settings = std::make_unique<slideshow::Settings>();
    std::vector<PackInput> inputs(2);
    Spool spool;
    std::string error;
    PictureCounts made;
    size_t left_out = 0;
    Music music;
    if (int status = PrepareSlides(request, settings.get(), &plan.title, &made, &left_out,
                                   [&](const std::string& path, const PreparedPicture& picture) {
                                       return SpoolSlide(path, picture, &spool, &inputs);
                                   },
                                   &spool, &music))
        return status;
    if (music.extension) {
        PackInput input;
        input.path = options.music;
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
    if (!spool.Add(options.embedded_saver, options.embedded_saver_size, &inputs[0]) ||
        !spool.Add(text.data(), size_t(length), &inputs[1]))
        return Fail(std::string(), SPOOL_FAILURE + LastErrorText());
    size_t count = request.pictures.size() - left_out;
    Note(made.Text(count));
    if (music.extension) Note(std::string("the music is ") + settings->music + ", played looped");
    if (left_out > 0)
        Note(std::to_string(left_out) + " of " + Pictures(request.pictures.size()) + " left out");
    if (int status = PlanPack(options, std::move(inputs), &plan)) return status;
    return WritePack(options, plan);
}

int WriteSlideshowFolder(const MakeRequest& request, const std::string& folder,
                         const std::string& base) {
    const Options& options = request.options;
    auto settings = std::make_unique<slideshow::Settings>();
    std::string title;
    PictureCounts made;
    size_t left_out = 0;
    Music music;
    auto write = [&folder](const std::string& name, const void* data, size_t size) {
        std::string path = Joined(folder, name);
        std::FILE* file = OpenFile(path, "wb");
        bool ok = file && std::fwrite(data, 1, size, file) == size;
        if (file && std::fclose(file) != 0) ok = false;
        return ok ? EXIT_OK : Fail(path, "cannot write: " + LastErrorText());
    };
    if (int status = PrepareSlides(
            request, settings.get(), &title, &made, &left_out,
            [&](const std::string&, const PreparedPicture& picture) {
                const slideshow::Picture& entry = settings->pictures[settings->picture_count - 1];
                return write(entry.file, picture.bytes.data(), picture.bytes.size());
            },
            nullptr, &music))
        return status;
    if (music.extension)
        if (int status = write(settings->music, music.bytes.data(), music.bytes.size()))
            return status;
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    long length = slideshow::WriteSettings(*settings, text.data(), text.size());
    if (length < 0) return Fail(std::string(), "internal error: the data file cannot be written");
    char data_name[512];
    if (DataFileName(1, uint16_t(options.first_number), "", base.c_str(), data_name,
                     sizeof data_name) < 0)
        return Fail(base, "is too long a base name");
    if (int status = write(data_name, text.data(), size_t(length))) return status;
    return write(SaverName(base), options.embedded_saver, options.embedded_saver_size);
}

namespace {

// make --preview DIR: the contact sheet of the pictures, nothing packed;
// with pan and zoom each picture twice, at the start of its move and at
// its end. The sheet's grid follows the count of pictures, so when some
// are left out the rest are prepared again onto a sheet of their own count.
int MakePreview(const Options& options);

// make --show FILE: the slideshow file's pictures, captions and settings
// over the command line's; a preview of them, or the installer.
int MakeShow(MakeRequest request) {
    if (int status = ReadSlideshowFile(request.options.show, &request)) return status;
    if (!request.options.preview.empty()) {
        request.options.inputs = request.pictures;
        request.options.show.clear();
        return MakePreview(request.options);
    }
    char field[slideshow::TITLE_SIZE];
    if (int status = CheckMakeSettings(request.options, nullptr, field)) return status;
    if (int status = CheckPictureCount(request.pictures.size())) return status;
    return BuildSlideshow(request);
}

int MakePreview(const Options& options) {
    std::vector<std::string> pictures;
    if (int status = GatherPictures(options.inputs, &pictures)) return status;
    if (int status = CheckPictureCount(pictures.size())) return status;
    Captions captions;
    if (int status = CaptionsOf(options, pictures, &captions)) return status;
    PictureRules rules = RulesOf(options, true);
    for (;;) {
        int screens = options.motion == slideshow::MOTION_PAN_ZOOM ? 2 : 1;
        ContactSheet sheet(int(pictures.size()) * screens, options.fit, options.background);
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
            return EXIT_OK;
        };
        if (int status = PrepareEach(options, pictures, rules, draw, &left_out)) return status;
        if (left_out == 0) return WriteSheet(options, sheet, int(pictures.size()));
        pictures = used;
    }
}

}  // namespace

// The caption --captions-from name gives the picture at `path`: its file
// name without its folder, its extension and blanks at either end; "" with
// a warning when that cannot be a caption in the code page.
std::string NameCaption(const Options& options, const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty()) return name;
    slideshow::Picture entry;
    std::string problem =
        DataText(options, "its name as a caption", name, sizeof entry.caption, entry.caption);
    if (problem.empty()) return name;
    ReportWarning(path, NO_OFFSET, problem + "; shown without one");
    return std::string();
}

int RunMake(const Options& options) {
    if (!options.preview.empty() && options.show.empty()) return MakePreview(options);
    MakeRequest request;
    request.options = options;
    if (!options.show.empty()) return MakeShow(request);
    char field[slideshow::TITLE_SIZE];
    if (int status = CheckMakeSettings(options, nullptr, field)) return status;
    if (int status = GatherPictures(options.inputs, &request.pictures)) return status;
    if (int status = CheckPictureCount(request.pictures.size())) return status;
    Captions captions;
    if (int status = CaptionsOf(options, request.pictures, &captions)) return status;
    for (const std::string& path : request.pictures) {
        auto caption = captions.find(CaptionKey(path));
        request.captions.push_back(caption != captions.end() ? caption->second : std::string());
    }
    return BuildSlideshow(request);
}

}  // namespace authoring
