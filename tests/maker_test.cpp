// The maker's model, as its window drives it: list operations, the
// settings kept between runs through a fake store, the title counted in
// the code page as it is typed, pictures and captions refused with make's
// own reasons, and what a build is given, built and cancelled.
#include "cli/console.h"
#include "authoring/make.h"
#include "authoring/picture.h"
#include "authoring/slideshow_file.h"
#include "maker/model.h"
#include "file_bytes.h"
#include "icon_file.h"
#include "pe_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every pixel is the same three bytes, so row order cannot matter: Solid(4, 2, 0, 255, 0) holds 4
// * 2 * 3 = 24 bytes of rgb.
authoring::Image Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    authoring::Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
    return image;
}

// The stream is a temporary that closes at the end of the statement, so the whole file is on disk
// when this returns and a model or make can open it at once.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string. Tests that compare two built files
// therefore check first that one of them is not empty, since two missing files would compare
// equal.
std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Settings kept in a map, so a test needs no real store. The map is public so that a test can also
// plant values that SaveSettings would not have written.
class FakeStore : public maker::Store {
public:
    std::map<std::string, std::string> values;
    // An absent name returns false and leaves *value untouched, which tells it apart from a name
    // stored with an empty value.
    bool Read(const std::string& name, std::string* value) override {
        auto found = values.find(name);
        if (found == values.end()) return false;
        *value = found->second;
        return true;
    }
    // A later write replaces the earlier value, and names that are not written again stay. A
    // second save into the same store thus works on top of the first.
    bool Write(const std::string& name, const std::string& value) override {
        values[name] = value;
        return true;
    }
};

// Each test gets its own fixture, with a fresh folder of three small pictures and a model that
// already has all it needs to build except the pictures in its list.
class MakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // make's messages, read on standard error as the tool prints them.
        cli::InstallConsole();
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset and falls back to /tmp. mkdtemp overwrites the six X's
        // in place, so the pattern is copied to a writable buffer that is ended with a NUL by
        // hand.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorelta-maker-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        // The three files differ in first letter, colour and format or size. Names() tells them
        // apart by the letter alone, so a picture added to this set needs a first letter of its
        // own.
        WriteBytes(dir_ / "a.bmp", authoring::EncodeBmp(Solid(4, 4, 255, 0, 0)));
        WriteBytes(dir_ / "b.png", authoring::EncodePng(Solid(4, 2, 0, 255, 0)));
        WriteBytes(dir_ / "c.bmp", authoring::EncodeBmp(Solid(2, 2, 0, 0, 255)));
        stub_ = testpe::BuildPe().bytes;
        // The model is given a pointer into stub_, so stub_ must not be changed or reassigned
        // while the model may still build.
        model_.stub = reinterpret_cast<const uint8_t*>(stub_.data());
        model_.stub_size = stub_.size();
        model_.saver = SAVER;
        // SAVER is a list of characters and not a string literal, so it has no closing NUL and its
        // size is 7.
        model_.saver_size = sizeof SAVER;
        // A title is required before anything can be built, so without this line the build tests
        // would be refused for the title and not for what they check.
        model_.settings().title = "Photos";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The name may hold slashes, as in "pics/notes.txt", to reach into a subfolder of the test's
    // folder.
    std::string P(const char* name) const { return (dir_ / name).string(); }

    // Expecting an empty list of messages means that all three were taken without complaint. A
    // failed ASSERT here leaves this helper only; the test that called it goes on.
    void AddThree() {
        ASSERT_EQ(model_.Add({P("a.bmp"), P("b.png"), P("c.bmp")}), maker::Messages());
    }

    // The list as one letter for each slide, in list order: a.bmp, b.png, c.bmp read as "abc", so
    // that an expected order can be written as a short string.
    std::string Names() const {
        std::string names;
        for (const maker::Slide& slide : model_.slides())
            names += fs::path(slide.path).filename().string().substr(0, 1);
        return names;
    }

    // make's messages for the same pictures, without "vorelta: ".
    maker::Messages MakeSays(const std::vector<std::string>& inputs) {
        // Starting from the model's own request keeps the settings, stub and saver equal, so the
        // messages can differ only because of the pictures. The captions go because they are
        // matched to the model's pictures by position, not to these inputs.
        authoring::MakeRequest request = model_.Request(P("Make.exe"));
        request.pictures = inputs;
        request.captions.clear();
        ::testing::internal::CaptureStderr();
        // The status is not looked at, since callers want the wording. The request is one they
        // expect to be refused.
        authoring::Make(request);
        std::string err = ::testing::internal::GetCapturedStderr();
        maker::Messages lines;
        // Cuts the captured text at each newline and drops the 9 characters of "vorelta: ". For
        // "vorelta: x: y\n" the newline is at 13, so the piece starts at 9, is 13 - 0 - 9 = 4 long
        // and reads "x: y". Each line must carry the prefix, and a last line without a newline is
        // not kept.
        for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(err.substr(at + 9, end - at - 9));
        return lines;
    }

    static constexpr uint8_t SAVER[] = {'M', 'Z', 's', 'a', 'v', 'e', 'r'};
    fs::path dir_;
    // Declared before model_ so that it is destroyed after it: model_.stub points into this
    // string.
    std::string stub_;
    maker::Model model_;
};

// Storage for the array whose address SetUp takes. From C++17 the declaration in the class already
// defines it and this line is a permitted repeat.
constexpr uint8_t MakerTest::SAVER[];

}  // namespace

