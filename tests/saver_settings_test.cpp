// The slideshow saver's portable parts: the reader of its data file, with a
// table of damaged lines and what each leaves, the picture names it takes,
// the command lines Windows starts it with, and where a picture goes on
// the screen.
#include "saver/command_line.h"
#include "saver/layout.h"
#include "saver/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace slideshow;

// One reading of a settings text: the constructor fills the settings with the defaults and then
// lays the text over them, so a key that is absent or refused shows up in a test as its default
// value.
struct Read {
    std::unique_ptr<Settings> settings{new Settings};
    ReadReport report;
    explicit Read(const std::string& text) {
        // This has to come before ReadSettings, which changes only what good lines name; `new
        // Settings` by itself gives plain members no value.
        DefaultSettings(settings.get());
        // The length is passed along with the text, so a NUL byte inside a case does not cut it
        // short and reaches the reader like any other byte.
        report = ReadSettings(text.data(), text.size(), settings.get());
    }
};

// The text is uneven on purpose: keys and named values in mixed case, blanks around "=", a tab
// before a caption. Names of files and titles must come back with their own case, while
// "ORDER=Shuffled" and "mute=YES" are matched without regard to it.
TEST(SaverSettings, ReadsEveryKey) {
    Read read(
        "; a comment\n"
        "# another\n"
        "\n"
        "Title = Summer by the Sea \n"
        "seconds=12\n"
        "ORDER=Shuffled\n"
        "fit=fill\n"
        "background=1A2b3C\n"
        "transition=cut\n"
        "monitors=span\n"
        "motion=Pan-Zoom\n"
        "clock=date\n"
        "music=file0009.mid\n"
        "volume=35\n"
        "mute=YES\n"
        "picture=FILE0001.JPG\n"
        "caption=The harbour at dawn\n"
        "Taken = 2024-07-14\n"
        "picture=file0002.gif\n"
        "picture=FILE10000.BMP\n"
        "caption=\tFirst caption\n"
        "caption=Second caption wins\n");
    const Settings& s = *read.settings;
    // Comment lines, with ";" or "#", and blank lines are skipped and do not count as refused.
    EXPECT_EQ(read.report.refused, 0);
    EXPECT_STREQ(s.title, "Summer by the Sea");
    EXPECT_EQ(s.seconds, 12);
    EXPECT_EQ(s.order, ORDER_SHUFFLED);
    EXPECT_EQ(s.fit, FIT_FILL);
    // Six hex digits are read as one number, the first pair highest: 1A2b3C gives 0x1A2B3C.
    EXPECT_EQ(s.background, 0x1A2B3Cu);
    EXPECT_EQ(s.transition, TRANSITION_CUT);
    EXPECT_EQ(s.monitors, MONITORS_SPAN);
    EXPECT_EQ(s.motion, MOTION_PAN_ZOOM);
    EXPECT_EQ(s.clock, CLOCK_DATE);
    EXPECT_STREQ(s.music, "file0009.mid");
    EXPECT_EQ(s.volume, 35);
    EXPECT_TRUE(s.mute);
    // An ASSERT, as the lines below index the pictures and must not run when fewer were taken.
    ASSERT_EQ(s.picture_count, 3);
    EXPECT_STREQ(s.pictures[0].file, "FILE0001.JPG");
    EXPECT_STREQ(s.pictures[0].caption, "The harbour at dawn");
    EXPECT_EQ(s.pictures[0].taken.year, 2024);
    EXPECT_EQ(s.pictures[0].taken.month, 7);
    EXPECT_EQ(s.pictures[0].taken.day, 14);
    // Taken and caption lines belong to the last picture before them. This one had neither, so its
    // date keeps year 0, which stands for no date, and its caption stays empty.
    EXPECT_EQ(s.pictures[1].taken.year, 0);
    EXPECT_STREQ(s.pictures[1].file, "file0002.gif");
    EXPECT_STREQ(s.pictures[1].caption, "");
    EXPECT_STREQ(s.pictures[2].file, "FILE10000.BMP");
    EXPECT_STREQ(s.pictures[2].caption, "Second caption wins");
}

TEST(SaverSettings, CentreInEitherSpelling) {
    for (const char* line : {"fit=centre\n", "fit=Center\n"}) {
        // A new Read for each spelling, so the second result cannot be left over from the first.
        Read read(line);
        EXPECT_EQ(read.report.refused, 0) << line;
        EXPECT_EQ(read.settings->fit, FIT_CENTRE) << line;
    }
}

// What a file with no usable line leaves: the defaults, and a good line
// after a bad one still applies.
TEST(SaverSettings, NothingReadLeavesTheDefaults) {
    // The defaults of music, volume and mute are not checked here; the SaverDamaged cases expect
    // them as "", MAX_VOLUME and false.
    Read read("");
    EXPECT_EQ(read.report.refused, 0);
    EXPECT_STREQ(read.settings->title, "");
    EXPECT_EQ(read.settings->seconds, DEFAULT_SECONDS);
    EXPECT_EQ(read.settings->order, ORDER_SEQUENTIAL);
    EXPECT_EQ(read.settings->fit, FIT_FIT);
    EXPECT_EQ(read.settings->background, 0u);
    EXPECT_EQ(read.settings->transition, TRANSITION_FADE);
    EXPECT_EQ(read.settings->monitors, MONITORS_EACH);
    EXPECT_EQ(read.settings->motion, MOTION_NONE);
    EXPECT_EQ(read.settings->clock, CLOCK_NONE);
    EXPECT_EQ(read.settings->picture_count, 0);
}

