// The tags make reads from the TIFF structure of a JPEG's Exif APP1
// segment (the bytes after its "Exif\0\0"): the orientation and the date
// the picture was taken. Every field is read within the `size` bytes
// given; an offset out of them, a count of entries running past them or a
// directory pointing back at IFD0 ends the search with nothing found.
#pragma once

#include "saver/settings.h"

#include <cstddef>
#include <cstdint>

namespace authoring {

// IFD0's orientation (0x0112, a SHORT of count 1), 1 to 8; 1 (as it is)
// when there is none, or it or the structure is damaged.
int OrientationInExif(const uint8_t* tiff, size_t size);

// The day the picture was taken: DateTimeOriginal (0x9003) of the Exif IFD,
// else its DateTimeDigitized (0x9004), else IFD0's DateTime (0x0132), the
// first of them that is a day slideshow::IsCalendarDate takes. Each is an
// ASCII "YYYY:MM:DD HH:MM:SS"; only the date is read, and one of zeros or
// blanks (a camera's "unknown") is passed over. False when none is.
bool DateTakenInExif(const uint8_t* tiff, size_t size, slideshow::Date* date);

}  // namespace authoring