namespace maker {
// gtest's words for a message that differs: make's.
void PrintTo(const Message& message, std::ostream* out) { *out << message.text; }
}  // namespace maker

namespace {

// Moves and removals each run on a fresh "abc". Moving index 1 up gives "bac"; moving the first up
// or the last down returns false and changes nothing, and so does index 3, one past the end.
TEST_F(MakerTest, ListOperations) {
    enum Op { REMOVE, UP, DOWN };
    struct Case {
        // Unscoped, so a failure prints it as a number: 0 for REMOVE, 1 for UP, 2 for DOWN.
        Op op;
        size_t index;
        bool done;
        const char* order;
    } cases[] = {
        {UP, 1, true, "bac"},    {UP, 0, false, "abc"},  {DOWN, 1, true, "acb"},
        {DOWN, 2, false, "abc"}, {DOWN, 3, false, "abc"}, {UP, 3, false, "abc"},
        {REMOVE, 0, true, "bc"}, {REMOVE, 2, true, "ab"}, {REMOVE, 3, false, "abc"},
    };
    for (const Case& c : cases) {
        // A new model drops what SetUp gave the old one, title and stub included. That is enough
        // here because nothing is built, and it keeps one case's order from reaching the next.
        model_ = maker::Model();
        AddThree();
        bool done = c.op == REMOVE ? model_.Remove(c.index)
                    : c.op == UP   ? model_.MoveUp(c.index)
                                   : model_.MoveDown(c.index);
        EXPECT_EQ(done, c.done) << c.op << " " << c.index;
        EXPECT_EQ(Names(), c.order) << c.op << " " << c.index;
    }
}

TEST_F(MakerTest, AFolderAddsItsPicturesInMakesOrderAndPassesOverTheRest) {
    // z.bmp is written before y.png, so the expected "yz" shows that the order comes from the
    // names and not from when the files were made.
    fs::create_directory(dir_ / "pics");
    WriteBytes(dir_ / "pics" / "z.bmp", authoring::EncodeBmp(Solid(2, 2, 1, 2, 3)));
    WriteBytes(dir_ / "pics" / "y.png", authoring::EncodePng(Solid(2, 2, 1, 2, 3)));
    WriteBytes(dir_ / "pics" / "notes.txt", {'h', 'i'});
    std::vector<std::string> added;
    maker::Messages messages = model_.Add(
        {P("pics")}, [&](maker::Slide& slide, const authoring::PreparedPicture& picture) {
            // The callback runs once for each picture taken, with the prepared picture at hand;
            // notes.txt never reaches it, which is why the count below is 2 and not 3.
            added.push_back(slide.path);
            EXPECT_EQ(picture.image.width, 2);
        });
    EXPECT_EQ(Names(), "yz");
    EXPECT_EQ(added.size(), 2u);
    // The file passed over still gets one message, with its path, although the pictures beside it
    // were added.
    EXPECT_EQ(messages, maker::Messages{P("pics/notes.txt") + ": is no picture; left out"});
}

TEST_F(MakerTest, RefusesWhatMakeRefusesForTheSameReason) {
    // Opens with the two letters of a BMP and then holds plain text, so it looks like a picture at
    // first and fails when it is read further.
    WriteBytes(dir_ / "text.bmp", {'B', 'M', 'n', 'o', 't'});
    fs::create_directory(dir_ / "empty");
    const char* refused[] = {"missing.jpg", "text.bmp", "empty"};
    for (const char* name : refused) {
        // The same input goes to the model and, through MakeSays, to make itself. Comparing the
        // two keeps the test free of make's exact words, while the count of one shows that neither
        // side is silently empty.
        maker::Messages messages = model_.Add({P(name)});
        EXPECT_EQ(messages.size(), 1u) << name;
        EXPECT_EQ(messages, MakeSays({P(name)})) << name;
    }
    // A refused input must leave no slide behind, not even one without a picture.
    EXPECT_TRUE(model_.slides().empty());
}

// The Save As dialog asks the model: an installer name make refuses, for
// make's reason, and in the code page the author chose.
TEST_F(MakerTest, RefusesTheOutputNamesMakeRefuses) {
    AddThree();
    EXPECT_EQ(model_.OutputProblem("C:\\out\\Holiday.exe"), "");
    // Three different grounds: con is a device name on Windows, the second has a space before its
    // extension, and the third begins with a Greek capital omega, which code page 1252 does not
    // have.
    for (const char* name : {"C:\\out\\con.exe", "C:\\out\\Holiday .exe",
                             "C:\\out\\\xCE\xA9mega.exe"}) {
        std::string problem = model_.OutputProblem(name);
        EXPECT_NE(problem, "") << name;
        maker::Messages messages;
        // The same name goes through a real build request. OutputProblem gives the bare reason and
        // the build's message may say more around it, so the reason is looked for inside the
        // message and not compared whole.
        authoring::MakeRequest request = model_.Request(name);
        EXPECT_EQ(maker::Collecting([&] { return authoring::BuildSlideshow(request); }, &messages),
                  authoring::BAD_REQUEST);
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_NE(messages[0].text.find(problem), std::string::npos) << messages[0].text;
    }
    // Windows-1253 is the Greek code page and holds omega, so the name refused above is now
    // accepted. The answer depends on the current settings and must be asked again when the page
    // changes.
    model_.settings().code_page = sys::CodePage::Windows1253;
    EXPECT_EQ(model_.OutputProblem("C:\\out\\\xCE\xA9mega.exe"), "");
}

TEST_F(MakerTest, CaptionsMakeWouldRefuseAreRefused) {
    AddThree();
    // An empty string means the caption was taken. The text is passed and kept as UTF-8, two bytes
    // for the é, even though it is checked against the code page.
    EXPECT_EQ(model_.SetCaption(1, "Caf\xC3\xA9"), "");
    EXPECT_EQ(model_.slides()[1].caption, "Caf\xC3\xA9");
    std::string refused = model_.SetCaption(1, "\xD0\x96");  // Cyrillic Zhe, not in 1252
    EXPECT_NE(refused.find("b.png: its caption has characters code page 1252 cannot hold"),
              std::string::npos)
        << refused;
    // 128 bytes is too long for a caption although each letter fits the code page.
    EXPECT_NE(model_.SetCaption(0, std::string(128, 'x')), "");
    // A refusal leaves the slide as it was: slide 1 keeps the caption accepted earlier, and slide
    // 0, which never had one, stays empty.
    EXPECT_EQ(model_.slides()[1].caption, "Caf\xC3\xA9");
    EXPECT_EQ(model_.slides()[0].caption, "");
    // An index past the list comes back as a problem, as a bad caption does, so a caller needs no
    // separate check of the index.
    EXPECT_NE(model_.SetCaption(3, "x"), "");
}

// The limit of 32 is on bytes in the chosen code page, not on UTF-8 bytes. Sixteen é take 32 bytes
// in UTF-8 and count as 16; six Cyrillic letters take 12 and count as 6 in Windows-1251.
TEST(MakerTitleTest, CountsTheBytesOfTheCodePage) {
    struct Case {
        const char* title;
        sys::CodePage page;
        // Compared only for titles that are accepted; for the others the value in the table is not
        // checked.
        size_t bytes;
        const char* problem;  // the start of it
        // The first character the code page cannot hold, as UTF-8, or empty when each one fits.
        // For the Cyrillic title in 1252 that is its first letter.
        const char* missing;
    } cases[] = {
        {"Caf\xC3\xA9", sys::CodePage::Windows1252, 4, "", ""},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", sys::CodePage::Windows1251, 6, "", ""},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", sys::CodePage::Windows1252, 0,
         "the title has characters code page 1252 cannot hold", "\xD0\x9F"},
        // 16 letters of two UTF-8 bytes each: 32 bytes in the code page.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         sys::CodePage::Windows1252, 16, "", ""},
        {"abcdefghijklmnopqrstuvwxyz0123456", sys::CodePage::Windows1252, 33,
         "the title is 33 bytes long; it holds at most 32", ""},
        {"", sys::CodePage::Windows1252, 0, "the title is required", ""},
    };
    for (const Case& c : cases) {
        maker::Settings settings;
        settings.title = c.title;
        settings.code_page = c.page;
        maker::TitleCount count = maker::CountTitle(settings);
        // Compares only as much of the problem as the table gives. An empty expectation matches
        // any text here, so accepted titles are checked again below for having no problem at all.
        EXPECT_EQ(count.problem.substr(0, std::string(c.problem).size()), c.problem) << c.title;
        EXPECT_EQ(count.missing, c.missing) << c.title;
        if (!*c.problem) {
            EXPECT_EQ(count.bytes, c.bytes) << c.title;
            EXPECT_EQ(count.problem, "") << c.title;
        }
    }
}

