/*
 * Turns a picture file in memory into the bytes to pack. PreparePicture leads: it sniffs the
 * format, reads the dimensions from the header, works out the size to show, and only then decodes
 * to RGB over the background. From there a picture either passes through with its own bytes or
 * goes through Resize, Orient and EncodeBmp, in that order. The helpers keep no state of their
 * own; they hand on Image values and byte vectors, and Span holds the whole-number weights Resize
 * works with.
 */
#include "cli/picture.h"

#include <algorithm>
#include <cstring>

// stb_image and stb_image_write, compiled here for this file alone. Only
// the integer paths: no SIMD, whose rounding could differ between the two
// builds, and no HDR, which is floating point; pictures come from memory.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_SIMD
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace cli {
namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// Big- or little-endian fields of the Exif block, each read only within it.
struct TiffBlock {
    const uint8_t* data;
    size_t size;
    bool big_endian;
    // `at` is compared with `size` first so that the subtraction cannot wrap round for an offset
    // past the end.
    bool U16(size_t at, uint32_t* value) const {
        if (at > size || size - at < 2) return false;
        *value = big_endian ? uint32_t(data[at] << 8 | data[at + 1])
                            : uint32_t(data[at + 1] << 8 | data[at]);
        return true;
    }
    // Reads two halves, and the byte order decides which comes first: bytes 00 00 00 08 give high
    // 0 and low 8 when big-endian. The first read proves that at + 2 is within the block, so the
    // second offset cannot overflow.
    bool U32(size_t at, uint32_t* value) const {
        uint32_t high, low;
        if (!U16(at, big_endian ? &high : &low) || !U16(at + 2, big_endian ? &low : &high))
            return false;
        *value = high << 16 | low;
        return true;
    }
};

// The orientation in the TIFF structure of an Exif segment: IFD0's entry
// 0x0112, a SHORT of count 1.
int OrientationInTiff(const uint8_t* data, size_t size) {
    if (size < 8) return 1;
    TiffBlock tiff{data, size, false};
    if (std::memcmp(data, "MM\0*", 4) == 0)
        tiff.big_endian = true;
    else if (std::memcmp(data, "II*\0", 4) != 0)
        return 1;
    uint32_t ifd, count;
    // Offsets count from the start of the TIFF header, which is where `data` begins. The directory
    // is a 2-byte entry count followed by entries of 12 bytes.
    if (!tiff.U32(4, &ifd) || !tiff.U16(ifd, &count)) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        uint32_t tag, type, values, value;
        // A count larger than the block holds ends here at the first entry that does not fit, so
        // the loop needs no check of `count` beforehand.
        if (!tiff.U16(entry, &tag) || !tiff.U16(entry + 2, &type) ||
            !tiff.U32(entry + 4, &values) || !tiff.U16(entry + 8, &value))
            return 1;
        // A SHORT fills the first two of the four value bytes in either byte order, so the 16-bit
        // read at entry + 8 suits both. The first entry with this tag decides, even when its value
        // is unusable.
        if (tag == 0x0112) return type == 3 && values == 1 && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

// Rounds to the nearest: colour 200 at alpha 128 over 0 is (25600 + 127) / 255 = 100. Alpha 255
// gives the colour and alpha 0 the background exactly.
uint8_t Mix(int colour, int alpha, int background) {
    return uint8_t((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// The area filter along one axis, from `from` samples to `to`: old sample
// j spans [j * to, (j + 1) * to) and new sample i spans [i * from, (i + 1)
// * from), so every weight is a whole number and each new sample's add up
// to `from`.
struct Span {
    // From 5 samples to 2, new sample 0 spans [0, 5) and takes old samples 0, 1 and 2 with weights
    // 2, 2 and 1; new sample 1 spans [5, 10) and takes 2, 3 and 4 with weights 1, 2 and 2.
    uint64_t from, to, low, high;
    Span(uint64_t from_, uint64_t to_, uint64_t i)
        : from(from_), to(to_), low(i * from_), high((i + 1) * from_) {}
    uint64_t first() const { return low / to; }
    // This also keeps loops inside the old samples: the last `high` is from * to, which sample
    // `from` would start at, so it is not covered.
    bool covers(uint64_t j) const { return j * to < high; }
    uint64_t weight(uint64_t j) const {
        uint64_t begin = j * to > low ? j * to : low;
        uint64_t end = (j + 1) * to < high ? (j + 1) * to : high;
        return end - begin;
    }
    uint8_t average(uint64_t sum) const { return uint8_t((sum + from / 2) / from); }
};

// The stb writers deliver a file in several pieces, so each call adds to the vector passed as
// `context`.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string Reason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown";
}

const char* FormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Png: return "PNG";
    default: return "picture";
    }
}

}  // namespace

// Fixed signatures come first, so a damaged JPEG is still called a JPEG and the decoding error can
// name it. stb_image's own probing is left for last, since formats such as TGA have no signature
// at the start.
PictureFormat SniffPicture(const uint8_t* data, size_t size) {
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return PictureFormat::Jpeg;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return PictureFormat::Gif;
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::Png;
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4))
        return PictureFormat::Tiff;
    if (size >= 12 && StartsWith(data, size, "RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0)
        return PictureFormat::WebP;
    // "BM" alone starts many a text; the size of a header Windows defines
    // follows the file header.
    if (StartsWith(data, size, "BM", 2) && size >= 18) {
        uint32_t header = uint32_t(data[14]) | uint32_t(data[15]) << 8 |
                          uint32_t(data[16]) << 16 | uint32_t(data[17]) << 24;
        for (uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (header == known) return PictureFormat::Bmp;
    }
    int width, height, channels;
    // stb_image takes the length as an int, so a larger file must not reach the cast.
    if (size <= size_t(INT32_MAX) &&
        stbi_info_from_memory(data, int(size), &width, &height, &channels))
        return PictureFormat::Other;
    return PictureFormat::None;
}

int ExifOrientation(const uint8_t* data, size_t size) {
    if (!StartsWith(data, size, "\xFF\xD8", 2)) return 1;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 1;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1; // the scan, or the end
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: a length of 16 means 14 bytes of
        // data, and the next marker stands 18 bytes after this one.
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2) return 1;
        const uint8_t* segment = data + at + 4;
        size_t segment_size = length - 2;
        // APP1 segments also carry other data, such as XMP, so one without the Exif name is passed
        // over and the search goes on.
        if (marker == 0xE1 && segment_size >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0)
            return OrientationInTiff(segment + 6, segment_size - 6);
        at += 2 + length;
    }
    return 1;
}

