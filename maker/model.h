// What the maker's window shows and changes, apart from the window: the
// pictures in the slideshow's order with their captions, the settings with
// vorelta make's defaults, the title's bytes in the code page, the
// settings kept between runs, and what a build and a preview are given.
// Portable: the host tests drive it as the window does. Every check is
// make's own (authoring/make.h, authoring/pack.h), so the maker refuses
// what make refuses, for the same reason.
#pragma once

#include "authoring/make.h"
#include "authoring/picture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace maker {

struct Slide {
    std::string path;     // UTF-8
    std::string caption;  // UTF-8; "" for none
    int thumbnail = -1;   // the window's image of it
};

// The author's settings; a default one has make's defaults.
struct Settings {
    Settings();
    std::string title;
    uint32_t seconds;
    bool shuffle;
    slideshow::Fit fit;
    bool fade;
    slideshow::Motion motion;
    slideshow::Monitors monitors;
    slideshow::Clock clock;
    bool captions_from_name;  // a picture without a caption shows its file name
    bool captions_from_date;  // or the day its Exif says it was taken
    uint32_t background;    // 0xRRGGBB
    std::string icon;       // an .ico file; "" for the installer's own
    std::string music;      // a WAV, MIDI or MP3 file the show plays; "" for none
    sys::CodePage code_page;
    std::string output;     // the installer last built
    std::string folder;     // where the last pictures came from
    std::string show;       // the slideshow file open at the end, reopened at the start
};

// A colour as its field shows it and the store keeps it: "RRGGBB", six
// upper-case hex digits, as slideshow::ParseColour reads it.
std::string ColourText(uint32_t colour);

// The values kept between runs, by name (the Windows build's is the
// registry key HKCU\Software\Quilmont\Vorelta\Maker); the tests fake it.
class Store {
public:
    virtual ~Store() = default;
    // False when there is no such value.
    virtual bool Read(const std::string& name, std::string* value) = 0;
    virtual bool Write(const std::string& name, const std::string& value) = 0;
};

// Each value read through the check its setting has in make or in the
// data file; a missing or unfit one leaves what `settings` holds.
void LoadSettings(Store& store, Settings* settings);
// False when a value could not be written.
bool SaveSettings(const Settings& settings, Store& store);

// The title as the author types it: its bytes in the code page, and why
// make would refuse it ("" when it would not).
struct TitleCount {
    size_t bytes = 0;
    std::string problem;
    std::string missing;  // the first character the code page lacks, in UTF-8
};
TitleCount CountTitle(const Settings& settings);

// A message as make prints it, without "vorelta: ": "FILE: TEXT" in
// `text`, FILE in `file`, and, for a file or folder make refused, why.
// Messages are the same when their texts are.
struct Message {
    Message() = default;
    Message(std::string said) : text(std::move(said)) {}
    Message(const char* said) : text(said) {}
    std::string text;
    std::string file;  // "" when it names none
    authoring::PictureRefusal refusal = authoring::PictureRefusal::None;
    bool operator==(const Message& other) const { return text == other.text; }
    bool operator!=(const Message& other) const { return text != other.text; }
};
using Messages = std::vector<Message>;

// Each message about a file of `refused` given the refusal, in order: the
// first message naming the file that has none yet.
void NoteRefusals(const authoring::RefusedList& refused, Messages* messages);

// A message of make's in the window's words, for an author who never saw
// the command line: for a refusal it has words of its own for, "NAME:
// SENTENCE.", NAME the file's name without its folder; any other keeps
// make's words, as a sentence.
std::string InWindowWords(const Message& message);

// A file or folder to add, with the caption its pictures get.
struct Addition {
    std::string path;
    std::string caption;
};

// Called with each picture taken, prepared as make prepares it (with its
// pixels), for its thumbnail.
using Prepared = std::function<void(Slide& slide, const authoring::PreparedPicture& picture)>;

// The pictures `additions` stand for, a folder standing for its pictures as
// in make, each read and checked by `rules` as make does and given to
// `each` in order; one make would refuse is left out. At most `room` are
// given, the rest named as left out. Touches no model: it runs on a thread
// of its own while the window goes on, which the watch of that thread
// (Collecting) hears of and may stop; the messages, through that watch,
// say what was refused or passed over, as make says it, and the list
// returned why (NoteRefusals).
authoring::RefusedList PreparePictures(const std::vector<Addition>& additions,
                                       const authoring::PictureRules& rules, size_t room,
                                       const Prepared& each);

class Model {
public:
    using Added = Prepared;

    // Adds files and folders at the end, on this thread (PreparePictures).
    // A list full at slideshow::MAX_PICTURES takes no more.
    Messages Add(const std::vector<std::string>& paths, const Added& added = Added());
    // A picture prepared by PreparePictures put at the end; false when the
    // list is full.
    bool Append(const Slide& slide);
    // The rules pictures are prepared by, with their pixels, and the room
    // left in the list.
    authoring::PictureRules Rules() const;
    size_t Room() const;
    // Each false, changing nothing, where there is no such move.
    bool Remove(size_t index);
    bool MoveUp(size_t index);
    bool MoveDown(size_t index);
    // "" and the caption set, or make's refusal and nothing changed.
    std::string SetCaption(size_t index, const std::string& caption);

    const std::vector<Slide>& slides() const { return slides_; }
    const Settings& settings() const { return settings_; }
    Settings& settings() { return settings_; }

    // What a build of `output` or a preview is given: make's request for
    // the list and these settings, with the stub and the saver given (the
    // tool's embedded ones).
    authoring::MakeRequest Request(const std::string& output) const;
    // Why a build cannot start ("" when it can): no pictures, or the title.
    std::string BuildProblem() const;
    // Why make would refuse `output` as the installer's name (reading/windows_names.h:
    // the installed names the target Windows cannot make), "" when it would not.
    std::string OutputProblem(const std::string& output) const;

    // The slideshow file (authoring/slideshow_file.h): "" until it is saved or
    // opened.
    const std::string& show_path() const { return show_path_; }
    // Whether the list or the settings differ from the file as it was
    // last saved or opened (or from an empty slideshow).
    bool Unsaved() const;
    // An empty list and make's defaults, with no file.
    void New();
    // Writes the file at `path`, which becomes the slideshow's. The
    // messages say why it was not.
    Messages Save(const std::string& path);
    // Reads the file at `path`: its settings taken, the list emptied and
    // what is to be added in `additions` (Add or PreparePictures, then
    // Append); the file is the slideshow's and, once they are all added,
    // saved. The messages say why it could not be read, nothing changed.
    Messages Open(const std::string& path, std::vector<Addition>* additions);

    // The stub and the saver builds put in (none on the host).
    const uint8_t* stub = nullptr;
    size_t stub_size = 0;
    const uint8_t* saver = nullptr;
    size_t saver_size = 0;

private:
    std::string ShowText() const;

    std::vector<Slide> slides_;
    Settings settings_;
    std::string show_path_;
    std::string saved_;  // the file's text when last saved or opened
};

// Runs `work` with its messages collected, as make would print them, in
// `messages`, and gives its status; `watch`, when given, hears of the
// progress and is asked whether to go on.
authoring::Status Collecting(const std::function<authoring::Status()>& work, Messages* messages,
                             const std::function<void(const std::string&, uint64_t, uint64_t)>&
                                 progress = nullptr,
                             const std::function<bool()>& cancelled = nullptr);

}  // namespace maker