// The settings make has options for, as the maker's and as make's.
sys::CodePage PageOf(const maker::Settings& settings) { return settings.code_page; }
// The two types keep the code page in different places, so this pair of overloads lets the
// template below read it from either.
sys::CodePage PageOf(const authoring::MakeRequest& request) { return request.place.page; }

// Works on any two types that name these members alike, and is used for settings against a
// request, settings against settings, and request against request. Title, icon, music and pictures
// are not compared, so callers check those they care about.
template <typename A, typename B>
void ExpectTheSameShow(const A& a, const B& b) {
    EXPECT_EQ(a.seconds, b.seconds);
    EXPECT_EQ(a.shuffle, b.shuffle);
    EXPECT_EQ(a.fit, b.fit);
    EXPECT_EQ(a.fade, b.fade);
    EXPECT_EQ(a.motion, b.motion);
    EXPECT_EQ(a.monitors, b.monitors);
    EXPECT_EQ(a.clock, b.clock);
    EXPECT_EQ(a.captions_from_name, b.captions_from_name);
    EXPECT_EQ(a.captions_from_date, b.captions_from_date);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(PageOf(a), PageOf(b));
}

TEST(MakerSettingsTest, DefaultsAreMakesAndTheStoreGivesThemBack) {
    maker::Settings defaults;
    // Ties the window's defaults to make's: changing a default on one side alone fails here.
    ExpectTheSameShow(defaults, authoring::MakeRequest());

    maker::Settings chosen;
    chosen.title = "Z\xC3\xBCrich";
    chosen.seconds = 42;
    chosen.shuffle = true;
    chosen.fit = slideshow::FIT_FILL;
    chosen.fade = true;
    chosen.motion = slideshow::MOTION_PAN_ZOOM;
    chosen.monitors = slideshow::MONITORS_SPAN;
    chosen.clock = slideshow::CLOCK_DATE;
    chosen.captions_from_name = true;
    chosen.background = 0x12AB34;
    chosen.icon = "C:\\Icons\\sea.ico";
    chosen.music = "C:\\Music\\waves.mid";
    chosen.code_page = sys::CodePage::Windows1251;
    chosen.output = "C:\\Out\\Holiday.exe";
    chosen.folder = "C:\\Photos";
    FakeStore store;
    ASSERT_TRUE(maker::SaveSettings(chosen, store));
    // Starts from defaults, so the values chosen above can only have come through the store.
    maker::Settings read;
    maker::LoadSettings(store, &read);
    EXPECT_EQ(read.title, chosen.title);
    EXPECT_EQ(read.seconds, 42u);
    EXPECT_TRUE(read.shuffle);
    EXPECT_EQ(read.fit, slideshow::FIT_FILL);
    EXPECT_TRUE(read.fade);
    EXPECT_EQ(read.motion, slideshow::MOTION_PAN_ZOOM);
    EXPECT_EQ(read.monitors, slideshow::MONITORS_SPAN);
    EXPECT_EQ(read.clock, slideshow::CLOCK_DATE);
    EXPECT_TRUE(read.captions_from_name);
    EXPECT_EQ(read.background, 0x12AB34u);
    EXPECT_EQ(read.icon, chosen.icon);
    EXPECT_EQ(read.music, chosen.music);
    EXPECT_EQ(read.code_page, sys::CodePage::Windows1251);
    EXPECT_EQ(read.output, chosen.output);
    EXPECT_EQ(read.folder, chosen.folder);

    // What make or the data file would not take leaves the default.
    FakeStore damaged;
    // Each value is one its setting cannot take: 0 seconds, five hex digits where a colour needs
    // six, or a word that is not among the choices. LoadSettings has to pass over each by itself,
    // without giving up on the rest.
    damaged.values = {{"seconds", "0"},      {"order", "backwards"}, {"fit", "centre"},
                      {"transition", "wipe"}, {"background", "12345"}, {"codepage", "65001"},
                      {"motion", "zoom"},     {"monitors", "all"},     {"clock", "sundial"},
                      {"captions-from", "exif"}};
    maker::Settings kept;
    maker::LoadSettings(damaged, &kept);
    ExpectTheSameShow(kept, defaults);

    // Names or dates, one at a time.
    chosen.captions_from_name = false;
    // Reuses both the store and read, which still say name from the first round. The load must
    // therefore clear captions_from_name as well as set the other, or both would be on.
    chosen.captions_from_date = true;
    ASSERT_TRUE(maker::SaveSettings(chosen, store));
    maker::LoadSettings(store, &read);
    EXPECT_FALSE(read.captions_from_name);
    EXPECT_TRUE(read.captions_from_date);
}