// Works backwards, finding for each new pixel the old one that belongs there, so every target is
// filled exactly once. With orientation 6, a 3 x 2 picture becomes 2 x 3 and its top left pixel
// comes from the old bottom left, (0, 1).
Image Orient(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    int w = image.width, h = image.height;
    bool swap = orientation >= 5;
    Image out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.rgb.resize(image.rgb.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx, sy; // the old pixel shown at (x, y)
            switch (orientation) {
            case 2: sx = w - 1 - x; sy = y; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sx = x; sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            default: sx = w - 1 - y; sy = x; break; // 8
            }
            std::memcpy(&out.rgb[(size_t(y) * out.width + x) * 3],
                        &image.rgb[(size_t(sy) * w + sx) * 3], 3);
        }
    return out;
}

// The first pass rounds to 8 bits before the second reads its result, so swapping the passes could
// change the bytes that come out.
Image Resize(const Image& image, int width, int height) {
    size_t w = size_t(image.width), h = size_t(image.height);
    size_t row = size_t(width) * 3;
    // Along each row first, into `width` columns, then down the columns,
    // a whole row at a time.
    std::vector<uint8_t> across(row * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t i = 0; i < size_t(width); ++i) {
            Span span(w, uint64_t(width), i);
            uint64_t sum[3] = {0, 0, 0};
            for (uint64_t j = span.first(); span.covers(j); ++j)
                for (int c = 0; c < 3; ++c)
                    sum[c] += span.weight(j) * image.rgb[(y * w + size_t(j)) * 3 + size_t(c)];
            for (int c = 0; c < 3; ++c) across[y * row + i * 3 + size_t(c)] = span.average(sum[c]);
        }
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(row * size_t(height));
    // One running total for each byte of a row lets the second pass read `across` in memory order
    // instead of jumping from row to row for each column.
    std::vector<uint64_t> sums(row);
    for (size_t i = 0; i < size_t(height); ++i) {
        Span span(h, uint64_t(height), i);
        std::fill(sums.begin(), sums.end(), 0);
        for (uint64_t j = span.first(); span.covers(j); ++j) {
            uint64_t weight = span.weight(j);
            const uint8_t* line = &across[size_t(j) * row];
            for (size_t n = 0; n < row; ++n) sums[n] += weight * line[n];
        }
        for (size_t n = 0; n < row; ++n) out.rgb[i * row + n] = span.average(sums[n]);
    }
    return out;
}

// Never enlarges. 4000 x 3000 in 1920 x 1200 is bound by the height: 4000 * 1200 = 4800000 is not
// above 3000 * 1920 = 5760000, so the width becomes 1600. The products are 64-bit because two ints
// multiplied could overflow.
void FitWithin(int width, int height, int max_width, int max_height, int* out_width,
               int* out_height) {
    *out_width = width;
    *out_height = height;
    if (width <= max_width && height <= max_height) return;
    // Wider in shape than the box: its width is the box's.
    if (int64_t(width) * max_height > int64_t(height) * max_width) {
        *out_width = max_width;
        *out_height = int((int64_t(height) * max_width * 2 + width) / (int64_t(width) * 2));
    } else {
        *out_height = max_height;
        *out_width = int((int64_t(width) * max_height * 2 + height) / (int64_t(height) * 2));
    }
    // A very thin picture can round to nothing: 10000 x 1 in a width of 1920 gives a height of 0,
    // which is raised to 1.
    if (*out_width < 1) *out_width = 1;
    if (*out_height < 1) *out_height = 1;
}