// A damaged text and what the reader must say of it. The report keeps a count of all refused lines
// but the place and problem of the first one only, so a case with two bad lines names just the
// earlier.
struct DamagedCase {
    const char* name;
    // A std::string and not a char pointer, because some cases hold NUL bytes and give their
    // length: "seconds=1", NUL and "0" make 11 bytes. That literal is written in two pieces since
    // "\00" would be read as a single escape and swallow the digit.
    std::string text;
    int refused;
    int first_line;
    LineProblem problem;
    int pictures;  // pictures taken despite the damage
};

class SaverDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SaverDamaged, RefusesTheLineAndKeepsTheRest) {
    const DamagedCase& c = GetParam();
    // Every case ends with a good line, which must apply whatever came before.
    Read read(c.text + "\ntitle=after");
    // This count also tells a refused value from one that was quietly pulled back to a limit:
    // "volume=101" cut down to MAX_VOLUME would pass the volume check below, as that is the
    // default too.
    EXPECT_EQ(read.report.refused, c.refused);
    EXPECT_EQ(read.report.first_line, c.first_line);
    EXPECT_EQ(read.report.first_problem, c.problem);
    EXPECT_EQ(read.settings->picture_count, c.pictures);
    EXPECT_STREQ(read.settings->title, "after");
    // No damaged value got into the settings.
    EXPECT_EQ(read.settings->seconds, DEFAULT_SECONDS);
    EXPECT_EQ(read.settings->order, ORDER_SEQUENTIAL);
    EXPECT_EQ(read.settings->background, 0u);
    EXPECT_STREQ(read.settings->music, "");
    EXPECT_EQ(read.settings->volume, MAX_VOLUME);
    EXPECT_FALSE(read.settings->mute);
    // Only with a picture taken is there a caption to look at. It must be empty: a caption that
    // came before the picture, was too long, or followed a refused picture may not end up on this
    // one.
    if (c.pictures > 0) {
        EXPECT_STREQ(read.settings->pictures[0].caption, "");
    }
}

// The texts have no line end of their own; the test adds one. TITLE_SIZE and CAPTION_SIZE count
// the closing NUL, so a text of exactly that many characters is one too long. A carriage return
// not followed by a newline is a control byte and does not end the line, so
// "seconds=9\rseconds=10" is one refused line. A caption or date after a refused picture is
// refused with it, which makes two. Bad music names share LINE_BAD_PICTURE_NAME with the pictures.
const DamagedCase DAMAGED[] = {
    {"UnknownKey", "speed=3", 1, 1, LINE_UNKNOWN_KEY, 0},
    {"EmptyKey", "=3", 1, 1, LINE_UNKNOWN_KEY, 0},
    {"NoEquals", "seconds 8", 1, 1, LINE_NO_EQUALS, 0},
    {"NotANumber", "seconds=eight", 1, 1, LINE_BAD_VALUE, 0},
    {"SignedNumber", "seconds=-5", 1, 1, LINE_BAD_VALUE, 0},
    {"NumberAndText", "seconds=5s", 1, 1, LINE_BAD_VALUE, 0},
    {"EmptyNumber", "seconds=", 1, 1, LINE_BAD_VALUE, 0},
    {"ZeroSeconds", "seconds=0", 1, 1, LINE_BAD_VALUE, 0},
    {"TooManySeconds", "seconds=3601", 1, 1, LINE_BAD_VALUE, 0},
    {"HugeNumber", "seconds=99999999999999999999999", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownOrder", "order=random", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownFit", "fit=stretch", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownTransition", "transition=wipe", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownMonitors", "monitors=stretch", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownMotion", "motion=pan", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownClock", "clock=24h", 1, 1, LINE_BAD_VALUE, 0},
    {"VolumeOver", "volume=101", 1, 1, LINE_BAD_VALUE, 0},
    {"VolumeSigned", "volume=-1", 1, 1, LINE_BAD_VALUE, 0},
    {"VolumeEmpty", "volume=", 1, 1, LINE_BAD_VALUE, 0},
    {"UnknownMute", "mute=on", 1, 1, LINE_BAD_VALUE, 0},
    {"MusicWithAPath", "music=..\\FILE0001.WAV", 1, 1, LINE_BAD_PICTURE_NAME, 0},
    {"MusicEmpty", "music=", 1, 1, LINE_BAD_PICTURE_NAME, 0},
    {"MusicNotNumbered", "music=tune.mid", 1, 1, LINE_BAD_PICTURE_NAME, 0},
    {"ShortColour", "background=12345", 1, 1, LINE_BAD_VALUE, 0},
    {"LongColour", "background=1234567", 1, 1, LINE_BAD_VALUE, 0},
    {"NotHex", "background=12345G", 1, 1, LINE_BAD_VALUE, 0},
    {"HashColour", "background=#123456", 1, 1, LINE_BAD_VALUE, 0},
    {"OverlongLine", "title=" + std::string(LINE_LIMIT, 'x'), 1, 1, LINE_TOO_LONG, 0},
    {"OverlongTitle", "title=" + std::string(TITLE_SIZE, 'x'), 1, 1, LINE_TOO_LONG, 0},
    {"OverlongCaption", "picture=FILE0001.BMP\ncaption=" + std::string(CAPTION_SIZE, 'x'), 1,
     2, LINE_TOO_LONG, 1},
    {"NulInValue", std::string("seconds=1\0" "0", 11), 1, 1, LINE_CONTROL_BYTE, 0},
    {"NulAlone", std::string("\0", 1), 1, 1, LINE_CONTROL_BYTE, 0},
    {"LoneCarriageReturn", "seconds=9\rseconds=10", 1, 1, LINE_CONTROL_BYTE, 0},
    {"Escape", "title=a\x1b[2J", 1, 1, LINE_CONTROL_BYTE, 0},
    {"CaptionFirst", "caption=nothing to caption\npicture=FILE0001.JPG", 1, 1,
     LINE_CAPTION_WITHOUT_PICTURE, 1},
    {"DateFirst", "taken=2024-07-14\npicture=FILE0001.JPG", 1, 1, LINE_CAPTION_WITHOUT_PICTURE,
     1},
    {"DateAfterBadPicture", "picture=FILE0001.JPG\npicture=../x\ntaken=2024-07-14", 2, 2,
     LINE_BAD_PICTURE_NAME, 1},
    {"BadPictureThenGood", "picture=..\\FILE0001.JPG\npicture=FILE0002.JPG", 1, 1,
     LINE_BAD_PICTURE_NAME, 1},
    {"CaptionAfterBadPicture", "picture=FILE0001.JPG\npicture=../x\ncaption=not mine", 2, 2,
     LINE_BAD_PICTURE_NAME, 1},
    {"SeveralBad", "\nspeed=1\nseconds=x", 2, 2, LINE_UNKNOWN_KEY, 0},
};