TEST_F(MakerTest, ABuildIsGivenTheListAndTheSettings) {
    AddThree();
    // Brings c.bmp above b.png, so the list is a, c, b and the request below must follow the list
    // and not the order of adding.
    model_.MoveUp(2);
    model_.SetCaption(0, "Red");
    maker::Settings& settings = model_.settings();
    settings.seconds = 9;
    settings.fade = true;
    settings.fit = slideshow::FIT_FILL;
    settings.motion = slideshow::MOTION_PAN_ZOOM;
    settings.clock = slideshow::CLOCK_TIME;
    settings.captions_from_name = true;
    testpe::WriteBytes(P("sea.ico"), testpe::IconFile({{16, 32, false}, {32, 32, false}}));
    settings.icon = P("sea.ico");
    // The shortest standard MIDI file: its header and an empty track.
    WriteBytes(P("waves.mid"), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0});
    settings.music = P("waves.mid");
    EXPECT_EQ(model_.BuildProblem(), "");
    authoring::MakeRequest request = model_.Request(P("Holiday.exe"));
    EXPECT_EQ(request.pictures, (std::vector<std::string>{P("a.bmp"), P("c.bmp"), P("b.png")}));
    // One entry for each picture in the same order, empty where there is no caption, so that the
    // two lists can be matched by position.
    EXPECT_EQ(request.captions, (std::vector<std::string>{"Red", "", ""}));
    EXPECT_EQ(request.output, P("Holiday.exe"));
    EXPECT_EQ(request.title, "Photos");
    EXPECT_EQ(request.seconds, 9u);
    EXPECT_TRUE(request.fade);
    EXPECT_EQ(request.fit, slideshow::FIT_FILL);
    EXPECT_EQ(request.motion, slideshow::MOTION_PAN_ZOOM);
    EXPECT_EQ(request.clock, slideshow::CLOCK_TIME);
    EXPECT_TRUE(request.captions_from_name);
    EXPECT_EQ(request.icon, P("sea.ico"));
    EXPECT_EQ(request.music, P("waves.mid"));

    // Built, it is the installer make would make of the same.
    maker::Messages messages;
    // Collecting runs the build, gathers its messages into the list and passes the status through.
    ASSERT_EQ(maker::Collecting([&] { return authoring::BuildSlideshow(request); }, &messages),
              authoring::OK);
    // The same show given make's way: the caption comes from a file with name, tab and text on a
    // line, in place of the list. The output name differs too, so equal bytes also show that it
    // does not get into the installer.
    authoring::MakeRequest make = request;
    make.output = P("Make.exe");
    make.captions.clear();
    // The temporary stream closes at the end of this statement, so the text is complete before
    // Make opens the file.
    std::ofstream(P("captions.txt")) << "a.bmp\tRed\n";
    make.captions_file = P("captions.txt");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(authoring::Make(make), authoring::OK);
    ::testing::internal::GetCapturedStderr();
    std::string built_bytes = Bytes(P("Holiday.exe"));
    EXPECT_FALSE(built_bytes.empty());
    EXPECT_EQ(built_bytes, Bytes(P("Make.exe")));
}