bool PreparePicture(const std::vector<uint8_t>& file, const PictureRules& rules,
                    PreparedPicture* out, std::string* error) {
    PictureFormat format = SniffPicture(file.data(), file.size());
    switch (format) {
    case PictureFormat::None:
        *error = "is no picture make takes (JPEG, GIF, BMP, PNG, PSD, TGA, PNM or PIC)";
        return false;
    case PictureFormat::Tiff:
        *error = "TIFF pictures are not taken; convert it to PNG or JPEG";
        return false;
    case PictureFormat::WebP:
        *error = "WebP pictures are not taken; convert it to PNG or JPEG";
        return false;
    default: break;
    }
    int width, height, channels;
    if (file.size() > size_t(INT32_MAX) ||
        !stbi_info_from_memory(file.data(), int(file.size()), &width, &height, &channels)) {
        *error = std::string("cannot be decoded as a ") + FormatName(format) + ": " + Reason();
        return false;
    }
    // Checked on the header's dimensions, before stbi_load_from_memory sets aside memory for the
    // pixels.
    if (uint64_t(width) * uint64_t(height) > PICTURE_PIXEL_LIMIT) {
        *error = "is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than the 100 megapixels make decodes";
        return false;
    }
    int orientation = format == PictureFormat::Jpeg ? ExifOrientation(file.data(), file.size()) : 1;
    bool turned = orientation >= 5;
    // The rules limit the picture as seen, so a quarter turn swaps the sides before they are
    // fitted. `out` gets its size here, ahead of the decoding, and so may be partly filled when
    // the result is false.
    int shown_width = turned ? height : width, shown_height = turned ? width : height;
    FitWithin(shown_width, shown_height, rules.max_width, rules.max_height, &out->width,
              &out->height);
    bool showable = format == PictureFormat::Jpeg || format == PictureFormat::Gif ||
                    format == PictureFormat::Bmp;
    bool as_is = showable && orientation == 1 && out->width == shown_width &&
                 out->height == shown_height && file.size() <= SAVER_FILE_LIMIT;

    // Alpha only where the picture has it; grey and colour alike come as RGB.
    int wanted = channels == 2 || channels == 4 ? 4 : 3;
    int got_width, got_height, got_channels;
    // Runs even for a picture kept as it is, because decoding is what shows up damage the header
    // does not.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &got_width,
                                            &got_height, &got_channels, wanted);
    if (!pixels) {
        *error = std::string("cannot be decoded as a ") + FormatName(format) + ": " + Reason();
        return false;
    }
    Image image;
    image.width = got_width;
    image.height = got_height;
    size_t count = size_t(got_width) * size_t(got_height);
    image.rgb.resize(count * 3);
    int red = int(rules.background >> 16 & 0xFF), green = int(rules.background >> 8 & 0xFF),
        blue = int(rules.background & 0xFF);
    for (size_t i = 0; i < count; ++i) {
        const stbi_uc* pixel = pixels + i * size_t(wanted);
        uint8_t* target = &image.rgb[i * 3];
        if (wanted == 4) {
            target[0] = Mix(pixel[0], pixel[3], red);
            target[1] = Mix(pixel[1], pixel[3], green);
            target[2] = Mix(pixel[2], pixel[3], blue);
        } else {
            std::memcpy(target, pixel, 3);
        }
    }
    stbi_image_free(pixels);

    // The original bytes go out unchanged, and the decoded pixels are kept only on request.
    if (as_is) {
        out->bytes = file;
        out->extension = format == PictureFormat::Jpeg  ? ".JPG"
                         : format == PictureFormat::Gif ? ".GIF"
                                                        : ".BMP";
        out->converted = false;
        if (rules.keep_image) out->image = std::move(image);
        return true;
    }
    // Resize works on the picture as stored, before Orient turns it, so a quarter turn swaps the
    // target's sides back. A stored 4000 x 3000 with orientation 6 is shown as 3000 x 4000 and
    // fits as 900 x 1200; it is resized to 1200 x 900, then turned.
    if (out->width != shown_width || out->height != shown_height)
        image = Resize(image, turned ? out->height : out->width,
                       turned ? out->width : out->height);
    out->image = Orient(image, orientation);
    out->bytes = EncodeBmp(out->image);
    out->extension = ".BMP";
    out->converted = true;
    return true;
}

std::vector<uint8_t> EncodeBmp(const Image& image) {
    std::vector<uint8_t> out;
    stbi_write_bmp_to_func(AppendBytes, &out, image.width, image.height, 3, image.rgb.data());
    return out;
}

std::vector<uint8_t> EncodePng(const Image& image) {
    std::vector<uint8_t> out;
    // The last argument is the bytes from one row to the next, exactly three a pixel because Image
    // has no padding.
    stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, 3, image.rgb.data(),
                           image.width * 3);
    return out;
}

}  // namespace cli
