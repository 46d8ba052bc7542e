// vorelta make: the slideshow saver built into the tool as entry 0, its
// data file as entry 1 and the pictures after them, packed as pack packs
// (pack.h). Each picture is read, checked and, where the saver could not
// show it as it is, converted (picture.h) one at a time into a spool file,
// so that memory holds one picture however many there are; nothing is
// written before every picture has been looked at.
#include "cli/make.h"

#include "cli/cli.h"
#include "cli/destination.h"
#include "cli/os.h"
#include "cli/pack.h"
#include "cli/report.h"
#include "cli/targets.h"
#include "package/names.h"
#include "saver/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace cli {
namespace {

// A picture file is read whole; what is larger is no slide.
constexpr uint64_t PICTURE_FILE_LIMIT = 256u << 20;
// 1u << 20 is 1,048,576 bytes. ReadCaptions hands it to ReadWholeFile as the bound, since the
// whole file is held in memory, twice for a moment, while it is split into lines.
constexpr uint64_t CAPTIONS_FILE_LIMIT = 1u << 20;
// Enough of a file's start to tell a picture by (SniffPicture).
constexpr size_t SNIFF_SIZE = 4096;
// Used both to open the file and to name it in messages, so the path a message shows is the one
// written.
constexpr char SHEET_NAME[] = "contact-sheet.png";
constexpr uint32_t SHEET_GREY = 0x808080;

// Only space and tab count. A carriage return does not, which is why ReadCaptions takes it off a
// line itself before trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks go from both ends and stay inside: "\t a b " gives "a b". The second loop stops at begin,
// so a text of blanks alone gives an empty string instead of running past its start.
std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A folder that already ends in either kind of slash gets no second one, and an empty folder
// leaves the bare name, relative to the current directory: "pics" and "a.jpg" give "pics/a.jpg".
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// The first bytes of a file, for SniffPicture; false when it cannot be read.
bool ReadStart(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return false;
    // The buffer is made full size for fread, then cut to what was read. A file shorter than
    // SNIFF_SIZE is therefore no failure; only the stream's error flag is, and that must be asked
    // before fclose ends the stream.
    bytes->resize(SNIFF_SIZE);
    bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file));
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Appends to what earlier arguments gathered and never clears the list. One unreadable file fails
// the whole folder, while subfolders and files that are no picture are passed over with a message.
int GatherFolder(const std::string& folder, std::vector<std::string>* pictures) {
    std::vector<std::string> names;
    std::string error;
    if (!ListDirectory(folder, &names, &error)) return Fail(folder, "cannot read: " + error);
    // The order of the names becomes the order of the slides. It compares bytes, so "10.jpg" comes
    // before "2.jpg" and "Z.jpg" before "a.jpg".
    std::sort(names.begin(), names.end());
    // Remembered so that the check at the end asks whether this folder added anything; pictures
    // from earlier arguments would otherwise hide an empty folder.
    size_t before = pictures->size();
    for (const std::string& name : names) {
        std::string path = Joined(folder, name);
        if (IsDirectory(path)) {
            Detail(EscapeControls(path) + ": a folder, left out (make does not look inside)");
            continue;
        }
        std::vector<uint8_t> start;
        if (!ReadStart(path, &start)) return Fail(path, "cannot read: " + LastErrorText());
        // Only the start is judged here, so a file that passes can still be refused when
        // PreparePictureFile reads all of it.
        if (SniffPicture(start.data(), start.size()) == PictureFormat::None) {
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
    // The defaults go in first because the lines below set just five fields. PrepareSlides then
    // counts picture_count up from the value left here.
    slideshow::DefaultSettings(settings);
    settings->seconds = int(options.seconds);
    settings->order = options.shuffle ? slideshow::ORDER_SHUFFLED : slideshow::ORDER_SEQUENTIAL;
    settings->fit = options.fit;
    settings->background = options.background;
    settings->transition = options.fade ? slideshow::TRANSITION_FADE : slideshow::TRANSITION_CUT;
}

// Why a text cannot go into the data file, for a message.
std::string TextProblemText(slideshow::LineProblem problem, size_t field_size) {
    switch (problem) {
    case slideshow::LINE_TOO_LONG:
        // One byte of the field is kept for the terminating zero: a field of 128 bytes takes a
        // text of 127.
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
    // The length that counts is that of the converted bytes, not of the UTF-8 given, so the
    // conversion comes before the check against the field.
    if (!Utf8ToPackageText(text, options.code_page, &bytes, &missing))
        return what + " has characters code page " +
               std::to_string(CodePageNumber(options.code_page)) +
               " cannot hold: " + DescribeCharacters(missing);
    slideshow::LineProblem problem = slideshow::TextProblem(bytes.c_str(), field_size);
    // TextProblem sees a C string and so stops at the first zero byte. "ab", a zero and "cd" would
    // pass as the two bytes "ab", while the copy below takes the full size; a zero inside the text
    // is therefore refused here.
    if (bytes.find('\0') != std::string::npos) problem = slideshow::LINE_CONTROL_BYTE;
    if (problem != slideshow::LINE_OK)
        return what + " \"" + EscapeControls(text) + "\" " + TextProblemText(problem, field_size);
    // Copies the terminator too. The room for it was established by the check against field_size
    // above, and on a failed check the field is left as it was.
    std::memcpy(field, bytes.c_str(), bytes.size() + 1);
    return std::string();
}

// A spool of the entries make makes, kept open until the installer is
// written; it goes when closed.
class Spool {
public:
    // The PackInputs that Add fills carry this bare stream pointer, so the Spool must outlive
    // every use of them. BuildSlideshow keeps it as a local until WritePack has returned.
    ~Spool() {
        if (file_) std::fclose(file_);
    }
    // On failure file_ stays null, which the destructor allows for; Add may only be called after
    // this has returned true.
    bool Open(std::string* error) { return (file_ = TemporaryFile(error)) != nullptr; }
    // Appends `size` bytes as the entry `input` is to read them.
    bool Add(const void* data, size_t size, PackInput* input) {
        input->spool = file_;
        input->offset = end_;
        input->size = size;
        // Seeks each time instead of relying on where the stream stands. end_ moves only after a
        // full write, so it keeps marking the end of the last complete entry: after a first one of
        // 1000 bytes, the next gets offset 1000.
        if (!SeekTo(file_, end_) || std::fwrite(data, 1, size, file_) != size) return false;
        end_ += size;
        return true;
    }

private:
    std::FILE* file_ = nullptr;
    // The end of the last complete entry, and so the offset of the next.
    uint64_t end_ = 0;
};

using Captions = std::map<std::string, std::string>;

constexpr char PREPARING[] = "preparing the pictures";
// Ends in a colon and a space because LastErrorText is appended to it.
constexpr char SPOOL_FAILURE[] = "cannot write the temporary file of the pictures: ";

// The captions file's captions, each checked to name one of the pictures:
// a name that does not is most likely mistyped. EXIT_OK without a file.
int CaptionsOf(const Options& options, const std::vector<std::string>& pictures,
               Captions* captions) {
    // No captions file is no error; the map stays empty and each picture goes without a caption
    // from it.
    if (options.captions.empty()) return EXIT_OK;
    if (int status = ReadCaptions(options.captions, captions)) return status;
    for (const auto& caption : *captions) {
        bool named = false;
        // Both sides are keys made by CaptionKey, so folder and ASCII case play no part in the
        // match.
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
    // sizeof gives the size of the array because field is passed as a reference to one; as a plain
    // pointer it would give the size of the pointer.
    std::string unfit = DataText(options, "the title", options.title, sizeof field, field);
    if (!unfit.empty()) return Fail(std::string(), unfit, EXIT_USAGE);
    if (!options.embedded_saver)
        return Fail(std::string(), "this vorelta was built without the slideshow saver, "
                                   "which make packs; build it with the Win32 tree",
                    EXIT_USAGE);
    // Set only once each check has passed. RunMake gives a null title, as it wants just the
    // checks.
    if (title) *title = package_title;
    return EXIT_OK;
}

// PrepareSlides fills settings->pictures by a running index with no bound of its own, so this has
// to come before it. Exactly MAX_PICTURES is still accepted.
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
        // A picture taken as it is counts in neither. Of the converted ones, whatever is not .JPG
        // counts as BMP, so a third output form would need its own counter.
        if (picture.converted) ++(std::strcmp(picture.extension, ".JPG") == 0 ? jpeg : bmp);
    }
    // With count 5, jpeg 2 and bmp 1 this gives "5 pictures, 2 of them made baseline JPEGs
    // (scaled, turned or re-encoded), 1 converted to BMP".
    std::string Text(size_t count) const {
        std::string text = std::to_string(count) + (count == 1 ? " picture" : " pictures");
        if (!jpeg && !bmp) return text + (count == 1 ? ", taken as it is" : ", all taken as they are");
        const char* of_them = " of them ";
        if (jpeg) {
            text += ", " + std::to_string(jpeg) + of_them +
                    (jpeg == 1 ? "made a baseline JPEG" : "made baseline JPEGs") +
                    " (scaled, turned or re-encoded)";
            // The words "of them" are said once, by whichever clause comes first.
            of_them = " ";
        }
        if (bmp) text += ", " + std::to_string(bmp) + of_them + "converted to BMP";
        return text;
    }
};

using TakeSlide = std::function<int(const std::string& path, const PreparedPicture& picture)>;

// Every picture of `request` in turn, read, checked and prepared, its line
// in the data file filled under the name the installer gives its entry,
// with its caption, then given to `take`; the settings and the title
// checked first. `spool`, when given, must open. EXIT_OK, or the status once
// reported; a watch that cancels stops it between pictures.
int PrepareSlides(const MakeRequest& request, slideshow::Settings* settings, std::string* title,
                  PictureCounts* made, const TakeSlide& take, Spool* spool) {
    const Options& options = request.options;
    SettingsFromOptions(options, settings);
    // Comes after SettingsFromOptions, so that the title is written over the defaults and not the
    // other way round.
    if (int status = CheckMakeSettings(options, title, settings->title)) return status;
    if (int status = CheckPictureCount(request.pictures.size())) return status;
    std::string error;
    // Opened only after the cheap checks, so a wrong title or too many pictures creates no
    // temporary file.
    if (spool && !spool->Open(&error))
        return Fail(std::string(), "cannot make a temporary file for the pictures: " + error);
    // The decoded pixels are not kept: the installer and the folder need only the encoded bytes.
    PictureRules rules = RulesOf(options, false);
    size_t count = request.pictures.size();
    for (size_t i = 0; i < count; ++i) {
        // Looked at once before each picture, so a cancel takes effect when the picture in hand is
        // done.
        if (WorkCancelled()) return Fail(std::string(), CANCELLED_TEXT);
        ReportWork(PREPARING, i, count);
        const std::string& path = request.pictures[i];
        PreparedPicture picture;
        if (int status = PreparePictureFile(path, rules, &picture)) return status;
        made->Add(picture);
        slideshow::Picture& entry = settings->pictures[settings->picture_count];
        // The number follows first_number: from 1, the pictures get 1, 2, 3. The count goes up
        // here, before take runs, so take finds this picture's entry at picture_count - 1.
        uint32_t number = options.first_number + uint32_t(settings->picture_count++);
        // A fixed field of four bytes, not a C string: ".JPG" fills it and leaves no terminator, a
        // shorter extension leaves zeros. An extension of more than four characters would overrun
        // it.
        char extension[4] = {};
        std::memcpy(extension, picture.extension, std::strlen(picture.extension));
        NumberedFileName(number, extension, entry.file, sizeof entry.file);
        entry.caption[0] = '\0';
        // The captions may be fewer than the pictures, or none; pictures past their end have none.
        // The conditional makes a temporary string, which the const reference keeps alive for the
        // rest of this turn.
        const std::string& caption = i < request.captions.size() ? request.captions[i] : "";
        if (!caption.empty()) {
            std::string unfit = DataText(options, "its caption", caption, sizeof entry.caption,
                                         entry.caption);
            if (!unfit.empty()) return Fail(path, unfit);
        }
        // Called last, when the entry's file name and caption are complete, because a callback may
        // read the entry.
        if (int status = take(path, picture)) return status;
    }
    ReportWork(PREPARING, count, count);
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
    // Appended only once the bytes are in the spool, and behind the two places BuildSlideshow
    // keeps for the saver and its data file.
    inputs->push_back(input);
    return EXIT_OK;
}

int WriteSheet(const Options& options, const ContactSheet& sheet, int count) {
    // Encoded in memory first, so the destination is opened only when there is a whole image to
    // write.
    std::vector<uint8_t> png = EncodePng(sheet.image());
    Destination destination(options.preview, true, true);
    Destination::File out;
    WriteFault fault;
    if (!destination.Begin({SHEET_NAME}, &out, &fault)) return Fail(fault.path, fault.text);
    if (std::fwrite(png.data(), 1, png.size(), out.stream()) != png.size())
        return Fail(PathBelow(options.preview, {SHEET_NAME}), "cannot write: " + LastErrorText());
    // A full fwrite is not yet success: Finish can still fail, and the note that the sheet was
    // written must wait for it.
    if (!out.Finish(&fault)) return Fail(fault.path, fault.text);
    Note("wrote " + EscapeControls(PathBelow(options.preview, {SHEET_NAME})) + ": " +
         std::to_string(count) + (count == 1 ? " picture" : " pictures") +
         " as the saver places them on a screen of " + std::to_string(SHEET_WIDTH) + " x " +
         std::to_string(SHEET_HEIGHT));
    return EXIT_OK;
}

}  // namespace

// Arguments keep their order, and a folder's pictures take the folder's place in it. A file named
// directly is not sniffed, so one that is no picture fails later, in PreparePictureFile. A file
// given twice is listed twice.
int GatherPictures(const std::vector<std::string>& arguments, std::vector<std::string>* pictures) {
    for (const std::string& argument : arguments) {
        if (IsDirectory(argument)) {
            if (int status = GatherFolder(argument, pictures)) return status;
        } else if (!PathExists(argument)) {
            return Fail(argument, "cannot open: no such file or folder");
        } else {
            pictures->push_back(argument);
        }
    }
    return EXIT_OK;
}

// Cuts at the last slash of either kind on every system: "C:\Pics\Beach.JPG" gives "beach.jpg".
// Only ASCII letters are folded, so others must match as written. Pictures of the same name in
// different folders share a key, and so a caption.
std::string CaptionKey(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return LowerCaseAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Adds to the map without clearing it; when a name comes twice, the later line wins.
int ReadCaptions(const std::string& path, std::map<std::string, std::string>* captions) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (IsDirectory(path)) return Fail(path, "is a folder, not a captions file");
    if (!ReadWholeFile(path, CAPTIONS_FILE_LIMIT, &bytes, &error))
        return Fail(path, "cannot read: " + error);
    std::string text(bytes.begin(), bytes.end());
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first name. A text
    // shorter than three bytes merely compares unequal.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // number also counts the blank and comment lines that are skipped, so a message names the line
    // as an editor shows it. After a last line without a newline, at becomes size + 1 and ends the
    // loop.
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Trimmed(line).empty() || Trimmed(line)[0] == '#') continue;
        // The first tab divides the line, so any later one stays within the caption. The search is
        // on the untrimmed line, since trimming could remove the tab before an empty caption.
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            return Fail(path, "line " + std::to_string(number) +
                                  ": no tab between the picture's file name and its caption");
        (*captions)[CaptionKey(Trimmed(line.substr(0, tab)))] = Trimmed(line.substr(tab + 1));
    }
    return EXIT_OK;
}