// The pictures are prepared on threads, yet the window hears everything
// through its watch, none of it on standard error: the preparing counted
// in pictures, then the packing, and a picture gone since it was added
// named with the count.
TEST_F(MakerTest, TheWatchHearsThePicturesPreparedOnThreads) {
    AddThree();
    authoring::MakeRequest request = model_.Request(P("Holiday.exe"));
    request.jobs = 3;
    std::vector<std::string> heard;
    auto progress = [&](const std::string& action, uint64_t done, uint64_t total) {
        std::string line = action + " " + std::to_string(done) + "/" + std::to_string(total);
        // Drops a report equal to the one before, so the expected list does not depend on how
        // often a count is repeated. heard has no lock, so calls to progress must not overlap even
        // with three jobs.
        if (heard.empty() || heard.back() != line) heard.push_back(line);
    };
    maker::Messages messages;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(maker::Collecting([&] { return authoring::BuildSlideshow(request); }, &messages,
                                progress),
              authoring::OK);
    // The request holds paths, not picture data, so the second build opens the files again and
    // finds this one gone.
    fs::remove(P("b.png"));
    maker::Messages failed;
    // No progress is passed this time, so heard still holds the first build's reports alone.
    EXPECT_EQ(maker::Collecting([&] { return authoring::BuildSlideshow(request); }, &failed),
              authoring::BAD_INPUT);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Must stop the test if it fails, because the lines below take the first four entries and then
    // heard[4].
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 4),
              (std::vector<std::string>{"preparing 0/3", "preparing 1/3", "preparing 2/3",
                                        "preparing 3/3"}));
    // rfind from position 0 can match only at the start, so this asks whether the fifth report
    // begins with "packing ".
    EXPECT_EQ(heard[4].rfind("packing ", 0), 0u) << heard[4];
    // The picture's own message comes first and the tally last, even though the pictures are
    // prepared on several threads.
    EXPECT_EQ(failed, (maker::Messages{P("b.png") + ": cannot open: no such file or folder",
                                       "1 of 3 pictures cannot be used"}));
}

TEST_F(MakerTest, NothingToBuildAndACancelledBuildLeaveNoFile) {
    EXPECT_EQ(model_.BuildProblem(), "add pictures first");
    AddThree();
    // Cancels once more than 0 reports have come, then once more than 4 have. Three pictures give
    // four different preparing counts, 0/3 to 3/3, so if none is repeated the fifth report is the
    // first of the packing.
    for (int cancel_at = 0; cancel_at < 2; ++cancel_at) {
        maker::Messages messages;
        int calls = 0;
        authoring::Status status = maker::Collecting(
            [&] { return authoring::BuildSlideshow(model_.Request(P("Gone.exe"))); }, &messages,
            [&](const std::string&, uint64_t, uint64_t) { ++calls; },
            [&] { return calls > cancel_at * 4; });
        EXPECT_NE(status, authoring::OK);
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().text.find("cancelled"), std::string::npos)
            << messages.back().text;
        // The folder must hold just the three pictures: neither Gone.exe nor any part-written file
        // beside it. The names are sorted because a directory is listed in no promised order.
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(dir_))
            left.push_back(item.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"a.bmp", "b.png", "c.bmp"})) << cancel_at;
    }
}

// What the add's thread runs: the pictures counted as they are prepared,
// each given with its caption, and a cancel stopping it after the picture
// in hand; the room left in the list bounds what is given.
TEST_F(MakerTest, PicturesArePreparedOffTheModelCountedAndStoppedOnCancel) {
    // One file with a caption, then the whole folder, which holds the same three pictures. That
    // makes 1 + 3 = 4 to prepare: a.bmp comes twice and is not dropped as a duplicate.
    std::vector<maker::Addition> additions = {{P("a.bmp"), "Red"}, {dir_.string(), ""}};
    struct Case {
        int cancel_after;  // pictures given before the cancel; -1 for none
        size_t room;
        size_t given;
    } cases[] = {{-1, 100, 4}, {1, 100, 1}, {-1, 2, 2}};
    for (const Case& c : cases) {
        std::vector<std::string> given, counted;
        maker::Messages messages;
        maker::Collecting(
            [&] {
                maker::PreparePictures(additions, model_.Rules(), c.room,
                                       [&](maker::Slide& slide, const authoring::PreparedPicture& p) {
                                           EXPECT_GT(p.image.width, 0);
                                           given.push_back(slide.caption);
                                       });
                return authoring::OK;
            },
            &messages,
            [&](const std::string& action, uint64_t done, uint64_t total) {
                counted.push_back(action + " " + std::to_string(done) + "/" +
                                  std::to_string(total));
            },
            [&] { return c.cancel_after >= 0 && given.size() >= size_t(c.cancel_after); });
        EXPECT_EQ(given.size(), c.given) << c.cancel_after << " " << c.room;
        // The file named directly comes first and brings its own caption along.
        if (!given.empty()) {
            EXPECT_EQ(given[0], "Red");
        }
        ASSERT_FALSE(counted.empty());
        // The total is known before the first picture is prepared, and it counts all 4 even when
        // there is room for only 2.
        EXPECT_EQ(counted[0], "preparing 0/4");
        // The count is sure to reach the total only when neither a cancel nor the room ends the
        // work early, which is the first case.
        if (c.cancel_after < 0 && c.room > 4) {
            EXPECT_EQ(counted.back(), "preparing 4/4");
        }
        // PreparePictures gives slides to its callback and adds none to the model; putting them in
        // the list is the caller's part.
        EXPECT_TRUE(model_.slides().empty());
    }
}