// The function names each test after its case. gtest wants such names unique and made of letters,
// digits or underscores, so a new case needs a name without spaces or dots.
INSTANTIATE_TEST_SUITE_P(Lines, SaverDamaged, ::testing::ValuesIn(DAMAGED),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                             return std::string(info.param.name);
                         });

// A file name and whether it may stand in a picture line.
struct NameCase {
    const char* name;
    bool accepted;
};

class SaverPictureName : public ::testing::TestWithParam<NameCase> {};

// Only the plain names the installer writes into the data directory: no
// path, no way out of it, no name of anything else.
TEST_P(SaverPictureName, OnlyNumberedFileNames) {
    // The name is tried twice, by the check alone and through a whole picture line, so that the
    // reader cannot take a name the check refuses, or the other way round.
    EXPECT_EQ(IsPictureFileName(GetParam().name), GetParam().accepted) << GetParam().name;
    Read read(std::string("picture=") + GetParam().name);
    EXPECT_EQ(read.settings->picture_count, GetParam().accepted ? 1 : 0);
}

// The rule the table pins down: "FILE" in either case, a number of at least four digits, a dot,
// and one to three letters or digits. Zeros only pad up to four digits, so FILE0001 is good and
// FILE00001 is not. The number must fit 32 bits: 4294967295 passes and 4294967296 does not.
// Slashes, colons, wildcards, blanks and a second dot all refuse the name.
const NameCase NAMES[] = {
    {"FILE0001.JPG", true},      {"file0001.jpg", true},      {"FILE0000.GIF", true},
    {"FILE0019.BMP", true},      {"FILE65535.JPG", true},     {"FILE4294967295.JPG", true},
    {"FILE0001.J", true},        {"FILE0001.B2", true},       {"FILE4294967296.JPG", false},
    {"FILE001.JPG", false},      {"FILE00001.JPG", false},    {"FILE0001", false},
    {"FILE0001.", false},        {"FILE0001.JPEG", false},    {"FILE0001.JP G", false},
    {"FILE0001.JPG.BMP", false}, {"..\\FILE0001.JPG", false}, {"../FILE0001.JPG", false},
    {"C:\\FILE0001.JPG", false}, {"sub\\FILE0001.JPG", false}, {"FILE0001.JPG\\..", false},
    {"..", false},               {"FILE..", false},           {"", false},
    {"photo.jpg", false},        {"FILEABCD.JPG", false},     {"FILE0001.*", false},
};

// No naming function here: the cases hold dots and backslashes, which a gtest name may not have,
// so gtest numbers them from 0.
INSTANTIATE_TEST_SUITE_P(Names, SaverPictureName, ::testing::ValuesIn(NAMES));

