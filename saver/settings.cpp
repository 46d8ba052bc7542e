/*
 * Turns the text of a slideshow's data file into a Settings record and writes such a record back
 * as text. ReadSettings cuts the bytes into lines, ReadLine checks and splits each one, and
 * ApplySetting checks the value for its key and stores it. DefaultSettings has to run on a fresh
 * record first, because reading only changes what accepted lines name. Picture, caption and date
 * lines depend on their order: caption_target carries the current picture from one call to the
 * next. WriteSettings goes the other way, using the same key constants and name tables, and
 * applies the reader's checks to texts, numbers, file names and dates before it puts them out.
 */
#include "saver/settings.h"

#include "package/names.h"

#include <cstring>

namespace slideshow {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* a, const char* b) {
    // The loop ends at the first difference or at the end of `a`, so the comparison after it
    // decides: "fit" against "fits" stops at NUL against 's' and is unequal. Only ASCII letters
    // are folded; other bytes must match exactly.
    for (; *a != '\0' && LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
    }
    return LowerAscii(*a) == LowerAscii(*b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    c = LowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Copies `text` into a field of `size` bytes, or refuses a text that would
// have to be cut.
LineProblem CopyText(const char* text, char* field, size_t size) {
    size_t length = std::strlen(text);
    // A text of exactly `size` bytes is refused too, since the terminator needs one. The field is
    // untouched on refusal, so the earlier value stays.
    if (length >= size) return LINE_TOO_LONG;
    std::memcpy(field, text, length + 1);
    return LINE_OK;
}

// Plain decimal digits and nothing else; larger numbers than any range
// asks for stop counting, so none can overflow.
bool ParseCount(const char* text, long* value) {
    if (*text == '\0') return false;
    long result = 0;
    for (; *text != '\0'; ++text) {
        if (!IsDigit(*text)) return false;
        // Growth stops once the result has seven digits, so it never passes 9999999, which fits a
        // 32-bit long. "99999999999" stays at 9999999, still far above MAX_SECONDS, and SetNumber
        // refuses it. The remaining characters are still checked for being digits.
        if (result < 1000000) result = result * 10 + (*text - '0');
    }
    *value = result;
    return true;
}

// The index of `text` among `names`, or -1.
int FindName(const char* text, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (SameIgnoringCase(text, names[i])) return i;
    return -1;
}

// The keys, read and written alike.
const char KEY_TITLE[] = "title";
const char KEY_SECONDS[] = "seconds";
const char KEY_ORDER[] = "order";
const char KEY_FIT[] = "fit";
const char KEY_BACKGROUND[] = "background";
const char KEY_TRANSITION[] = "transition";
const char KEY_MONITORS[] = "monitors";
const char KEY_MOTION[] = "motion";
const char KEY_CLOCK[] = "clock";
const char KEY_MUSIC[] = "music";
const char KEY_VOLUME[] = "volume";
const char KEY_MUTE[] = "mute";
const char KEY_PICTURE[] = "picture";
const char KEY_CAPTION[] = "caption";
const char KEY_TAKEN[] = "taken";

// In these tables a word's index is its enumeration's value: SetChoice casts the index to the
// enumeration and OrderName and its siblings index with it. A new enumerator needs its word at the
// same position.
const char* const ORDER_NAMES[] = {"sequential", "shuffled"};
const char* const FIT_NAMES[] = {"fit", "fill", "centre"};
const char* const TRANSITION_NAMES[] = {"cut", "fade"};
const char* const MONITORS_NAMES[] = {"each", "span"};
const char* const MOTION_NAMES[] = {"none", "pan-zoom"};
const char* const CLOCK_NAMES[] = {"none", "time", "date"};
const char* const MUTE_NAMES[] = {"no", "yes"};

// A word of the list into an enumeration, or the line is refused.
template <typename Enum, int N>
LineProblem SetChoice(const char* value, const char* const (&names)[N], Enum* field) {
    // N comes from the table itself, so the search covers exactly its words. For mute the type is
    // bool: "no" at index 0 gives false and "yes" at 1 gives true.
    int index = FindName(value, names, N);
    if (index < 0) return LINE_BAD_VALUE;
    *field = Enum(index);
    return LINE_OK;
}

// A number of decimal digits from `low` to `high` into `field`.
LineProblem SetNumber(const char* value, long low, long high, int* field) {
    long number = 0;
    if (!ParseCount(value, &number) || number < low || number > high) return LINE_BAD_VALUE;
    *field = int(number);
    return LINE_OK;
}

// Decimal digits of a number 0 or more, in `digits` of at least 12 bytes.
const char* DecimalText(int value, char* digits) {
    // Digits are filled in from the end, so the result usually starts inside the buffer: 60 is
    // returned as a pointer to digits + 9. It lasts only until the buffer is used again. The do
    // loop runs at least once, so that 0 gives "0".
    char* digit = digits + 11;
    *digit = '\0';
    do *--digit = char('0' + value % 10);
    while ((value /= 10) > 0);
    return digit;
}

// A caption after a refused picture would otherwise land on the one before.
LineProblem AddPicture(Settings* settings, const char* name) {
    settings->caption_target = -1;
    if (!IsPictureFileName(name)) return LINE_BAD_PICTURE_NAME;
    if (settings->picture_count >= MAX_PICTURES) return LINE_TOO_MANY_PICTURES;
    // Set only once the name and the room for it are accepted, so a refused picture leaves -1 and
    // the caption and date lines after it are refused as well.
    settings->caption_target = settings->picture_count;
    Picture& picture = settings->pictures[settings->picture_count];
    // The result can be ignored: IsPictureFileName has already refused names that would not fit
    // the field.
    CopyText(name, picture.file, sizeof picture.file);
    // DefaultSettings leaves the picture array as it was, so a slot may hold old data; caption and
    // date are cleared here because their lines are optional.
    picture.caption[0] = '\0';
    picture.taken = Date{0, 0, 0};
    ++settings->picture_count;
    return LINE_OK;
}

// "YYYY-MM-DD", four digits, two and two, a day of the calendar, and
// nothing after it.
bool ParseDate(const char* text, Date* date) {
    int fields[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        // From the second field on, a dash must come first. A text that ends early fails here or
        // at the digit test, as its NUL is neither, so nothing past it is read.
        if (f > 0 && *text++ != '-') return false;
        for (int i = 0; i < widths[f]; ++i, ++text) {
            if (!IsDigit(*text)) return false;
            fields[f] = fields[f] * 10 + (*text - '0');
        }
    }
    // The calendar check also keeps the fields within the narrow types they are cast to below.
    if (*text != '\0' || !IsCalendarDate(fields[0], fields[1], fields[2])) return false;
    *date = Date{uint16_t(fields[0]), uint8_t(fields[1]), uint8_t(fields[2])};
    return true;
}

// Blanks off both ends of a NUL-terminated text, in place.
char* Trim(char* text) {
    while (IsBlank(*text)) ++text;
    size_t length = std::strlen(text);
    while (length > 0 && IsBlank(text[length - 1])) text[--length] = '\0';
    return text;
}

// One line without its line end, `length` bytes.
LineProblem ReadLine(const char* line, size_t length, Settings* settings) {
    // This limit is what makes the local buffer large enough for the line and its terminator.
    if (length > size_t(LINE_LIMIT)) return LINE_TOO_LONG;
    char text[LINE_LIMIT + 1];
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(line[i]);
        // A NUL inside the line is refused here; the string functions below would otherwise take
        // it for the end and silently drop the rest. Bytes from 0x80 up pass, so UTF-8 text is
        // kept.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return LINE_CONTROL_BYTE;
        text[i] = line[i];
    }
    text[length] = '\0';
    char* key = Trim(text);
    if (*key == '\0' || *key == ';' || *key == '#') return LINE_OK;
    // The first equals sign splits the line, so a value may hold more of them: "title=a=b" gives
    // the title "a=b".
    char* equals = std::strchr(key, '=');
    if (equals == nullptr) return LINE_NO_EQUALS;
    *equals = '\0';
    // The key is trimmed again because blanks may stand between it and the equals sign.
    return ApplySetting(settings, Trim(key), Trim(equals + 1));
}

// Appends text to the output while it has room; counts what it needs in any
// case.
struct Writer {
    char* out;
    size_t size;
    size_t length;
    void Put(const char* text) {
        // `length` goes on counting after the output is full, which is how WriteSettings finds out
        // at the end that the text did not fit.
        for (; *text != '\0'; ++text, ++length)
            if (length < size) out[length] = *text;
    }
    void Line(const char* key, const char* value) {
        Put(key);
        Put("=");
        Put(value);
        Put("\r\n");
    }
};

}  // namespace

