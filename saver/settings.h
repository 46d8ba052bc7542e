// The slideshow's settings and the reader of its data file, <base>.DAT, a
// text of key=value lines (docs/SLIDESHOW.md). Portable: the saver, the
// host tests and the fuzz target build it alike.
//
// The reader never reads outside the bytes it is given and never writes
// outside the Settings it fills; every text it keeps is cut to its field by
// refusing the line that would not fit. A line it cannot take is refused
// whole and counted, and the setting keeps what it had, so a damaged file
// gives the defaults wherever it is damaged and nothing worse.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slideshow {

const int TITLE_SIZE = 128;     // bytes with the terminator
const int CAPTION_SIZE = 128;   // bytes with the terminator
const int FILE_NAME_SIZE = 20;  // "FILE", ten digits, ".EXT" and the terminator
const int MAX_PICTURES = 1000;
const int LINE_LIMIT = 1024;    // bytes of one line without its line end
const int MIN_SECONDS = 1;
const int MAX_SECONDS = 3600;
const int DEFAULT_SECONDS = 6;
const int MAX_VOLUME = 100;     // the music's volume, 0 to 100 of what the system plays at

enum Order { ORDER_SEQUENTIAL, ORDER_SHUFFLED };
enum Fit { FIT_FIT, FIT_FILL, FIT_CENTRE };
enum Transition { TRANSITION_CUT, TRANSITION_FADE };
// Full screen with several monitors: each its own picture, the next ones of
// the order in turn, or one window over them all showing the same slide on
// each.
enum Monitors { MONITORS_EACH, MONITORS_SPAN };
// Each picture still, or moving slowly from one framing to another.
enum Motion { MOTION_NONE, MOTION_PAN_ZOOM };
// A clock in a corner of each monitor: none, the time, or the date and time.
enum Clock { CLOCK_NONE, CLOCK_TIME, CLOCK_DATE };

// A day of the calendar; year 0 for none.
struct Date {
    uint16_t year;
    uint8_t month, day;
};

struct Picture {
    char file[FILE_NAME_SIZE];   // a plain FILEnnnn.ext name, no path
    char caption[CAPTION_SIZE];  // "" when it has none
    Date taken;                  // the day it was taken, which the saver
                                 // shows in its place when it has none
};

struct Settings {
    char title[TITLE_SIZE];
    int seconds;                 // per picture, MIN_SECONDS to MAX_SECONDS
    Order order;
    Fit fit;
    uint32_t background;         // 0xRRGGBB
    Transition transition;
    Monitors monitors;
    Motion motion;
    Clock clock;
    char music[FILE_NAME_SIZE];  // a numbered file played looped in full screen; "" for none
    int volume;                  // 0 to MAX_VOLUME
    bool mute;                   // the music is not played at all
    int picture_count;
    Picture pictures[MAX_PICTURES];
    int caption_target;          // the picture a caption line goes to, -1 for none
};

// Why a line was refused.
enum LineProblem {
    LINE_OK,
    LINE_NO_EQUALS,              // neither blank, comment nor key=value
    LINE_UNKNOWN_KEY,
    LINE_BAD_VALUE,              // not a value of the key, or out of its range
    LINE_TOO_LONG,               // over LINE_LIMIT bytes, or a text over its field
    LINE_CONTROL_BYTE,           // a NUL or another control byte but tab
    LINE_BAD_PICTURE_NAME,       // a picture or music not named as the installer names a numbered file
    LINE_TOO_MANY_PICTURES,
    LINE_CAPTION_WITHOUT_PICTURE,  // a caption or date before any picture
};

struct ReadReport {
    int refused;                 // lines refused
    int first_line;              // 1-based number of the first refused line, 0 if none
    LineProblem first_problem;
};

// The settings of a slideshow with no data file: no title, no pictures,
// DEFAULT_SECONDS in sequence, fitted on black, fading, still, no clock, a
// picture on each monitor, no music, at MAX_VOLUME and not muted.
void DefaultSettings(Settings* settings);

// Applies the lines of a data file, `size` bytes at `data`, on top of what
// `settings` holds. Lines end at LF; a CR before it, a UTF-8 byte order
// mark at the start and a missing line end at the end are all accepted.
// Returns what was refused.
ReadReport ReadSettings(const char* data, size_t size, Settings* settings);

// Applies one setting, as a line "key=value" would (the key in any case).
// The saver sends the user's choices through here, so they pass the same
// checks as the file's.
LineProblem ApplySetting(Settings* settings, const char* key, const char* value);

// A colour written "RRGGBB", six hex digits of either case and nothing
// after them, as 0xRRGGBB; false for anything else.
bool ParseColour(const char* text, uint32_t* colour);

// Whether `name` is a name the installer gives a numbered file: "FILE", the
// number as package/names.h writes it (at least four digits, no zeros in
// front beyond those), a dot and one to three letters or digits. Any case.
bool IsPictureFileName(const char* name);

// Whether `year`-`month`-`day` is a day of the Gregorian calendar in the
// years 1601 to 9999, the ones the data file writes and Windows' date
// calls take.
bool IsCalendarDate(int year, int month, int day);

// The day of the week of a day IsCalendarDate takes, 0 for Sunday to 6,
// as SYSTEMTIME numbers them.
int DayOfWeek(const Date& date);

// Why `text` cannot be written as a title or caption (a field of
// `field_size` bytes with the terminator) that the reader gives back as it
// is: LINE_TOO_LONG, LINE_CONTROL_BYTE (a line end above all), or
// LINE_BAD_VALUE for a blank at either end, which the reader drops.
// LINE_OK when it can.
LineProblem TextProblem(const char* text, size_t field_size);

// The most bytes a data file WriteSettings writes can take, with the
// terminator: every line of the fullest Settings. Below the saver's 1 MiB.
const size_t SETTINGS_TEXT_LIMIT =
    320 + TITLE_SIZE + size_t(MAX_PICTURES) * (FILE_NAME_SIZE + CAPTION_SIZE + 44);

// Writes `settings` as a data file that ReadSettings reads back into the
// same settings: one line a setting with CR LF ends (the system's own, for
// a user who opens it), every setting written out, a picture's caption
// line and its date line ("taken=YYYY-MM-DD") after its picture line, and
// a terminator after the text. `out` has
// `size` bytes; SETTINGS_TEXT_LIMIT always suffice. Returns the length
// without the terminator, or -1 when it does not fit or a setting would
// not read back: a text TextProblem refuses, a picture name
// IsPictureFileName refuses, a date IsCalendarDate refuses, a number out
// of its range.
long WriteSettings(const Settings& settings, char* out, size_t size);

// The value texts the file and the user's settings use: "sequential",
// "shuffled"; "fit", "fill", "centre"; "cut", "fade"; "each", "span";
// "none", "pan-zoom"; "none", "time", "date"; and "no", "yes" for mute.
const char* OrderName(Order order);
const char* FitName(Fit fit);
const char* TransitionName(Transition transition);
const char* MonitorsName(Monitors monitors);
const char* MotionName(Motion motion);
const char* ClockName(Clock clock);
const char* MuteName(bool mute);

}  // namespace slideshow