// The same settings whatever ends the lines.
TEST(SaverSettings, LineEnds) {
    // The byte order mark's last escape ends at the "s" because that is no hex digit. A text
    // starting with a letter from a to f, such as "background", would be drawn into the escape and
    // would need its literal split there.
    const char* texts[] = {
        "seconds=7\ntitle=T\npicture=FILE0001.JPG",            // no line end at the end
        "seconds=7\r\ntitle=T\r\npicture=FILE0001.JPG\r\n",    // CRLF
        "\xEF\xBB\xBFseconds=7\ntitle=T\npicture=FILE0001.JPG\n",  // byte order mark
        "seconds=7\n\n\ntitle=T\r\n\r\npicture=FILE0001.JPG\r\n",
    };
    for (const char* text : texts) {
        Read read(text);
        EXPECT_EQ(read.report.refused, 0) << text;
        EXPECT_EQ(read.settings->seconds, 7) << text;
        EXPECT_STREQ(read.settings->title, "T") << text;
        ASSERT_EQ(read.settings->picture_count, 1) << text;
        EXPECT_STREQ(read.settings->pictures[0].file, "FILE0001.JPG") << text;
    }
}

TEST(SaverSettings, TextsAtTheirLimits) {
    // The longest text that fits, since the size includes the closing NUL; the cases OverlongTitle
    // and OverlongCaption are one character longer.
    std::string title(TITLE_SIZE - 1, 't');
    std::string caption(CAPTION_SIZE - 1, 'c');
    // The 6 is the length of "title=". The blanks bring the line to its limit and are trimmed from
    // the value, so the title reads back without them. LINE_LIMIT must be at least 6 more than the
    // title's length, or the unsigned subtraction wraps round to a huge count.
    std::string padding(LINE_LIMIT - 6 - title.size(), ' ');  // a line of exactly LINE_LIMIT
    Read read("title=" + title + padding + "\npicture=FILE0001.JPG\ncaption=" + caption);
    EXPECT_EQ(read.report.refused, 0);
    EXPECT_EQ(read.settings->title, title);
    EXPECT_EQ(read.settings->pictures[0].caption, caption);
}

TEST(SaverSettings, PicturesBeyondTheLimitAreRefused) {
    std::string text;
    // Counting from 1000 gives at least four digits without padding, so the names are good and
    // only the number of pictures can refuse them.
    for (int i = 0; i < MAX_PICTURES + 2; ++i)
        text += "picture=FILE" + std::to_string(1000 + i) + ".JPG\ncaption=c" +
                std::to_string(i) + "\n";
    Read read(text);
    EXPECT_EQ(read.settings->picture_count, MAX_PICTURES);
    EXPECT_STREQ(read.settings->pictures[MAX_PICTURES - 1].file,
                 ("FILE" + std::to_string(1000 + MAX_PICTURES - 1) + ".JPG").c_str());
    // The captions of the refused pictures are refused with them, not given
    // to the last picture taken.
    EXPECT_STREQ(read.settings->pictures[MAX_PICTURES - 1].caption,
                 ("c" + std::to_string(MAX_PICTURES - 1)).c_str());
    // Two pictures too many, each with its caption line: 2 x 2 = 4.
    EXPECT_EQ(read.report.refused, 4);
    EXPECT_EQ(read.report.first_line, 2 * MAX_PICTURES + 1);
    EXPECT_EQ(read.report.first_problem, LINE_TOO_MANY_PICTURES);
}

// A date as text and the day it must give. Refused texts expect 0-0-0, the date a picture has when
// no taken line was applied to it.
struct DateCase {
    const char* value;
    Date date;  // year 0: refused
};

class SaverTakenDate : public ::testing::TestWithParam<DateCase> {};

// Only a real day, written as WriteSettings writes it; what the reader
// takes the writer gives back the same, and what it refuses the writer
// refuses to write.
TEST_P(SaverTakenDate, RealDaysOnly) {
    const DateCase& c = GetParam();
    Read read(std::string("picture=FILE0001.JPG\ntaken=") + c.value);
    // The picture line before the date is good in every case, so this entry is filled whether or
    // not the date is taken.
    const Date& got = read.settings->pictures[0].taken;
    EXPECT_EQ(read.report.refused, c.date.year ? 0 : 1);
    EXPECT_EQ(got.year, c.date.year);
    EXPECT_EQ(got.month, c.date.month);
    EXPECT_EQ(got.day, c.date.day);
    // For a refused text this asks about 0-0-0, which must not pass as a day either.
    EXPECT_EQ(IsCalendarDate(c.date.year, c.date.month, c.date.day), c.date.year != 0);

    std::unique_ptr<Settings> written(new Settings);
    DefaultSettings(written.get());
    ASSERT_EQ(ApplySetting(written.get(), "picture", "FILE0001.JPG"), LINE_OK);
    // Set directly and not through the reader, so the text found below is the writer's own
    // formatting.
    written->pictures[0].taken = c.date;
    std::vector<char> text(SETTINGS_TEXT_LIMIT);
    long length = WriteSettings(*written, text.data(), text.size());
    // Without a date there is no taken line to look for; WritesNoDateLineWithoutOne checks that
    // the line is left out.
    if (c.date.year == 0) return;
    ASSERT_GT(length, 0);
    // The writer pads month and day to two digits and ends lines with CRLF: {2024, 7, 14} becomes
    // "taken=2024-07-14\r\n". Making a string from the buffer relies on the writer closing its
    // text with a NUL.
    EXPECT_NE(std::string(text.data()).find(std::string("taken=") + c.value + "\r\n"),
              std::string::npos)
        << text.data();
}