bool ParseColour(const char* text, uint32_t* colour) {
    uint32_t value = 0;
    for (int i = 0; i < 6; ++i) {
        int digit = HexDigit(text[i]);
        // A short text stops here at its NUL, so text[6] is read only after six digits. `colour`
        // is written only on success, which lets ApplySetting pass the setting's own field.
        if (digit < 0) return false;
        value = value * 16 + uint32_t(digit);
    }
    if (text[6] != '\0') return false;
    *colour = value;
    return true;
}


void DefaultSettings(Settings* settings) {
    settings->title[0] = '\0';
    settings->seconds = DEFAULT_SECONDS;
    settings->order = ORDER_SEQUENTIAL;
    settings->fit = FIT_FIT;
    settings->background = 0x000000;
    settings->transition = TRANSITION_FADE;
    settings->monitors = MONITORS_EACH;
    settings->motion = MOTION_NONE;
    settings->clock = CLOCK_NONE;
    settings->music[0] = '\0';
    settings->volume = MAX_VOLUME;
    settings->mute = false;
    // A count of 0 is enough to drop the pictures; the array's contents are not cleared.
    settings->picture_count = 0;
    settings->caption_target = -1;
}

// Keys are tried one by one and a refused value leaves its setting as it was. A repeated key
// replaces the earlier value, except for "picture", which appends.
LineProblem ApplySetting(Settings* settings, const char* key, const char* value) {
    if (SameIgnoringCase(key, KEY_TITLE))
        return CopyText(value, settings->title, sizeof settings->title);
    if (SameIgnoringCase(key, KEY_SECONDS))
        return SetNumber(value, MIN_SECONDS, MAX_SECONDS, &settings->seconds);
    if (SameIgnoringCase(key, KEY_ORDER)) return SetChoice(value, ORDER_NAMES, &settings->order);
    // Both spellings: authors write the one of their own English.
    if (SameIgnoringCase(key, KEY_FIT))
        return SetChoice(SameIgnoringCase(value, "center") ? "centre" : value, FIT_NAMES,
                         &settings->fit);
    if (SameIgnoringCase(key, KEY_TRANSITION))
        return SetChoice(value, TRANSITION_NAMES, &settings->transition);
    if (SameIgnoringCase(key, KEY_MONITORS))
        return SetChoice(value, MONITORS_NAMES, &settings->monitors);
    if (SameIgnoringCase(key, KEY_MOTION)) return SetChoice(value, MOTION_NAMES, &settings->motion);
    if (SameIgnoringCase(key, KEY_CLOCK)) return SetChoice(value, CLOCK_NAMES, &settings->clock);
    if (SameIgnoringCase(key, KEY_BACKGROUND))
        return ParseColour(value, &settings->background) ? LINE_OK : LINE_BAD_VALUE;
    if (SameIgnoringCase(key, KEY_PICTURE)) return AddPicture(settings, value);
    // The music is a numbered file of the data directory, as a picture is.
    if (SameIgnoringCase(key, KEY_MUSIC)) {
        if (!IsPictureFileName(value)) return LINE_BAD_PICTURE_NAME;
        return CopyText(value, settings->music, sizeof settings->music);
    }
    if (SameIgnoringCase(key, KEY_VOLUME))
        return SetNumber(value, 0, MAX_VOLUME, &settings->volume);
    if (SameIgnoringCase(key, KEY_MUTE)) return SetChoice(value, MUTE_NAMES, &settings->mute);
    if (SameIgnoringCase(key, KEY_CAPTION)) {
        // A caption belongs to the picture line before it.
        if (settings->caption_target < 0) return LINE_CAPTION_WITHOUT_PICTURE;
        Picture& picture = settings->pictures[settings->caption_target];
        return CopyText(value, picture.caption, sizeof picture.caption);
    }
    if (SameIgnoringCase(key, KEY_TAKEN)) {
        // A date follows the same rule as a caption and reports the same problem when no accepted
        // picture comes before it.
        if (settings->caption_target < 0) return LINE_CAPTION_WITHOUT_PICTURE;
        return ParseDate(value, &settings->pictures[settings->caption_target].taken)
                   ? LINE_OK
                   : LINE_BAD_VALUE;
    }
    return LINE_UNKNOWN_KEY;
}