ContactSheet::ContactSheet(int count, slideshow::Fit fit, uint32_t background)
    : columns_(1), fit_(fit) {
    while (columns_ * columns_ < count) ++columns_;
    sheet_.width = SHEET_WIDTH;
    sheet_.height = SHEET_HEIGHT;
    sheet_.rgb.resize(size_t(SHEET_WIDTH) * SHEET_HEIGHT * 3);
    // A single picture's screen is the whole sheet, so there is no grey. Otherwise grey shows as
    // the lines between screens and in the unused places: 5 pictures give 3 columns and 3 rows,
    // with 4 places left over.
    uint32_t around = columns_ > 1 ? SHEET_GREY : background;
    for (size_t i = 0; i < sheet_.rgb.size(); i += 3) {
        sheet_.rgb[i] = uint8_t(around >> 16);
        sheet_.rgb[i + 1] = uint8_t(around >> 8);
        sheet_.rgb[i + 2] = uint8_t(around);
    }
    for (int i = 0; i < count; ++i) {
        // Each screen is filled with the background here, because Draw touches only the pixels its
        // picture covers.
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

// Places run row by row. Multiplying before dividing spreads the remainder and makes neighbours
// meet: 3 columns on a width of 1024 start at 0, 341 and 682, and the last ends at 1024.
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

void ContactSheet::Draw(int index, const Image& picture) {
    slideshow::Box screen = Screen(index);
    // The saver's preview shrinks a centred picture as the screen is shrunk.
    slideshow::Box place = slideshow::PicturePlace(screen, picture.width, picture.height, fit_,
                                                   screen.right - screen.left, SHEET_WIDTH);
    // Taken as 64 bits so that the products in the loop below cannot overflow.
    int64_t place_width = place.right - place.left, place_height = place.bottom - place.top;
    // Shrunk, the picture is averaged down to its place; grown or cut, the
    // pixels on the sheet take the nearest of it.
    bool shrunk = place_width <= picture.width && place_height <= picture.height;
    Image scaled = shrunk ? Resize(picture, int(place_width), int(place_height)) : Image();
    const Image& source = shrunk ? scaled : picture;
    // The place can reach beyond the screen when the picture is cropped; without this clipping it
    // would paint over neighbouring screens or outside the buffer.
    int top = std::max(place.top, screen.top), bottom = std::min(place.bottom, screen.bottom);
    int left = std::max(place.left, screen.left), right = std::min(place.right, screen.right);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Maps the place onto the source: for 50 source pixels on a place 100 wide, offset 99
            // gives 49. As x stays below place.right, the result stays below source.width. A place
            // of no width gives the loop no turns, so nothing is divided by zero.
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
    // True only for the preview, where ContactSheet::Draw needs the pixels.
    rules.keep_image = keep_image;
    return rules;
}

// The one way from a path to a prepared picture, for the installer, the folder and the preview
// alike, so all three refuse the same files with the same words.
int PreparePictureFile(const std::string& path, const PictureRules& rules,
                       PreparedPicture* picture) {
    std::vector<uint8_t> file;
    std::string error;
    if (!ReadWholeFile(path, PICTURE_FILE_LIMIT, &file, &error))
        return Fail(path, "cannot read: " + error);
    if (!PreparePicture(file, rules, picture, &error)) return Fail(path, error);
    Detail(EscapeControls(path) + ": " + std::to_string(picture->width) + " x " +
           std::to_string(picture->height) + ", " + picture->note);
    return EXIT_OK;
}

// The entry is scratch space that gives DataText a field of the right size and is then dropped.
// PrepareSlides makes the same check, so a caption accepted here under the same options is
// accepted there. Empty means it fits.
std::string CaptionProblem(const Options& options, const std::string& caption) {
    slideshow::Picture entry;
    return DataText(options, "its caption", caption, sizeof entry.caption, entry.caption);
}

int BuildSlideshow(const MakeRequest& request) {
    const Options& options = request.options;
    PackPlan plan;
    auto settings = std::make_unique<slideshow::Settings>();
    // Places 0 and 1 are held for the saver and the data file, as the pictures are appended behind
    // them while the data file's text is known only afterwards. In the spool the pictures come
    // first; each input's offset makes the difference harmless.
    std::vector<PackInput> inputs(2);
    Spool spool;
    std::string error;
    PictureCounts made;
    if (int status = PrepareSlides(request, settings.get(), &plan.title, &made,
                                   [&](const std::string& path, const PreparedPicture& picture) {
                                       return SpoolSlide(path, picture, &spool, &inputs);
                                   },
                                   &spool))
        return status;
    // Written only now because the text lists each picture's file name and caption, which
    // PrepareSlides has just filled in.
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    long length = slideshow::WriteSettings(*settings, text.data(), text.size());
    if (length < 0) return Fail(std::string(), "internal error: the data file cannot be written");
    inputs[0].path = "the slideshow saver";
    inputs[1].path = "the slideshow's data file";
    if (!spool.Add(options.embedded_saver, options.embedded_saver_size, &inputs[0]) ||
        !spool.Add(text.data(), size_t(length), &inputs[1]))
        return Fail(std::string(), SPOOL_FAILURE + LastErrorText());
    size_t count = request.pictures.size();
    Note(made.Text(count));
    if (int status = PlanPack(options, std::move(inputs), &plan)) return status;
    return WritePack(options, plan);
}

// Writes the same slideshow as loose files, with no installer and no spool: each picture as soon
// as it is prepared, then the data file, then the saver. A failure part way leaves the files
// written so far.
int WriteSlideshowFolder(const MakeRequest& request, const std::string& folder,
                         const std::string& base) {
    const Options& options = request.options;
    auto settings = std::make_unique<slideshow::Settings>();
    std::string title;
    PictureCounts made;
    auto write = [&folder](const std::string& name, const void* data, size_t size) {
        std::string path = Joined(folder, name);
        std::FILE* file = OpenFile(path, "wb");
        bool ok = file && std::fwrite(data, 1, size, file) == size;
        // Buffered bytes may reach the disk only at fclose, so its result counts as much as
        // fwrite's.
        if (file && std::fclose(file) != 0) ok = false;
        return ok ? EXIT_OK : Fail(path, "cannot write: " + LastErrorText());
    };
    if (int status = PrepareSlides(
            request, settings.get(), &title, &made,
            [&](const std::string&, const PreparedPicture& picture) {
                // PrepareSlides has already counted this picture, hence the - 1.
                const slideshow::Picture& entry = settings->pictures[settings->picture_count - 1];
                return write(entry.file, picture.bytes.data(), picture.bytes.size());
            },
            nullptr))
        return status;
    std::vector<char> text(slideshow::SETTINGS_TEXT_LIMIT);
    long length = slideshow::WriteSettings(*settings, text.data(), text.size());
    if (length < 0) return Fail(std::string(), "internal error: the data file cannot be written");
    char data_name[512];
    // Entry 1 is the data file, as in the installer. A negative result means that the name does
    // not fit in data_name.
    if (DataFileName(1, uint16_t(options.first_number), "", base.c_str(), data_name,
                     sizeof data_name) < 0)
        return Fail(base, "is too long a base name");
    if (int status = write(data_name, text.data(), size_t(length))) return status;
    return write(SaverName(base), options.embedded_saver, options.embedded_saver_size);
}

namespace {

// make --preview DIR: the contact sheet of the pictures, nothing packed.
int MakePreview(const Options& options) {
    std::vector<std::string> pictures;
    if (int status = GatherPictures(options.inputs, &pictures)) return status;
    if (int status = CheckPictureCount(pictures.size())) return status;
    Captions captions;
    // The sheet shows no captions; the file is still read so that a mistyped name comes out in the
    // preview too.
    if (int status = CaptionsOf(options, pictures, &captions)) return status;
    PictureRules rules = RulesOf(options, true);
    ContactSheet sheet(int(pictures.size()), options.fit, options.background);
    for (size_t i = 0; i < pictures.size(); ++i) {
        PreparedPicture picture;
        if (int status = PreparePictureFile(pictures[i], rules, &picture)) return status;
        sheet.Draw(int(i), picture.image);
    }
    return WriteSheet(options, sheet, int(pictures.size()));
}

}  // namespace

int RunMake(const Options& options) {
    // Comes before CheckMakeSettings, so a preview needs neither a valid title nor a built-in
    // saver.
    if (!options.preview.empty()) return MakePreview(options);
    MakeRequest request;
    request.options = options;
    char field[slideshow::TITLE_SIZE];
    // PrepareSlides checks this again for its other callers; done here as well, it reports a bad
    // title before any folder is read. The field is only scratch.
    if (int status = CheckMakeSettings(options, nullptr, field)) return status;
    if (int status = GatherPictures(options.inputs, &request.pictures)) return status;
    if (int status = CheckPictureCount(request.pictures.size())) return status;
    Captions captions;
    if (int status = CaptionsOf(options, request.pictures, &captions)) return status;
    // Builds captions parallel to pictures, one string each and empty where there is none, because
    // PrepareSlides pairs the two by index.
    for (const std::string& path : request.pictures) {
        auto caption = captions.find(CaptionKey(path));
        request.captions.push_back(caption == captions.end() ? std::string() : caption->second);
    }
    return BuildSlideshow(request);
}

}  // namespace cli