// The list, its captions and the settings saved as a slideshow file and
// opened again: the same request, nothing left unsaved; and make --show of
// the file builds the maker's bytes.
TEST_F(MakerTest, ASlideshowFileKeepsTheSlideshowAndMakeBuildsItToTheSameBytes) {
    // Nothing counts as unsaved yet, although SetUp has already set the title.
    EXPECT_FALSE(model_.Unsaved());
    AddThree();
    EXPECT_TRUE(model_.Unsaved());
    model_.MoveUp(2);
    model_.SetCaption(1, "Blue sea");
    maker::Settings& settings = model_.settings();
    settings.seconds = 11;
    settings.shuffle = true;
    settings.background = 0x336699;
    settings.monitors = slideshow::MONITORS_SPAN;
    settings.code_page = sys::CodePage::Windows1250;
    // The file sits one folder below the pictures, so their paths in it have to begin with "../".
    fs::create_directory(dir_ / "shows");
    std::string show = P("shows/Holiday.show");
    ASSERT_EQ(model_.Save(show), maker::Messages());
    EXPECT_FALSE(model_.Unsaved());
    std::string text = Bytes(show);
    // Checks three things at once: lines end in CR LF, the path is relative with forward slashes,
    // and a caption stands directly after the picture it belongs to.
    EXPECT_NE(text.find("\r\npicture=../c.bmp\r\ncaption=Blue sea\r\n"), std::string::npos)
        << text;
    // settings is a reference into the model, so these writes pass it by unseen. Unsaved therefore
    // has to compare with what was saved: 12 differs, and going back to 11 makes it saved again.
    settings.seconds = 12;
    EXPECT_TRUE(model_.Unsaved());
    settings.seconds = 11;
    EXPECT_FALSE(model_.Unsaved());

    maker::Model opened;
    // A new model starts without a stub and saver, so it is given the first one's.
    opened.stub = model_.stub;
    opened.stub_size = model_.stub_size;
    opened.saver = model_.saver;
    opened.saver_size = model_.saver_size;
    std::vector<maker::Addition> additions;
    // Open takes over the settings but leaves the list empty. The pictures come back as additions,
    // still to be prepared and then appended.
    ASSERT_EQ(opened.Open(show, &additions), maker::Messages());
    ASSERT_EQ(additions.size(), 3u);
    maker::Messages messages;
    maker::Collecting(
        [&] {
            // Room is what the opened list can still take, and Append puts in each slide as it is
            // prepared, so the order of the file becomes the order of the list.
            maker::PreparePictures(additions, opened.Rules(), opened.Room(),
                                   [&](maker::Slide& slide, const authoring::PreparedPicture&) {
                                       opened.Append(slide);
                                   });
            return authoring::OK;
        },
        &messages);
    EXPECT_EQ(messages, maker::Messages());
    // Holds only after the appends: the list then matches the file again, so opening a show does
    // not leave it marked as changed.
    EXPECT_FALSE(opened.Unsaved());
    authoring::MakeRequest was = model_.Request(P("Maker.exe")), now = opened.Request(P("Maker.exe"));
    EXPECT_EQ(now.captions, was.captions);
    ExpectTheSameShow(now, was);
    EXPECT_EQ(now.title, was.title);
    ASSERT_EQ(now.pictures.size(), 3u);
    // The same file may be spelled two ways, since the opened path goes through shows/../ and the
    // first does not. equivalent compares the files themselves, which must exist.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::equivalent(now.pictures[i], was.pictures[i])) << now.pictures[i];

    ASSERT_EQ(maker::Collecting([&] { return authoring::BuildSlideshow(was); }, &messages),
              authoring::OK);
    authoring::MakeRequest make = model_.Request(P("Show.exe"));
    // Empties the pictures, captions and title and sets other seconds, so the equal bytes below
    // can come about only if make takes these from the show file.
    make.pictures.clear();
    make.captions.clear();
    make.title.clear();
    make.seconds = 1;
    make.show = show;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(authoring::Make(make), authoring::OK);
    ::testing::internal::GetCapturedStderr();
    std::string built_bytes = Bytes(P("Maker.exe"));
    EXPECT_FALSE(built_bytes.empty());
    EXPECT_EQ(built_bytes, Bytes(P("Show.exe")));

    // Goes back to an empty list and default settings, and such a model has nothing to save.
    opened.New();
    EXPECT_TRUE(opened.slides().empty());
    EXPECT_EQ(opened.settings().seconds, maker::Settings().seconds);
    EXPECT_FALSE(opened.Unsaved());
}