ReadReport ReadSettings(const char* data, size_t size, Settings* settings) {
    ReadReport report = {0, 0, LINE_OK};
    size_t at = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) at = 3;
    for (int number = 1; at < size; ++number) {
        const void* found = std::memchr(data + at, '\n', size - at);
        size_t end = found ? size_t(static_cast<const char*>(found) - data) : size;
        size_t length = end - at;
        // The length test keeps the look back inside this line; on an empty line the byte before
        // `end` belongs to the previous one, or to nothing at all.
        if (length > 0 && data[end - 1] == '\r') --length;
        LineProblem problem = ReadLine(data + at, length, settings);
        if (problem != LINE_OK) {
            // Only the first refusal fills in the line and problem; later ones just add to the
            // count. Reading goes on after each.
            if (report.refused++ == 0) {
                report.first_line = number;
                report.first_problem = problem;
            }
        }
        // After a last line without a line end this is size + 1, which still ends the loop.
        at = end + 1;
    }
    return report;
}

bool IsPictureFileName(const char* name) {
    // The length limit leaves at most 15 digits after "FILE", so the 64-bit number below cannot
    // overflow before its range is checked.
    if (std::strlen(name) >= size_t(FILE_NAME_SIZE)) return false;
    if (!(LowerAscii(name[0]) == 'f' && LowerAscii(name[1]) == 'i' &&
          LowerAscii(name[2]) == 'l' && LowerAscii(name[3]) == 'e'))
        return false;
    const char* p = name + 4;
    uint64_t number = 0;
    int digits = 0;
    for (; IsDigit(*p); ++p, ++digits) number = number * 10 + uint64_t(*p - '0');
    // Ten digits can still exceed 32 bits: 4294967295 passes and 4294967296 is refused, so the
    // cast further down loses nothing.
    if (digits < 4 || digits > 10 || number > 0xFFFFFFFFu || *p != '.') return false;
    char extension[4] = {'.', '\0', '\0', '\0'};
    int letters = 0;
    for (++p; *p != '\0'; ++p, ++letters) {
        char c = LowerAscii(*p);
        if (letters == 3 || !(IsDigit(c) || (c >= 'a' && c <= 'z'))) return false;
        extension[letters + 1] = *p;
    }
    if (letters == 0) return false;
    // The installer's own spelling of that number: this refuses zeros in
    // front that it never writes.
    char expected[FILE_NAME_SIZE];
    if (NumberedFileName(uint32_t(number), extension, expected, sizeof expected) < 0)
        return false;
    return SameIgnoringCase(name, expected);
}

