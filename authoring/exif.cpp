#include "authoring/exif.h"

#include <cstring>
#include <initializer_list>

namespace authoring {
namespace {

// Big- or little-endian fields of the Exif block, each read only within it.
struct TiffBlock {
    const uint8_t* data;
    size_t size;
    bool big_endian;
    bool U16(size_t at, uint32_t* value) const {
        if (at > size || size - at < 2) return false;
        *value = big_endian ? uint32_t(data[at] << 8 | data[at + 1])
                            : uint32_t(data[at + 1] << 8 | data[at]);
        return true;
    }
    bool U32(size_t at, uint32_t* value) const {
        uint32_t high, low;
        if (!U16(at, big_endian ? &high : &low) || !U16(at + 2, big_endian ? &low : &high))
            return false;
        *value = high << 16 | low;
        return true;
    }
};

const uint32_t TAG_ORIENTATION = 0x0112;
const uint32_t TAG_DATE_TIME = 0x0132;
const uint32_t TAG_EXIF_IFD = 0x8769;
const uint32_t TAG_DATE_TIME_ORIGINAL = 0x9003;
const uint32_t TAG_DATE_TIME_DIGITIZED = 0x9004;
const uint32_t TYPE_ASCII = 2, TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_IFD = 13;

// One entry of a directory: its type, its count of values and where its
// 4-byte value field is, which holds the values when they fit in it and
// their offset when they do not.
struct Entry {
    uint32_t type, count;
    size_t field;
};

// The block's byte order and the offset of IFD0 from its header; false for
// no TIFF header.
bool OpenTiff(const uint8_t* data, size_t size, TiffBlock* tiff, uint32_t* ifd0) {
    if (size < 8) return false;
    *tiff = TiffBlock{data, size, false};
    if (std::memcmp(data, "MM\0*", 4) == 0)
        tiff->big_endian = true;
    else if (std::memcmp(data, "II*\0", 4) != 0)
        return false;
    return tiff->U32(4, ifd0);
}

// The entry `tag` of the directory at `ifd`. The entries are read in turn,
// so one past the block, or a count of them that runs past it, ends the
// search there: false.
bool FindEntry(const TiffBlock& tiff, uint32_t ifd, uint32_t tag, Entry* found) {
    uint32_t count;
    if (!tiff.U16(ifd, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        uint32_t entry_tag;
        if (!tiff.U16(entry, &entry_tag) || !tiff.U16(entry + 2, &found->type) ||
            !tiff.U32(entry + 4, &found->count))
            return false;
        found->field = entry + 8;
        if (entry_tag == tag) return true;
    }
    return false;
}

// The date of an ASCII entry "YYYY:MM:DD HH:MM:SS" (the time not read),
// when its text lies within the block and is a day of the calendar.
bool DateOfEntry(const TiffBlock& tiff, const Entry& entry, slideshow::Date* date) {
    const size_t DATE_LENGTH = 10;
    if (entry.type != TYPE_ASCII || entry.count < DATE_LENGTH + 1) return false;
    uint32_t at;  // the count is over 4, so the field holds the offset
    if (!tiff.U32(entry.field, &at) || at > tiff.size || tiff.size - at < entry.count)
        return false;
    const uint8_t* text = tiff.data + at;
    int fields[3] = {0, 0, 0};
    const size_t widths[3] = {4, 2, 2};
    size_t i = 0;
    for (int f = 0; f < 3; ++f) {
        if (f > 0 && text[i++] != ':') return false;
        for (size_t end = i + widths[f]; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            fields[f] = fields[f] * 10 + (text[i] - '0');
        }
    }
    if (text[DATE_LENGTH] != ' ' && text[DATE_LENGTH] != '\0') return false;
    if (!slideshow::IsCalendarDate(fields[0], fields[1], fields[2])) return false;
    date->year = uint16_t(fields[0]);
    date->month = uint8_t(fields[1]);
    date->day = uint8_t(fields[2]);
    return true;
}

}  // namespace

int OrientationInExif(const uint8_t* data, size_t size) {
    TiffBlock tiff;
    uint32_t ifd0, value;
    Entry entry;
    if (!OpenTiff(data, size, &tiff, &ifd0) || !FindEntry(tiff, ifd0, TAG_ORIENTATION, &entry) ||
        entry.type != TYPE_SHORT || entry.count != 1 || !tiff.U16(entry.field, &value))
        return 1;
    return value >= 1 && value <= 8 ? int(value) : 1;
}

bool DateTakenInExif(const uint8_t* data, size_t size, slideshow::Date* date) {
    TiffBlock tiff;
    uint32_t ifd0, exif_ifd;
    Entry entry;
    if (!OpenTiff(data, size, &tiff, &ifd0)) return false;
    // The Exif IFD is one step from IFD0 and its own next-directory link
    // is never followed, so only a pointer back at IFD0 could loop.
    if (FindEntry(tiff, ifd0, TAG_EXIF_IFD, &entry) &&
        (entry.type == TYPE_LONG || entry.type == TYPE_IFD) && entry.count == 1 &&
        tiff.U32(entry.field, &exif_ifd) && exif_ifd != ifd0) {
        for (uint32_t tag : {TAG_DATE_TIME_ORIGINAL, TAG_DATE_TIME_DIGITIZED})
            if (FindEntry(tiff, exif_ifd, tag, &entry) && DateOfEntry(tiff, entry, date))
                return true;
    }
    return FindEntry(tiff, ifd0, TAG_DATE_TIME, &entry) && DateOfEntry(tiff, entry, date);
}

}  // namespace authoring