// make's refusals as the window says them: the file's name, then a
// sentence of its own; one it has no words for stays make's, as a sentence.
TEST(MakerWordsTest, RefusalsInTheWindowsWords) {
    using authoring::PictureRefusal;
    struct Case {
        const char* file;
        const char* make;
        PictureRefusal refusal;
        const char* window;
    } cases[] = {
        {"C:\\pics\\broken.jpg", "cannot be decoded as a JPEG: expected marker",
         PictureRefusal::Damaged, "broken.jpg: This picture is damaged and cannot be shown."},
        {"cut.jpg",
         "cannot be decoded as a JPEG: is cut short: its data ends before its picture does",
         PictureRefusal::Damaged, "cut.jpg: This picture is damaged and cannot be shown."},
        {"big.png", "needs 668 MiB to decode, more than the 512 MiB make allows a picture",
         PictureRefusal::TooMuchMemory,
         "big.png: This picture is too large: preparing it would take more memory than a slide "
         "may have."},
        {"scans.jpg", "has more than 1000 scans, more than make decodes in one picture",
         PictureRefusal::TooManyScans,
         "scans.jpg: This picture is made of more scans than a slide may have."},
        {"/p/scan.tif", "TIFF pictures are not taken; convert it to PNG or JPEG",
         PictureRefusal::Tiff,
         "scan.tif: This is a TIFF picture, which the slideshow cannot show: save it as JPEG or "
         "PNG first."},
        {"notes.txt", "is no picture make takes (JPEG, GIF, BMP, PNG, PSD, TGA, PNM or PIC)",
         PictureRefusal::NotAPicture,
         "notes.txt: This file is not a picture the slideshow can show (JPEG, GIF, BMP, PNG, "
         "PSD, TGA, PNM or PIC)."},
        {"/p/a: b.jpg", "cannot open: no such file or folder", PictureRefusal::Missing,
         "a: b.jpg: This file is not there any more."},
        {"", "add pictures first", PictureRefusal::None, "Add pictures first."},
        {"", "3 of 5 pictures cannot be used", PictureRefusal::None,
         "3 of 5 pictures cannot be used."},
    };
    // The refusal, not make's text, picks the sentence: two different JPEG errors marked Damaged
    // read the same. With None, make's text is kept with a capital and a full stop, so "add
    // pictures first" becomes "Add pictures first."
    for (const Case& c : cases) {
        maker::Message message(*c.file ? std::string(c.file) + ": " + c.make : c.make);
        // The name is given apart from the text because it may itself hold ": ", as "a: b.jpg"
        // does; cutting the text at the first colon would split that name. Only the last part of
        // the path is shown, after either kind of slash.
        message.file = c.file;
        message.refusal = c.refusal;
        EXPECT_EQ(maker::InWindowWords(message), c.window) << c.make;
    }
}