bool IsCalendarDate(int year, int month, int day) {
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

int DayOfWeek(const Date& date) {
    // Counted from March, so that a leap day ends its year.
    static const int SHIFT[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before. For 2024-02-29 the year is 2023, the sum
    // 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, a Thursday. The month must be 1 to
    // 12, so the empty date with month 0 must not come here.
    int year = date.year - (date.month < 3 ? 1 : 0);
    return (year + year / 4 - year / 100 + year / 400 + SHIFT[date.month - 1] + date.day) % 7;
}

LineProblem TextProblem(const char* text, size_t field_size) {
    size_t length = std::strlen(text);
    if (length >= field_size) return LINE_TOO_LONG;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        // The same test as in ReadLine; the two must agree, or a text could be written that is
        // refused on reading.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return LINE_CONTROL_BYTE;
    }
    // The reader drops blanks around a value.
    if (length > 0 && (IsBlank(text[0]) || IsBlank(text[length - 1]))) return LINE_BAD_VALUE;
    return LINE_OK;
}

long WriteSettings(const Settings& settings, char* out, size_t size) {
    if (TextProblem(settings.title, sizeof settings.title) != LINE_OK ||
        settings.seconds < MIN_SECONDS || settings.seconds > MAX_SECONDS ||
        settings.background > 0xFFFFFF || settings.picture_count < 0 ||
        settings.picture_count > MAX_PICTURES || settings.volume < 0 ||
        settings.volume > MAX_VOLUME ||
        (settings.music[0] != '\0' && !IsPictureFileName(settings.music)))
        return -1;
    Writer writer = {out, size, 0};
    writer.Put("; Settings of a slideshow (docs/SLIDESHOW.md)\r\n");
    if (settings.title[0] != '\0') writer.Line(KEY_TITLE, settings.title);
    char number[12];
    // `number` is used again for the volume, which works because Line copies the text out at once.
    writer.Line(KEY_SECONDS, DecimalText(settings.seconds, number));
    writer.Line(KEY_ORDER, OrderName(settings.order));
    writer.Line(KEY_FIT, FitName(settings.fit));
    char colour[7];
    // Takes the highest four bits first, with shifts from 20 down to 0, so 0xFF8000 becomes
    // "FF8000".
    for (int i = 0; i < 6; ++i)
        colour[i] = "0123456789ABCDEF"[(settings.background >> (20 - 4 * i)) & 15];
    colour[6] = '\0';
    writer.Line(KEY_BACKGROUND, colour);
    writer.Line(KEY_TRANSITION, TransitionName(settings.transition));
    writer.Line(KEY_MONITORS, MonitorsName(settings.monitors));
    writer.Line(KEY_MOTION, MotionName(settings.motion));
    writer.Line(KEY_CLOCK, ClockName(settings.clock));
    // Left out when there is no music, since the reader refuses an empty name.
    if (settings.music[0] != '\0') writer.Line(KEY_MUSIC, settings.music);
    writer.Line(KEY_VOLUME, DecimalText(settings.volume, number));
    writer.Line(KEY_MUTE, MuteName(settings.mute));
    for (int i = 0; i < settings.picture_count; ++i) {
        const Picture& picture = settings.pictures[i];
        const Date& taken = picture.taken;
        // Pictures are checked as they are reached, so a refusal here can leave part of the text
        // in `out` without a terminator. The caller must go by the return value.
        if (!IsPictureFileName(picture.file) ||
            TextProblem(picture.caption, sizeof picture.caption) != LINE_OK ||
            (taken.year != 0 && !IsCalendarDate(taken.year, taken.month, taken.day)))
            return -1;
        // The picture line has to come first, as the reader gives the caption and date to the
        // latest picture.
        writer.Line(KEY_PICTURE, picture.file);
        if (picture.caption[0] != '\0') writer.Line(KEY_CAPTION, picture.caption);
        if (taken.year != 0) {
            char date[11];
            int fields[3] = {taken.year, taken.month, taken.day};
            char* at = date;
            for (int f = 0; f < 3; ++f) {
                if (f > 0) *at++ = '-';
                // Fixed widths with zeros in front, as ParseDate demands: the scale starts at 1000
                // for the year and at 10 for the others, so month 7 becomes "07".
                for (int scale = f == 0 ? 1000 : 10; scale > 0; scale /= 10)
                    *at++ = char('0' + fields[f] / scale % 10);
            }
            *at = '\0';
            writer.Line(KEY_TAKEN, date);
        }
    }
    // A length equal to `size` fails too, as the terminator needs a byte; this also covers a size
    // of 0.
    if (writer.length >= size) return -1;
    out[writer.length] = '\0';
    return long(writer.length);
}

// The name functions index their tables unchecked, so the value passed must be one of the
// enumerators.
const char* OrderName(Order order) { return ORDER_NAMES[order]; }
const char* FitName(Fit fit) { return FIT_NAMES[fit]; }
const char* TransitionName(Transition transition) { return TRANSITION_NAMES[transition]; }
const char* MonitorsName(Monitors monitors) { return MONITORS_NAMES[monitors]; }
const char* MotionName(Motion motion) { return MOTION_NAMES[motion]; }
const char* ClockName(Clock clock) { return CLOCK_NAMES[clock]; }
const char* MuteName(bool mute) { return MUTE_NAMES[mute ? 1 : 0]; }

}  // namespace slideshow
