// The date taken in an Exif block: which tag gives it, in either byte
// order, and what a damaged block or a date that is no day gives (none),
// never reading outside the block however it is cut.
#include "authoring/exif.h"
#include "authoring/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint16_t DATE_TIME = 0x0132, EXIF_IFD = 0x8769, ORIGINAL = 0x9003, DIGITIZED = 0x9004;
const uint16_t ASCII = 2, LONG = 4;

// One directory entry. Values over 4 bytes go after the directories, unless
// `offset` puts their pointer somewhere else.
struct Field {
    uint16_t tag, type;
    uint32_t count;
    Bytes value;
    uint32_t offset = 0;
};

Field Text(uint16_t tag, const std::string& text) {
    Bytes value(text.begin(), text.end());
    value.push_back(0);
    return Field{tag, ASCII, uint32_t(value.size()), value};
}

Field Pointer(uint16_t tag, uint32_t offset) { return Field{tag, LONG, 1, {}, offset}; }

struct TiffWriter {
    bool big;
    Bytes out;
    void U16(size_t at, uint32_t v) {
        out[at + (big ? 0 : 1)] = uint8_t(v >> 8);
        out[at + (big ? 1 : 0)] = uint8_t(v);
    }
    void U32(size_t at, uint32_t v) {
        U16(at + (big ? 0 : 2), v >> 16);
        U16(at + (big ? 2 : 0), v & 0xFFFF);
    }
};

