// Pictures for the slideshow saver, which shows JPEG, GIF and BMP itself
// (OleLoadPicture): what a file is by its content, the orientation a
// camera wrote into a JPEG, and the file make packs for it, the picture
// itself where the saver can show it as it is, else one made from it: a
// baseline JPEG (jpeg_writer.h) from a JPEG, decoded by the tool's own
// decoder (jpeg_reader.h) or, for the kinds it leaves, stb_image; a 24-bit
// BMP from a lossless picture, decoded by stb_image. Every size is bounded before anything
// is decoded, and every result is made with integer arithmetic, so both
// builds of the tool give the same bytes. Nothing here keeps state between
// calls: pictures may be prepared on several threads at once.
#pragma once

#include "authoring/jpeg_writer.h"
#include "authoring/pixels.h"
#include "saver/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

enum class PictureFormat {
    None,   // no picture make knows
    Jpeg,
    Gif,
    Bmp,
    Png,
    Tiff,   // known, not taken: stb_image cannot read it
    WebP,   // the same
    Other,  // another that stb_image reads: PSD, TGA, PNM, PIC
};

// What the bytes are, by their content alone (never a name's extension).
PictureFormat SniffPicture(const uint8_t* data, size_t size);

// The orientation tag (0x0112) of a JPEG's Exif APP1 segment, 1 to 8 as
// the Exif standard numbers them; 1 (as it is) when there is none, or it
// or the segments before it are damaged. Reads only the segments before
// the scan, each within its own length and the `size` bytes given.
int ExifOrientation(const uint8_t* data, size_t size);

// The date taken (exif.h) in a JPEG's Exif APP1 segment, read as
// ExifOrientation reads; false, `date` untouched, when there is none.
bool ExifDateTaken(const uint8_t* data, size_t size, slideshow::Date* date);

// Decoding more pixels than this would take more memory than a slide is
// worth (400 MB at 4 bytes a pixel).
constexpr uint64_t PICTURE_PIXEL_LIMIT = 100000000;
// The memory decoding one picture may take; a picture that would need
// more is refused before anything is allocated.
constexpr uint64_t PICTURE_MEMORY_LIMIT = uint64_t(512) << 20;
// A file the saver reads at most; a larger one it passes over.
constexpr uint64_t SAVER_FILE_LIMIT = 64u << 20;

// Why make cannot use a picture, for a front that words it itself (the
// maker); the message make reports says it in make's words.
enum class PictureRefusal {
    None,
    Missing,        // no such file
    BrokenLink,     // a link to nothing
    Unreadable,     // cannot be read, no regular file, or too large a file
    NotAPicture,    // no picture make knows, by its content
    Tiff,           // known, not taken
    WebP,
    JpegNotTaken,   // arithmetic-coded, lossless, hierarchical or 12-bit
    Damaged,        // cut short, or does not decode
    TooManyPixels,  // more than PICTURE_PIXEL_LIMIT
    TooMuchMemory,  // more than PICTURE_MEMORY_LIMIT to decode
    TooManyScans,   // a JPEG of more scans, or scan passes, than make decodes
    // make's gathering (make_pictures.h), of what it was given:
    PassedOver,     // a file in a folder that is no picture, left out
    NoPictures,     // a folder that holds none
    TooMany,        // more pictures than the slideshow shows
};

// A file or folder make cannot use, and why, for a front that words it
// itself; each is reported in make's words all the same.
struct Refused {
    std::string path;
    PictureRefusal why = PictureRefusal::None;
};
using RefusedList = std::vector<Refused>;

struct PictureRules {
    int max_width = 1920;
    int max_height = 1200;
    uint32_t background = 0x000000; // 0xRRGGBB, under transparent pixels
    int quality = DEFAULT_JPEG_QUALITY; // of the JPEGs made, 1 to 100
    bool keep_image = false;        // fill `image` even for a picture kept as it is
};

struct PreparedPicture {
    std::vector<uint8_t> bytes;  // the file the saver gets
    const char* extension = "";  // ".JPG", ".GIF" or ".BMP", as it is named
    bool converted = false;      // made anew, not the picture as given
    std::string note;            // what was done, for a line after its name
    int width = 0, height = 0;   // as the saver shows it
    slideshow::Date taken = {0, 0, 0};  // a JPEG's Exif date taken; year 0: none
    Image image;                 // the pixels encoded, when converted; the
                                 // picture's, with keep_image
};

// The file make packs for the picture `file`: the picture as it is when it
// is a baseline JPEG (grey or colour, sequential Huffman coding), a GIF or
// a BMP within the rules' size (a JPEG also without an orientation to
// apply) and within SAVER_FILE_LIMIT. Otherwise it is decoded, composited
// onto the background where it has alpha, scaled to fit within the size
// and turned upright: a JPEG (also a progressive, CMYK or YCCK one, which
// some Windows cannot show) becomes a baseline JPEG of the rules' quality,
// any other picture a 24-bit BMP. Every picture is decoded whole (a JPEG
// that is scaled down at 1/2, 1/4 or 1/8 of its size where that is still
// no smaller than its new size), so a damaged one is found here, not by
// the saver. False, with `error` saying
// what is wrong for a message after the file's name, for no picture, a
// format that is not taken (TIFF, WebP, arithmetic-coded, lossless,
// hierarchical or 12-bit JPEG), more than PICTURE_PIXEL_LIMIT pixels, more
// than PICTURE_MEMORY_LIMIT to decode, a file cut short or a
// picture that does not decode; `refusal`, when given, says which.
bool PreparePicture(const std::vector<uint8_t>& file, const PictureRules& rules,
                    PreparedPicture* out, std::string* error,
                    PictureRefusal* refusal = nullptr);

// The picture as a 24-bit BMP file, rows bottom up as the format has them.
std::vector<uint8_t> EncodeBmp(const Image& image);
// The picture as a PNG file.
std::vector<uint8_t> EncodePng(const Image& image);

}  // namespace authoring