// The refusals come from make's own preparing of the pictures, not from
// its words: a file and folder added as make would refuse them are worded
// as the window words them.
TEST_F(MakerTest, AnAddHearsWhyMakeRefusedEachPicture) {
    // Enough of a JPEG's opening to be known as one, but the file ends before any picture data, so
    // it counts as damaged and not as no picture.
    WriteBytes(dir_ / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    // Just a TIFF header with nothing after it; the kind is refused as such and not reported as
    // damage.
    WriteBytes(dir_ / "scan.tif", {'M', 'M', 0, 42, 0, 0, 0, 8});
    fs::create_directory(dir_ / "empty");
    const std::pair<const char*, const char*> cases[] = {
        {"broken.jpg", "broken.jpg: This picture is damaged and cannot be shown."},
        {"scan.tif", "scan.tif: This is a TIFF picture, which the slideshow cannot show: save "
                     "it as JPEG or PNG first."},
        {"missing.jpg", "missing.jpg: This file is not there any more."},
        {"empty", "empty: This folder holds no pictures."},
    };
    for (const auto& c : cases) {
        // The message keeps the refusal and file that Add set, so no field is filled in by hand
        // here as the table test before this one does.
        maker::Messages messages = model_.Add({P(c.first)});
        ASSERT_EQ(messages.size(), 1u) << c.first;
        EXPECT_EQ(maker::InWindowWords(messages[0]), c.second) << messages[0].text;
    }
}

// Paths written relative to the file where they share its root, in
// either system's way, and found again from its folder.
TEST(SlideshowFileTest, PathsAreRelativeToTheFile) {
    // A shared folder is left out and each level up becomes "../", so /a/c/x.jpg seen from /a/b is
    // ../c/x.jpg. Another drive has no relative path and is written whole. Reading joins the path
    // to the file's folder with that path's own slashes and does not fold "..".
    struct Case {
        const char* show;
        const char* picture;
        const char* written;
        const char* read;
    } cases[] = {
        {"/a/b/h.show", "/a/b/p/x.jpg", "p/x.jpg", "/a/b/p/x.jpg"},
        {"/a/b/h.show", "/a/c/x.jpg", "../c/x.jpg", "/a/b/../c/x.jpg"},
        {"C:\\s\\h.show", "C:\\s\\p\\x.jpg", "p/x.jpg", "C:\\s\\p\\x.jpg"},
        {"C:\\s\\h.show", "D:\\x.jpg", "D:\\x.jpg", "D:\\x.jpg"},
        {"h.show", "x.jpg", "x.jpg", "x.jpg"},
    };
    for (const Case& c : cases) {
        authoring::MakeRequest request;
        request.pictures = {c.picture};
        request.captions = {""};
        std::string text = authoring::SlideshowText(request, c.show);
        // The line ends on both sides make this match a whole line, so an absolute path that
        // merely ends in the expected one would not pass.
        EXPECT_NE(text.find("\r\npicture=" + std::string(c.written) + "\r\n"), std::string::npos)
            << c.picture << "\n" << text;
        authoring::MakeRequest read;
        std::string error;
        // Parsing is given the show's path again, because the text does not say where it lies and
        // relative paths mean nothing without it.
        ASSERT_TRUE(authoring::ParseSlideshowText(text, c.show, &read, &error)) << error;
        EXPECT_EQ(read.pictures, std::vector<std::string>{c.read});
    }
}

// The saver's choices are written by the data file's names, read back
// whatever their case, and one the file leaves out keeps what the options
// held.
TEST(SlideshowFileTest, TheSaversChoicesRoundTrip) {
    authoring::MakeRequest request;
    request.monitors = slideshow::MONITORS_SPAN;
    request.motion = slideshow::MOTION_PAN_ZOOM;
    request.clock = slideshow::CLOCK_DATE;
    request.captions_from_name = true;
    std::string text = authoring::SlideshowText(request, "/s/h.show");
    for (const char* line : {"\r\nmonitors=span\r\n", "\r\nmotion=pan-zoom\r\n",
                             "\r\nclock=date\r\n", "\r\ncaptions-from=name\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    authoring::MakeRequest read;
    std::string error;
    ASSERT_TRUE(authoring::ParseSlideshowText(text, "/s/h.show", &read, &error)) << error;
    EXPECT_EQ(read.monitors, slideshow::MONITORS_SPAN);
    EXPECT_EQ(read.motion, slideshow::MOTION_PAN_ZOOM);
    EXPECT_EQ(read.clock, slideshow::CLOCK_DATE);
    EXPECT_TRUE(read.captions_from_name);
    // With neither names nor dates chosen, no captions-from line is written at all.
    EXPECT_EQ(authoring::SlideshowText(authoring::MakeRequest(), "/s/h.show").find("captions-from"),
              std::string::npos);

    authoring::MakeRequest kept;
    // Set beforehand to a value the text does not mention, so that finding it afterwards shows the
    // parser changes only the settings it reads. The text also ends its lines in LF alone, which
    // is accepted like CR LF.
    kept.clock = slideshow::CLOCK_TIME;
    ASSERT_TRUE(authoring::ParseSlideshowText("motion=Pan-Zoom\nmonitors=SPAN\n", "/s/h.show", &kept,
                                        &error))
        << error;
    EXPECT_EQ(kept.motion, slideshow::MOTION_PAN_ZOOM);
    EXPECT_EQ(kept.monitors, slideshow::MONITORS_SPAN);
    EXPECT_EQ(kept.clock, slideshow::CLOCK_TIME);
    EXPECT_FALSE(kept.captions_from_name);
}

// The music is kept as an icon is: relative to the file where it can be,
// found again from its folder; none writes no line.
TEST(SlideshowFileTest, TheMusicIsKeptBesideThePictures) {
    // /c/tune.wav shares only the root with /a/b, so it takes two steps up: ../../c/tune.wav. With
    // no music, reading back must give an empty path and not the show's folder.
    struct Case {
        const char* music;
        const char* line;  // "": none
        const char* read;
    } cases[] = {
        {"/a/b/m/tune.mid", "music=m/tune.mid", "/a/b/m/tune.mid"},
        {"/c/tune.wav", "music=../../c/tune.wav", "/a/b/../../c/tune.wav"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        authoring::MakeRequest request;
        request.music = c.music;
        std::string text = authoring::SlideshowText(request, "/a/b/h.show");
        // Compares where "music=" first stands with where the whole expected line stands; with no
        // line expected, "music=" must not occur. The reading back below then confirms the path
        // itself.
        EXPECT_EQ(text.find("music="), *c.line ? text.find(std::string(c.line) + "\r\n")
                                               : std::string::npos)
            << text;
        authoring::MakeRequest read;
        std::string error;
        ASSERT_TRUE(authoring::ParseSlideshowText(text, "/a/b/h.show", &read, &error)) << error;
        EXPECT_EQ(read.music, c.read);
    }
}

TEST(SlideshowFileTest, RefusesALineItCannotTake) {
    struct Case {
        const char* text;
        // Empty for a text that must be accepted. In that last case the commented picture is
        // ignored and the caption goes with the real one after it.
        const char* error;
    } cases[] = {
        {"# Vorelta slideshow\nseconds=0\n", "line 2: seconds takes a number from 1 to 3600, not '0'"},
        {"\xEF\xBB\xBFtitle=A\r\nzoom=2\r\n", "line 2: unknown setting 'zoom'"},
        {"caption=Sea\n", "line 1: a caption before any picture"},
        {"title=A\n\nfit\n", "line 3: not a setting: no '='"},
        {"background=blue\n", "line 1: background takes a colour as RRGGBB in hex, not 'blue'"},
        {"monitors=all\n", "line 1: monitors takes each or span, not 'all'"},
        {"motion=zoom\n", "line 1: motion takes none or pan-zoom, not 'zoom'"},
        {"clock=\n", "line 1: clock takes none, time or date, not ''"},
        {"captions-from=file\n", "line 1: captions-from takes name or date, not 'file'"},
        {"title=A\n# picture=x\npicture=a.jpg\ncaption=Sea\n", ""},
    };
    for (const Case& c : cases) {
        authoring::MakeRequest request;
        std::string error;
        EXPECT_EQ(authoring::ParseSlideshowText(c.text, "/s/h.show", &request, &error), !*c.error)
            << c.text;
        // Compared whole, so an accepted text must also leave the error empty.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
