/*
 * Holds the state behind the maker's window, with no window calls of its own, and turns it into
 * requests for make. The list and settings live in Model. Request copies them into one
 * MakeRequest, and the checks, the slideshow file's text and the picture rules are all derived
 * from that copy. Messages from make's code reach the caller through Collecting, which installs a
 * watch around a piece of work; NoteRefusals then pairs them with the refusals returned
 * separately. Unsaved compares the text the slideshow would have now with the text kept at the
 * last New, Save or Open, so those three must update that text whenever they change the path.
 */
#include "maker/model.h"

#include "authoring/make_pictures.h"
#include "authoring/pack.h"
#include "system/messages.h"
#include "authoring/slideshow_file.h"
#include "system/text.h"
#include "saver/settings.h"

#include <cstdio>
#include <memory>

namespace maker {
namespace {

// The watch that keeps make's messages for the window, and follows every
// piece of its work for the bar.
class CollectingWatch : public sys::WorkWatch {
public:
    // Must be set before the watch is installed: Message writes through it without a test. The two
    // functions below may stay empty.
    Messages* messages = nullptr;
    std::function<void(const std::string&, uint64_t, uint64_t)> progress;
    std::function<bool()> cancelled;

    void Message(sys::MessageKind kind, const std::string& file, int64_t,
                 const std::string& text) override {
        // Details are dropped here, so they reach neither the window nor the matching in
        // NoteRefusals.
        if (kind == sys::MessageKind::Detail) return;
        maker::Message said(file.empty() ? text : sys::EscapeControls(file) + ": " + text);
        // Kept unescaped, unlike the copy in the text, because NoteRefusals compares it with the
        // refusal's path byte for byte.
        said.file = file;
        messages->push_back(said);
    }
    void Progressed(const std::string& action, uint64_t done, uint64_t total) override {
        if (progress) progress(action, done, total);
    }
    // With no function given the answer is false, so the work runs to its end.
    bool Cancelled() override { return cancelled && cancelled(); }
    bool Follow(const sys::Progress&) override { return true; }
    // Work that is followed piece by piece ends in the same callback as work that reports its own
    // counts, so the bar has one source.
    void Moved(const sys::Progress& work) override {
        Progressed(work.action(), work.done(), work.total());
    }
};

// The window's words for why make refused a file; null for the refusals
// whose own words say it best.
const char* WindowWords(authoring::PictureRefusal refusal) {
    using authoring::PictureRefusal;
    switch (refusal) {
    case PictureRefusal::Damaged: return "This picture is damaged and cannot be shown.";
    case PictureRefusal::TooMuchMemory:
        return "This picture is too large: preparing it would take more memory than a slide "
               "may have.";
    case PictureRefusal::TooManyScans:
        return "This picture is made of more scans than a slide may have.";
    case PictureRefusal::Tiff:
        return "This is a TIFF picture, which the slideshow cannot show: save it as JPEG or PNG "
               "first.";
    case PictureRefusal::WebP:
        return "This is a WebP picture, which the slideshow cannot show: save it as JPEG or PNG "
               "first.";
    case PictureRefusal::NotAPicture:
        return "This file is not a picture the slideshow can show (JPEG, GIF, BMP, PNG, PSD, "
               "TGA, PNM or PIC).";
    case PictureRefusal::PassedOver: return "This file is not a picture; it was passed over.";
    case PictureRefusal::NoPictures: return "This folder holds no pictures.";
    case PictureRefusal::Missing: return "This file is not there any more.";
    case PictureRefusal::BrokenLink: return "This shortcut leads to nothing.";
    case PictureRefusal::TooMany: return "Left out: a slideshow holds at most 1000 pictures.";
    // Covers None as well, so a message without a refusal falls back to its own text in
    // InWindowWords.
    default: return nullptr;
    }
}

// The data file's own reading of a setting: the value it stands for in a
// copy of `settings`, or false when the reader refuses it.
bool Applied(const std::string& key, const std::string& value, slideshow::Settings* settings) {
    // The value lands in the data file's own settings type; LoadSettings copies the field out only
    // after LINE_OK.
    return slideshow::ApplySetting(settings, key.c_str(), value.c_str()) == slideshow::LINE_OK;
}

}  // namespace

void NoteRefusals(const authoring::RefusedList& refused, Messages* messages) {
    // Passing over messages that already have a refusal lets one path appear twice: with two
    // refusals and two messages for a.jpg, the first refusal goes to the first message and the
    // second to the second. A refusal whose path no message names is dropped.
    for (const authoring::Refused& r : refused)
        for (Message& message : *messages)
            if (message.file == r.path && message.refusal == authoring::PictureRefusal::None) {
                message.refusal = r.why;
                break;
            }
}

std::string InWindowWords(const Message& message) {
    const char* words = WindowWords(message.refusal);
    if (words) {
        std::string file = sys::EscapeControls(message.file);
        // Either separator counts. A Missing refusal for C:/pics/a.jpg reads "a.jpg: This file is
        // not there any more."
        size_t slash = file.find_last_of("\\/");
        return (slash == std::string::npos ? file : file.substr(slash + 1)) + ": " + words;
    }
    std::string sentence = message.text;
    // Changes a plain ASCII letter and nothing else, so a text that starts with a UTF-8 sequence
    // is left whole. "the title is required" becomes "The title is required."; an empty text stays
    // empty.
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = char(sentence[0] - 'a' + 'A');
    if (!sentence.empty() && sentence.back() != '.') sentence += '.';
    return sentence;
}

std::string ColourText(uint32_t colour) {
    // Six digits and the closing zero need seven bytes. The mask below keeps the number to six
    // digits: 0xFF gives "0000FF", and bits above the low 24 are cut off.
    char text[8];
    std::snprintf(text, sizeof text, "%06X", unsigned(colour & 0xFFFFFF));
    return text;
}

// The defaults are read from a fresh MakeRequest, so a changed default in make is taken up here
// without an edit. The plain fields have no initialisers in the struct; a new one needs a line
// here or it starts indeterminate. Title, output, folder and show start as empty strings.
Settings::Settings() {
    authoring::MakeRequest make;
    seconds = make.seconds;
    shuffle = make.shuffle;
    fit = make.fit;
    fade = make.fade;
    motion = make.motion;
    monitors = make.monitors;
    clock = make.clock;
    captions_from_name = make.captions_from_name;
    captions_from_date = make.captions_from_date;
    background = make.background;
    icon = make.icon;
    music = make.music;
    code_page = make.place.page;
}

authoring::Status Collecting(const std::function<authoring::Status()>& work, Messages* messages,
                             const std::function<void(const std::string&, uint64_t, uint64_t)>&
                                 progress,
                             const std::function<bool()>& cancelled) {
    // Lives on this stack frame, so it has to be taken out again below before the function
    // returns; otherwise later work would report to a dead object. Messages are added to the
    // caller's list, which is not emptied first.
    CollectingWatch watch;
    watch.messages = messages;
    watch.progress = progress;
    watch.cancelled = cancelled;
    sys::SetWorkWatch(&watch);
    authoring::Status status = work();
    sys::SetWorkWatch(nullptr);
    return status;
}

void LoadSettings(Store& store, Settings* settings) {
    std::string value;
    // The title and the paths are taken as stored, with no check at this point. The title is
    // judged later by CountTitle.
    if (store.Read("title", &value)) settings->title = value;
    if (store.Read("icon", &value)) settings->icon = value;
    if (store.Read("music", &value)) settings->music = value;
    if (store.Read("output", &value)) settings->output = value;
    if (store.Read("folder", &value)) settings->folder = value;
    if (store.Read("show", &value)) settings->show = value;
    if (store.Read("codepage", &value)) {
        // Filled in by the parser when it refuses the name, then ignored: an unknown code page
        // quietly keeps the one already set.
        std::string why;
        sys::CodePage page;
        if (sys::ParseCodePage(value, &page, &why)) settings->code_page = page;
    }
    // A scratch copy, started from the data file's defaults. Each value is tried on it, and a
    // field moves to `settings` only if its own value was accepted, so one bad value does not
    // disturb the others.
    auto data = std::make_unique<slideshow::Settings>();
    slideshow::DefaultSettings(data.get());
    if (store.Read("seconds", &value) && Applied("seconds", value, data.get()))
        settings->seconds = uint32_t(data->seconds);
    // Stored as an order but held as a flag: an accepted order other than shuffled turns shuffle
    // off.
    if (store.Read("order", &value) && Applied("order", value, data.get()))
        settings->shuffle = data->order == slideshow::ORDER_SHUFFLED;
    // make offers fit and fill only; the centre is the saver's own choice.
    if (store.Read("fit", &value) && Applied("fit", value, data.get()) &&
        data->fit != slideshow::FIT_CENTRE)
        settings->fit = data->fit;
    if (store.Read("transition", &value) && Applied("transition", value, data.get()))
        settings->fade = data->transition == slideshow::TRANSITION_FADE;
    if (store.Read("motion", &value) && Applied("motion", value, data.get()))
        settings->motion = data->motion;
    if (store.Read("monitors", &value) && Applied("monitors", value, data.get()))
        settings->monitors = data->monitors;
    if (store.Read("clock", &value) && Applied("clock", value, data.get()))
        settings->clock = data->clock;
    if (store.Read("captions-from", &value)) {
        // Both flags are set together, so they cannot both end up true. Text other than "name" or
        // "date", including the empty text SaveSettings writes for neither, clears both.
        settings->captions_from_name = value == "name";
        settings->captions_from_date = value == "date";
    }
    uint32_t colour;
    if (store.Read("background", &value) && slideshow::ParseColour(value.c_str(), &colour))
        settings->background = colour;
}

bool SaveSettings(const Settings& settings, Store& store) {
    // These names must match the ones LoadSettings reads, and the texts must be ones its checks
    // accept; a new setting needs an entry in both. If both caption flags are set, the name wins
    // and the date is not stored.
    const std::pair<const char*, std::string> values[] = {
        {"title", settings.title},
        {"seconds", std::to_string(settings.seconds)},
        {"order", slideshow::OrderName(settings.shuffle ? slideshow::ORDER_SHUFFLED
                                                        : slideshow::ORDER_SEQUENTIAL)},
        {"fit", slideshow::FitName(settings.fit)},
        {"transition", slideshow::TransitionName(settings.fade ? slideshow::TRANSITION_FADE
                                                               : slideshow::TRANSITION_CUT)},
        {"motion", slideshow::MotionName(settings.motion)},
        {"monitors", slideshow::MonitorsName(settings.monitors)},
        {"clock", slideshow::ClockName(settings.clock)},
        {"captions-from", settings.captions_from_name   ? "name"
                          : settings.captions_from_date ? "date"
                                                        : ""},
        {"background", ColourText(settings.background)},
        {"icon", settings.icon},
        {"music", settings.music},
        {"codepage", sys::CodePageName(settings.code_page)},
        {"output", settings.output},
        {"folder", settings.folder},
        {"show", settings.show},
    };
    bool saved = true;
    // Write stands before `saved` on purpose: with the operands the other way round, the first
    // failure would short-circuit the rest and leave later values unwritten.
    for (const auto& value : values) saved = store.Write(value.first, value.second) && saved;
    return saved;
}

TitleCount CountTitle(const Settings& settings) {
    authoring::InstallerRequest request;
    request.title = settings.title;
    request.place.page = settings.code_page;
    TitleCount count;
    std::string bytes;
    std::vector<uint32_t> missing;
    // One conversion gives both the byte count and the characters the page lacks. Only the first
    // of those is shown to the author.
    sys::Utf8ToPackageText(settings.title, settings.code_page, &bytes, &missing);
    count.bytes = bytes.size();
    if (!missing.empty()) sys::AppendUtf8(missing[0], &count.missing);
    // Given the same `bytes` string to write to, which is why the count was taken from it above.
    count.problem = authoring::TitleProblem(request, &bytes);
    // An empty title gets its own words here, but only if make's check had nothing to say, so
    // make's reason comes first.
    if (count.problem.empty() && settings.title.empty()) count.problem = "the title is required";
    return count;
}

authoring::RefusedList PreparePictures(const std::vector<Addition>& additions,
                                       const authoring::PictureRules& rules, size_t room,
                                       const Prepared& each) {
    // The folders looked into first, so that the progress has its total.
    authoring::RefusedList refused;
    // First pass: folders are opened out into one flat list, each picture taking the caption of
    // the addition it came from. The second pass does the slow reading.
    std::vector<Slide> slides;
    for (const Addition& addition : additions) {
        std::vector<std::string> pictures;
        // An addition that fails is skipped and the others go on; its reason is left in `refused`.
        if (authoring::GatherPictures({addition.path}, &pictures, &refused)) continue;
        for (const std::string& picture : pictures)
            slides.push_back(Slide{picture, addition.caption, -1});
    }
    for (size_t i = 0; i < slides.size(); ++i) {
        // Counts pictures finished before this one: three pictures report 0, 1 and 2 of 3, and the
        // call after the loop reports 3 of 3. A run that is stopped or finds no room returns
        // before that last report.
        sys::ReportWork("preparing", i, slides.size());
        // Asked between pictures, so one being read is finished first. Those already given to
        // `each` stay with the caller.
        if (sys::WorkCancelled()) return refused;
        // Tested only when another picture is waiting, so a list that fits exactly gives no
        // message. With room for 2 and 5 good pictures, two are given, the third is named as left
        // out, and the run ends there.
        if (room == 0) {
            authoring::Fail(slides[i].path, "left out: the slideshow shows at most " +
                                                std::to_string(slideshow::MAX_PICTURES) +
                                                " pictures");
            // Uses the same path as the failure just reported, so that NoteRefusals can find its
            // message.
            refused.push_back({slides[i].path, authoring::PictureRefusal::TooMany});
            return refused;
        }
        authoring::PreparedPicture prepared;
        authoring::PictureRefusal why;
        if (authoring::PreparePictureFile(slides[i].path, rules, &prepared, &why)) {
            refused.push_back({slides[i].path, why});
            continue;
        }
        // Lowered only for a picture that was accepted: refused ones use up no room.
        --room;
        each(slides[i], prepared);
    }
    sys::ReportWork("preparing", slides.size(), slides.size());
    return refused;
}

// Worked out from the settings as they are at the call, so ask again after a setting changes.
authoring::PictureRules Model::Rules() const { return authoring::RulesOf(Request(std::string()), true); }

// The subtraction is unsigned and would wrap if the list were over the limit. Append is the one
// place that lengthens the list, and it stops at the limit.
size_t Model::Room() const { return size_t(slideshow::MAX_PICTURES) - slides_.size(); }

bool Model::Append(const Slide& slide) {
    if (slides_.size() >= size_t(slideshow::MAX_PICTURES)) return false;
    slides_.push_back(slide);
    return true;
}

Messages Model::Add(const std::vector<std::string>& paths, const Added& added) {
    std::vector<Addition> additions;
    for (const std::string& path : paths) additions.push_back(Addition{path, std::string()});
    Messages messages;
    authoring::RefusedList refused;
    Collecting(
        [&] {
            refused = PreparePictures(additions, Rules(), Room(),
                                      [&](Slide& slide, const authoring::PreparedPicture& picture) {
                                          // The slide is stored first, and the callback then gets
                                          // the stored one, so a thumbnail index it sets stays in
                                          // the list. That reference holds only until the list
                                          // next changes.
                                          Append(slide);
                                          if (added) added(slides_.back(), picture);
                                      });
            // Refused pictures do not make the work fail; they are told through the messages.
            return authoring::OK;
        },
        &messages);
    // Has to wait until Collecting returns, when both the messages and the refusals are complete.
    NoteRefusals(refused, &messages);
    return messages;
}

std::string Model::ShowText() const {
    // The text depends on show_path_ too, so Save and New set the path before they keep the result
    // as saved_.
    return authoring::SlideshowText(Request(std::string()), show_path_);
}

// A new slideshow with no pictures has nothing to lose.
bool Model::Unsaved() const {
    // Without a file, changed settings alone do not count. With one, a difference in either the
    // settings or the list shows up in the text.
    return show_path_.empty() ? !slides_.empty() : ShowText() != saved_;
}

void Model::New() {
    // The last folder and output belong to the author's habits rather than to one show, so they
    // are carried over the reset.
    Settings kept = settings_;
    slides_.clear();
    settings_ = Settings();
    settings_.folder = kept.folder;
    settings_.output = kept.output;
    show_path_.clear();
    saved_ = ShowText();
}

Messages Model::Save(const std::string& path) {
    Messages messages;
    authoring::MakeRequest request = Request(std::string());
    // A status other than OK returns before the path and saved_ change, so after a failed save the
    // changes still count as unsaved.
    if (Collecting([&] { return authoring::WriteSlideshowFile(path, request); }, &messages))
        return messages;
    show_path_ = path;
    saved_ = ShowText();
    return messages;
}

Messages Model::Open(const std::string& path, std::vector<Addition>* additions) {
    Messages messages;
    // The file is read into a request of its own, so a failure leaves the model and `additions`
    // untouched. Folder, output and show are not taken from it and keep their values.
    authoring::MakeRequest request = Request(std::string());
    if (Collecting([&] { return authoring::ReadSlideshowFile(path, &request); }, &messages))
        return messages;
    const authoring::MakeRequest& o = request;
    settings_.title = o.title;
    settings_.seconds = o.seconds;
    settings_.shuffle = o.shuffle;
    // The maker offers fit and fill; a file's centre is make's.
    settings_.fit = o.fit == slideshow::FIT_FILL ? slideshow::FIT_FILL : slideshow::FIT_FIT;
    settings_.fade = o.fade;
    settings_.motion = o.motion;
    settings_.monitors = o.monitors;
    settings_.clock = o.clock;
    settings_.captions_from_name = o.captions_from_name;
    settings_.captions_from_date = o.captions_from_date;
    settings_.background = o.background;
    settings_.icon = o.icon;
    settings_.music = o.music;
    settings_.code_page = o.place.page;
    slides_.clear();
    additions->clear();
    // The two lists run in step: caption i belongs to picture i.
    for (size_t i = 0; i < request.pictures.size(); ++i)
        additions->push_back(Addition{request.pictures[i], request.captions[i]});
    show_path_ = path;
    // Taken from the request as read, because slides_ is still empty here and ShowText would leave
    // out the pictures. Unsaved therefore stays true until the additions have been appended, and
    // remains so if one of them is refused: a file of three pictures with one missing differs from
    // the two that were added.
    saved_ = authoring::SlideshowText(request, path);
    return messages;
}

bool Model::Remove(size_t index) {
    if (index >= slides_.size()) return false;
    slides_.erase(slides_.begin() + long(index));
    return true;
}

bool Model::MoveUp(size_t index) {
    if (index == 0 || index >= slides_.size()) return false;
    std::swap(slides_[index - 1], slides_[index]);
    return true;
}

// Moving a picture down is moving the next one up: in A, B, C, MoveDown(0) calls MoveUp(1) and
// gives B, A, C. The last picture fails the first test.
bool Model::MoveDown(size_t index) { return index + 1 < slides_.size() && MoveUp(index + 1); }

std::string Model::SetCaption(size_t index, const std::string& caption) {
    if (index >= slides_.size()) return "no such picture";
    // Checked before it is stored, so a refused caption leaves the old one in place.
    std::string problem = authoring::CaptionProblem(Request(std::string()), caption);
    if (!problem.empty()) return sys::EscapeControls(slides_[index].path) + ": " + problem;
    slides_[index].caption = caption;
    return std::string();
}

// The one way from the model to make. A new setting has to be copied here, and in Open for the way
// back, or builds and the unsaved test will miss it.
authoring::MakeRequest Model::Request(const std::string& output) const {
    authoring::MakeRequest request;
    request.output = output;
    request.title = settings_.title;
    request.seconds = settings_.seconds;
    request.shuffle = settings_.shuffle;
    request.fit = settings_.fit;
    request.fade = settings_.fade;
    request.motion = settings_.motion;
    request.monitors = settings_.monitors;
    request.clock = settings_.clock;
    request.captions_from_name = settings_.captions_from_name;
    request.captions_from_date = settings_.captions_from_date;
    request.background = settings_.background;
    request.icon = settings_.icon;
    request.music = settings_.music;
    request.place.page = settings_.code_page;
    // Pointers are passed, not copies, so the stub and saver bytes must outlive the request.
    request.stub = stub;
    request.stub_size = stub_size;
    request.saver = saver;
    request.saver_size = saver_size;
    for (const Slide& slide : slides_) {
        request.pictures.push_back(slide.path);
        request.captions.push_back(slide.caption);
    }
    return request;
}

std::string Model::BuildProblem() const {
    // An empty list is reported before a bad title, so the author sees one problem at a time.
    if (slides_.empty()) return "add pictures first";
    return CountTitle(settings_).problem;
}

std::string Model::OutputProblem(const std::string& output) const {
    return reading::CheckInstallerName(output, authoring::SlideshowPlace(Request(output))).why;
}

}  // namespace maker