// Years run from 1601 to 9999. February 29 follows the Gregorian rule: 2024 has it, 2000 has it as
// a multiple of 400, 1900 and 2023 do not. The form is exactly ten characters, digits and dashes:
// "2024-7-14" is too short, and "+024-07-14" has the right length but a sign where a digit
// belongs.
const DateCase DATES[] = {
    {"2024-07-14", {2024, 7, 14}}, {"2024-02-29", {2024, 2, 29}}, {"2000-02-29", {2000, 2, 29}},
    {"1601-01-01", {1601, 1, 1}},  {"9999-12-31", {9999, 12, 31}}, {"2023-12-31", {2023, 12, 31}},
    {"1900-02-29", {0, 0, 0}},     {"2023-02-29", {0, 0, 0}},     {"2024-04-31", {0, 0, 0}},
    {"2024-13-01", {0, 0, 0}},     {"2024-00-10", {0, 0, 0}},     {"2024-01-00", {0, 0, 0}},
    {"0000-00-00", {0, 0, 0}},     {"1600-12-31", {0, 0, 0}},     {"2024-7-14", {0, 0, 0}},
    {"2024:07:14", {0, 0, 0}},     {"2024-07-14x", {0, 0, 0}},    {"2024-07-1", {0, 0, 0}},
    {"+024-07-14", {0, 0, 0}},     {"", {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Dates, SaverTakenDate, ::testing::ValuesIn(DATES));

// A writer's year 0 is no date: no line. Any other day that is none
// refuses the whole file, as a bad caption does.
TEST(SaverSettings, WritesNoDateLineWithoutOne) {
    std::unique_ptr<Settings> s(new Settings);
    DefaultSettings(s.get());
    ASSERT_EQ(ApplySetting(s.get(), "picture", "FILE0001.JPG"), LINE_OK);
    std::vector<char> text(SETTINGS_TEXT_LIMIT);
    ASSERT_GT(WriteSettings(*s, text.data(), text.size()), 0);
    EXPECT_EQ(std::string(text.data()).find("taken"), std::string::npos);
    // Even in a leap year February stops at 29, so the month and day each look possible but the
    // date is not.
    s->pictures[0].taken = Date{2024, 2, 30};
    EXPECT_EQ(WriteSettings(*s, text.data(), text.size()), -1);
}

// The pair 2000-02-29 and 2000-03-01, Tuesday and Wednesday, shows the leap day being counted; the
// first and last cases are the ends of the range of years the reader takes.
TEST(SaverSettings, DayOfWeek) {
    const struct {
        Date date;
        int day;  // 0 Sunday
    } cases[] = {{{1601, 1, 1}, 1}, {{1970, 1, 1}, 4}, {{2000, 2, 29}, 2}, {{2000, 3, 1}, 3},
                 {{2024, 7, 14}, 0}, {{2027, 1, 4}, 1}, {{9999, 12, 31}, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(DayOfWeek(c.date), c.day) << c.date.year << "-" << int(c.date.month) << "-"
                                           << int(c.date.day);
}

// The user's choices pass the file's checks, and the names the dialog
// writes read back as the same choice.
TEST(SaverSettings, UserChoicesRoundTrip) {
    // One Settings goes through the whole test without being reset, so each check sees what the
    // calls before it left.
    Settings s;
    DefaultSettings(&s);
    for (Order order : {ORDER_SEQUENTIAL, ORDER_SHUFFLED}) {
        // OrderName gives the word and ApplySetting must know it again. The two have to change
        // together: a name altered on one side only comes back as refused.
        EXPECT_EQ(ApplySetting(&s, "order", OrderName(order)), LINE_OK);
        EXPECT_EQ(s.order, order);
    }
    for (Fit fit : {FIT_FIT, FIT_FILL, FIT_CENTRE}) {
        EXPECT_EQ(ApplySetting(&s, "fit", FitName(fit)), LINE_OK);
        EXPECT_EQ(s.fit, fit);
    }
    // This loop and the three after it end on the default, so each pass has to change the value; a
    // call that did nothing would be noticed.
    for (Transition transition : {TRANSITION_CUT, TRANSITION_FADE}) {
        EXPECT_EQ(ApplySetting(&s, "transition", TransitionName(transition)), LINE_OK);
        EXPECT_EQ(s.transition, transition);
    }
    for (Motion motion : {MOTION_PAN_ZOOM, MOTION_NONE}) {
        EXPECT_EQ(ApplySetting(&s, "motion", MotionName(motion)), LINE_OK);
        EXPECT_EQ(s.motion, motion);
    }
    for (Monitors monitors : {MONITORS_SPAN, MONITORS_EACH}) {
        EXPECT_EQ(ApplySetting(&s, "monitors", MonitorsName(monitors)), LINE_OK);
        EXPECT_EQ(s.monitors, monitors);
    }
    for (Clock clock : {CLOCK_TIME, CLOCK_DATE, CLOCK_NONE}) {
        EXPECT_EQ(ApplySetting(&s, "clock", ClockName(clock)), LINE_OK);
        EXPECT_EQ(s.clock, clock);
    }
    // 3600 and 1 are the two ends of the range; 3601 is refused in the damaged cases and 0 just
    // below.
    EXPECT_EQ(ApplySetting(&s, "seconds", "3600"), LINE_OK);
    EXPECT_EQ(s.seconds, 3600);
    EXPECT_EQ(ApplySetting(&s, "seconds", "1"), LINE_OK);
    EXPECT_EQ(s.seconds, 1);
    EXPECT_EQ(ApplySetting(&s, "seconds", "0"), LINE_BAD_VALUE);
    // A refused value leaves the last good one standing, here the 1 set before.
    EXPECT_EQ(s.seconds, 1);
    // Unlike the seconds, a volume of 0 is a good value.
    for (int volume : {0, 1, 99, MAX_VOLUME}) {
        EXPECT_EQ(ApplySetting(&s, "volume", std::to_string(volume).c_str()), LINE_OK);
        EXPECT_EQ(s.volume, volume);
    }
    for (bool mute : {true, false}) {
        EXPECT_EQ(ApplySetting(&s, "mute", MuteName(mute)), LINE_OK);
        EXPECT_EQ(s.mute, mute);
    }
}

// A later music line replaces an earlier one, and a refused one leaves it.
TEST(SaverSettings, TheLastGoodMusicLineHolds) {
    // The first line is replaced but was good, so it does not count as refused; only the third,
    // which has a path, does.
    Read read("music=FILE0003.WAV\nmusic=FILE0004.MP3\nmusic=C:\\FILE0005.MID\n");
    EXPECT_EQ(read.report.refused, 1);
    EXPECT_EQ(read.report.first_line, 3);
    EXPECT_STREQ(read.settings->music, "FILE0004.MP3");
}

// A command line as Windows gives it, program name included, and what must be read from it.
struct CommandCase {
    const char* line;
    SaverMode mode;
    // The window's number in decimal, up to 4294967295; 0 means none was given.
    uint32_t window;
};

class SaverCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SaverCommandLine, Mode) {
    Command command = ParseCommandLine(GetParam().line);
    EXPECT_EQ(command.mode, GetParam().mode) << GetParam().line;
    EXPECT_EQ(command.window, GetParam().window) << GetParam().line;
}

// A preview needs a window to draw in, so "/p" with none, with 0, or with a number that is
// malformed or beyond 32 bits gives MODE_NONE. Settings and password go on without one. A switch
// is a single letter: "/screen" is not "/s" and, like other unknown or absent switches, opens the
// settings. A quoted program name may hold blanks, and a switch may follow its closing quote
// directly.
const CommandCase COMMANDS[] = {
    {"PHOTOS.SCR /s", MODE_FULL_SCREEN, 0},
    {"PHOTOS.SCR -s", MODE_FULL_SCREEN, 0},
    {"PHOTOS.SCR /S", MODE_FULL_SCREEN, 0},
    {"C:\\WINDOWS\\PHOTOS.SCR  /s  ", MODE_FULL_SCREEN, 0},
    {"\"C:\\Program Files\\My Photos.scr\" /s", MODE_FULL_SCREEN, 0},
    {"\"C:\\WINDOWS\\PHOTOS.SCR\"/s", MODE_FULL_SCREEN, 0},
    {"PHOTOS.SCR\t/s", MODE_FULL_SCREEN, 0},
    {"PHOTOS.SCR /p 1234", MODE_PREVIEW, 1234},
    {"PHOTOS.SCR /P 1234", MODE_PREVIEW, 1234},
    {"PHOTOS.SCR -p 1234", MODE_PREVIEW, 1234},
    {"PHOTOS.SCR /p:1234", MODE_PREVIEW, 1234},
    {"PHOTOS.SCR /p: 1234", MODE_PREVIEW, 1234},
    {"PHOTOS.SCR /p 4294967295", MODE_PREVIEW, 4294967295u},
    {"PHOTOS.SCR /p 4294967296", MODE_NONE, 0},
    {"PHOTOS.SCR /p", MODE_NONE, 0},
    {"PHOTOS.SCR /p 0", MODE_NONE, 0},
    {"PHOTOS.SCR /p x12", MODE_NONE, 0},
    {"PHOTOS.SCR /p 12x", MODE_NONE, 0},
    {"PHOTOS.SCR /c", MODE_SETTINGS, 0},
    {"PHOTOS.SCR /C", MODE_SETTINGS, 0},
    {"PHOTOS.SCR /c:1234", MODE_SETTINGS, 1234},
    {"PHOTOS.SCR /c 1234", MODE_SETTINGS, 1234},
    {"PHOTOS.SCR", MODE_SETTINGS, 0},
    {"PHOTOS.SCR ", MODE_SETTINGS, 0},
    {"", MODE_SETTINGS, 0},
    {"\"C:\\WINDOWS\\PHOTOS.SCR", MODE_SETTINGS, 0},
    {"PHOTOS.SCR /a 1234", MODE_PASSWORD, 1234},
    {"PHOTOS.SCR /a", MODE_PASSWORD, 0},
    {"PHOTOS.SCR /screen", MODE_SETTINGS, 0},
    {"PHOTOS.SCR /x", MODE_SETTINGS, 0},
    {"PHOTOS.SCR s", MODE_SETTINGS, 0},
    {"PHOTOS.SCR /", MODE_SETTINGS, 0},
    {"PHOTOS.SCR -", MODE_SETTINGS, 0},
};

INSTANTIATE_TEST_SUITE_P(Forms, SaverCommandLine, ::testing::ValuesIn(COMMANDS));

// A picture's size, the area it is shown in, and the place it must get. Right and bottom lie just
// past the last pixel, so a width is right minus left.
struct LayoutCase {
    const char* name;
    Box area;
    int width, height;
    Fit fit;
    // The scale for FIT_CENTRE as a fraction. In CentrePreview 152/1024 turns 512 x 384 into 76 x
    // 57, and the place starts at (152 - 76) / 2 = 38 and (112 - 57) / 2 = 27. The unusable 0/0 of
    // BadScale gives the same place as 1/1.
    int scale_num, scale_den;
    Box place;
};

class SaverLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SaverLayout, Place) {
    const LayoutCase& c = GetParam();
    Box place = PicturePlace(c.area, c.width, c.height, c.fit, c.scale_num, c.scale_den);
    EXPECT_EQ(place.left, c.place.left);
    EXPECT_EQ(place.top, c.place.top);
    EXPECT_EQ(place.right, c.place.right);
    EXPECT_EQ(place.bottom, c.place.bottom);
}

const Box SCREEN = {0, 0, 1024, 768};
const Box SECOND_MONITOR = {1024, 0, 2304, 1024};  // 1280 x 1024, right of the first

// Fit takes the smaller scale and leaves bars: 200 x 100 becomes 1024 x 512, with (768 - 512) / 2
// = 128 above. Fill takes the larger and runs over the edges: the same picture becomes 1536 x 768
// and starts at -256. A side never shrinks below one pixel, as FitALine and EmptyArea show. Sizes
// of 2000000000 times a screen side do not fit 32 bits, so HugePicture needs wider arithmetic.
const LayoutCase LAYOUTS[] = {
    {"FitSameShape", SCREEN, 64, 48, FIT_FIT, 1, 1, {0, 0, 1024, 768}},
    {"FitWide", SCREEN, 200, 100, FIT_FIT, 1, 1, {0, 128, 1024, 640}},
    {"FitTall", SCREEN, 100, 200, FIT_FIT, 1, 1, {320, 0, 704, 768}},
    {"FitLarge", SCREEN, 4000, 3000, FIT_FIT, 1, 1, {0, 0, 1024, 768}},
    // 200 x 1024 / 300 is 682.67: rounded to 683, not cut to 682.
    {"FitRoundsItsHeight", SCREEN, 300, 200, FIT_FIT, 1, 1, {0, 42, 1024, 725}},
    {"FillRoundsItsWidth", SCREEN, 11, 7, FIT_FILL, 1, 1, {-91, 0, 1116, 768}},
    {"FillWide", SCREEN, 200, 100, FIT_FILL, 1, 1, {-256, 0, 1280, 768}},
    {"FillTall", SCREEN, 100, 200, FIT_FILL, 1, 1, {0, -640, 1024, 1408}},
    {"CentreSmall", SCREEN, 100, 50, FIT_CENTRE, 1, 1, {462, 359, 562, 409}},
    {"CentreLarge", SCREEN, 2048, 1536, FIT_CENTRE, 1, 1, {-512, -384, 1536, 1152}},
    {"CentrePreview", {0, 0, 152, 112}, 512, 384, FIT_CENTRE, 152, 1024, {38, 27, 114, 84}},
    {"FitOnSecondMonitor", SECOND_MONITOR, 64, 48, FIT_FIT, 1, 1, {1024, 32, 2304, 992}},
    {"FitALine", SCREEN, 10000, 1, FIT_FIT, 1, 1, {0, 383, 1024, 384}},
    {"FitAColumn", SCREEN, 1, 10000, FIT_FIT, 1, 1, {511, 0, 512, 768}},
    {"HugePicture", SCREEN, 2000000000, 2000000000, FIT_FIT, 1, 1, {128, 0, 896, 768}},
    {"EmptyArea", {5, 5, 5, 5}, 64, 48, FIT_FIT, 1, 1, {5, 5, 6, 6}},
    {"BadScale", SCREEN, 100, 50, FIT_CENTRE, 0, 0, {462, 359, 562, 409}},
};

INSTANTIATE_TEST_SUITE_P(Fits, SaverLayout, ::testing::ValuesIn(LAYOUTS),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// Zoom is in thousandths of the plain size; x and y are the point of the picture shown in the
// middle, in thousandths of its width and height.
bool SameFraming(const Framing& a, const Framing& b) {
    return a.zoom == b.zoom && a.x == b.x && a.y == b.y;
}

// Pan and zoom over many pictures: each move starts or ends plain, stays
// within the zoom allowed and its view within the picture, and the moves
// differ from picture to picture in direction and point.
TEST(SaverMotion, EveryMoveStaysInsideThePicture) {
    const Framing plain = {1000, 500, 500};
    int zoom_ins = 0;
    std::set<std::pair<int, int>> points;
    for (int index = 0; index < MAX_PICTURES; ++index) {
        Framing start = MotionFraming(index, 0), end = MotionFraming(index, 1000);
        // With two bools != means exactly one: the move starts plain or ends plain, but not both,
        // which would be no move at all.
        ASSERT_TRUE(SameFraming(start, plain) != SameFraming(end, plain)) << "picture " << index;
        // Adds 1 when the move starts plain and so zooms in.
        zoom_ins += SameFraming(start, plain);
        const Framing& near = SameFraming(start, plain) ? end : start;
        EXPECT_EQ(near.zoom, MAX_ZOOM);
        // A set, so a point that several pictures share counts once.
        points.insert({near.x, near.y});
        // Progress runs from 0 to 1000; starting at -10 also tries a value before the move begins.
        for (int progress = -10; progress <= 1010; progress += 25) {
            Framing f = MotionFraming(index, progress);
            ASSERT_GE(f.zoom, 1000);
            ASSERT_LE(f.zoom, MAX_ZOOM);
            // The view is 1000000 / zoom thousandths of the picture wide.
            int half = 500000 / f.zoom;
            // Half the view must fit on each side of the point. At a zoom of 1150, half is 500000
            // / 1150 = 434, so x may go down to about 434. At 1000 it is 500, and only the middle
            // will do. One thousandth is allowed for rounding.
            ASSERT_GE(f.x - half, -1) << "picture " << index << " at " << progress;
            ASSERT_LE(f.x + half, 1001) << "picture " << index << " at " << progress;
            ASSERT_GE(f.y - half, -1) << "picture " << index << " at " << progress;
            ASSERT_LE(f.y + half, 1001) << "picture " << index << " at " << progress;
        }
        // The same data file, the same show.
        EXPECT_TRUE(SameFraming(MotionFraming(index, 400), MotionFraming(index, 400)));
    }
    // Both directions must be well mixed: between a third and two thirds of the moves zoom in.
    EXPECT_GT(zoom_ins, MAX_PICTURES / 3);
    EXPECT_LT(zoom_ins, MAX_PICTURES * 2 / 3);
    EXPECT_GT(points.size(), size_t(MAX_PICTURES / 4));
    // Eased: the move is slow at its ends, quicker in its middle.
    Framing a = MotionFraming(1, 0), b = MotionFraming(1, 100), c = MotionFraming(1, 450),
            d = MotionFraming(1, 550);
    // Both stretches cover a tenth of the move, 0 to 100 and 450 to 550. The sizes are compared
    // without sign, so it does not matter whether this picture zooms in or out.
    EXPECT_LT(std::abs(b.zoom - a.zoom), std::abs(d.zoom - c.zoom));
}

// The framing's point goes to the middle of the plain place, here (600, 350). For {1150, 435, 500}
// the width is 1150 and 435 thousandths of it are 500.25, so the left side is at 99.75, rounded to
// 100, and the right at 1250. With {1000, 0, 0} the picture's top left corner lands in the middle,
// which is why that case starts at 600, 350.
TEST(SaverMotion, FramedPlace) {
    const Box place = {100, 50, 1100, 650};  // 1000 x 600
    struct {
        Framing framing;
        Box want;
    } cases[] = {
        {{1000, 500, 500}, place},
        // Zoomed 15% on the middle: grown evenly about it.
        {{1150, 500, 500}, {25, 5, 1175, 695}},
        // On the picture's left edge region: the picture moves right.
        {{1150, 435, 500}, {100, 5, 1250, 695}},
        {{1000, 0, 0}, {600, 350, 1600, 950}},
    };
    for (const auto& c : cases) {
        Box got = FramedPlace(place, c.framing);
        EXPECT_EQ(got.left, c.want.left) << c.framing.zoom << " " << c.framing.x;
        EXPECT_EQ(got.top, c.want.top) << c.framing.zoom << " " << c.framing.y;
        EXPECT_EQ(got.right, c.want.right) << c.framing.zoom << " " << c.framing.x;
        EXPECT_EQ(got.bottom, c.want.bottom) << c.framing.zoom << " " << c.framing.y;
    }
}

}  // namespace