// A TIFF block: its header, IFD0 at 8 and, when `exif` has fields, the
// Exif IFD after it with IFD0 pointing at it, then the long values.
Bytes Tiff(bool big, std::vector<Field> ifd0, const std::vector<Field>& exif) {
    size_t exif_at = 8 + 2 + 12 * (ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
    if (!exif.empty()) ifd0.push_back(Pointer(EXIF_IFD, uint32_t(exif_at)));
    size_t data_at = exif.empty() ? exif_at : exif_at + 2 + 12 * exif.size() + 4;
    TiffWriter w{big, Bytes(data_at)};
    std::memcpy(w.out.data(), big ? "MM\0*" : "II*\0", 4);
    w.U32(4, 8);
    auto directory = [&w](size_t at, const std::vector<Field>& fields) {
        w.U16(at, uint32_t(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            size_t entry = at + 2 + 12 * i;
            w.U16(entry, f.tag);
            w.U16(entry + 2, f.type);
            w.U32(entry + 4, f.count);
            if (f.value.size() > 4) {
                w.U32(entry + 8, f.offset ? f.offset : uint32_t(w.out.size()));
                w.out.insert(w.out.end(), f.value.begin(), f.value.end());
            } else if (f.offset || f.value.empty()) {
                w.U32(entry + 8, f.offset);
            } else {
                std::memcpy(&w.out[entry + 8], f.value.data(), f.value.size());
            }
        }
    };
    directory(8, ifd0);
    if (!exif.empty()) directory(exif_at, exif);
    return w.out;
}

struct DateCase {
    const char* name;
    bool big_endian;
    std::vector<Field> ifd0, exif;
    const char* date;  // "YYYY-MM-DD", or nullptr for none
};

std::string Shown(bool found, const slideshow::Date& d) {
    if (!found) return "none";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

class ExifDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(ExifDateTest, DateTaken) {
    const DateCase& c = GetParam();
    Bytes tiff = Tiff(c.big_endian, c.ifd0, c.exif);
    slideshow::Date date = {0, 0, 0};
    bool found = authoring::DateTakenInExif(tiff.data(), tiff.size(), &date);
    EXPECT_EQ(Shown(found, date), c.date ? c.date : "none");
    // Cut anywhere, each copy exactly its size so that a sanitizer sees a
    // read past it: no date, or one of the calendar.
    for (size_t size = 0; size < tiff.size(); ++size) {
        Bytes cut(tiff.begin(), tiff.begin() + long(size));
        slideshow::Date part = {0, 0, 0};
        if (authoring::DateTakenInExif(cut.data(), cut.size(), &part)) {
            EXPECT_TRUE(slideshow::IsCalendarDate(part.year, part.month, part.day)) << size;
        }
    }
}

const char A[] = "2019:03:04 05:06:07", B[] = "2021:11:12 13:14:15", C[] = "2024:07:14 10:00:00";

const DateCase DATES[] = {
    {"LittleEndianOriginal", false, {}, {Text(ORIGINAL, C)}, "2024-07-14"},
    {"BigEndianOriginal", true, {}, {Text(ORIGINAL, C)}, "2024-07-14"},
    {"OriginalBeforeTheOthers", false, {Text(DATE_TIME, A)},
     {Text(DIGITIZED, B), Text(ORIGINAL, C)}, "2024-07-14"},
    {"DigitizedWithoutOriginal", true, {Text(DATE_TIME, A)}, {Text(DIGITIZED, B)}, "2021-11-12"},
    {"DateTimeWithoutExifIfd", false, {Text(DATE_TIME, A)}, {}, "2019-03-04"},
    {"UnknownOriginalFallsBack", false, {},
     {Text(ORIGINAL, "0000:00:00 00:00:00"), Text(DIGITIZED, B)}, "2021-11-12"},
    {"BlankOriginal", false, {}, {Text(ORIGINAL, "    :  :     :  :  ")}, nullptr},
    {"DateAlone", false, {}, {Text(ORIGINAL, "2024:07:14")}, "2024-07-14"},
    {"LeapDay", true, {}, {Text(ORIGINAL, "2024:02:29 00:00:00")}, "2024-02-29"},
    {"NoLeapDay", true, {}, {Text(ORIGINAL, "1900:02:29 00:00:00")}, nullptr},
    {"ThirteenthMonth", false, {}, {Text(ORIGINAL, "2024:13:01 00:00:00")}, nullptr},
    {"OtherSeparator", false, {}, {Text(ORIGINAL, "2024-07-14 10:00:00")}, nullptr},
    {"MoreAfterTheDay", false, {}, {Text(ORIGINAL, "2024:07:140 10:00")}, nullptr},
    {"TooShort", false, {}, {Text(ORIGINAL, "2024:07")}, nullptr},
    {"NotAscii", false, {}, {Field{ORIGINAL, 7, 20, Text(0, C).value}}, nullptr},
    {"NoDateTags", false, {Field{0x0112, 3, 1, {1, 0}}}, {Field{0x9000, 7, 4, {'0', '2', '3', '2'}}},
     nullptr},
    {"TextOutsideTheBlock", false, {Text(DATE_TIME, A)},
     {Field{ORIGINAL, ASCII, 20, Text(0, C).value, 0xFFFFFFF0}}, "2019-03-04"},
    {"TextRunningPastTheBlock", false, {}, {Field{ORIGINAL, ASCII, 0xFFFFFFFF, Text(0, C).value}},
     nullptr},
    {"ExifIfdOutsideTheBlock", false, {Pointer(EXIF_IFD, 0x7FFFFFFF), Text(DATE_TIME, A)}, {},
     "2019-03-04"},
    // An Exif IFD that is IFD0 again: its DateTimeOriginal, where no
    // camera puts it, shows the loop was not followed.
    {"ExifIfdLoopingBack", false, {Pointer(EXIF_IFD, 8), Text(ORIGINAL, C)}, {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Exif, ExifDateTest, ::testing::ValuesIn(DATES),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ExifDate, NoTiffHeaderNoDate) {
    Bytes tiff = Tiff(false, {Text(DATE_TIME, A)}, {});
    tiff[0] = 'X';
    slideshow::Date date = {0, 0, 0};
    EXPECT_FALSE(authoring::DateTakenInExif(tiff.data(), tiff.size(), &date));
}

// In a JPEG: the first Exif APP1 gives the date, after segments of other
// kinds and an APP1 of another (XMP's).
TEST(ExifDate, FromTheJpegsExifSegment) {
    Bytes tiff = Tiff(true, {}, {Text(ORIGINAL, C)});
    auto segment = [](uint8_t marker, const std::string& name, const Bytes& body) {
        Bytes out = {0xFF, marker, 0, 0};
        for (char c : name) out.push_back(uint8_t(c));
        out.insert(out.end(), body.begin(), body.end());
        size_t length = out.size() - 2;
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
        return out;
    };
    Bytes jpeg = {0xFF, 0xD8};
    for (const Bytes& part : {segment(0xE0, std::string("JFIF\0", 5), Bytes(9)),
                              segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), {}),
                              segment(0xE1, std::string("Exif\0\0", 6), tiff), Bytes{0xFF, 0xDA}})
        jpeg.insert(jpeg.end(), part.begin(), part.end());
    slideshow::Date date = {0, 0, 0};
    ASSERT_TRUE(authoring::ExifDateTaken(jpeg.data(), jpeg.size(), &date));
    EXPECT_EQ(Shown(true, date), "2024-07-14");
    // The same block after the scan has begun is not read.
    Bytes late = {0xFF, 0xD8, 0xFF, 0xDA};
    late.insert(late.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_FALSE(authoring::ExifDateTaken(late.data(), late.size(), &date));
}

}  // namespace
