#include "authoring/picture.h"

#include "authoring/exif.h"
#include "authoring/jpeg_reader.h"
#include "authoring/jpeg_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

// stb_image is compiled in stb_image.cpp, with the flags its SIMD paths
// need; stb_image_write here, for this file alone.
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace authoring {
namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

[[gnu::cold]] std::string Reason() {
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

// Each segment of a JPEG before its scan, given to `take(marker, body,
// size)`, which returns false to stop; each read within its length and the
// `size` bytes given, and the walk stopped at the first that is damaged.
template <typename Take>
void ForEachSegment(const uint8_t* data, size_t size, const Take& take) {
    if (!StartsWith(data, size, "\xFF\xD8", 2)) return;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return; // the scan, or the end
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2) return;
        if (!take(marker, data + at + 4, length - 2)) return;
        at += 2 + length;
    }
}

// What a JPEG's frame header and Adobe segment say: how it is coded, the
// sample precision, its components and their colour transform.
struct JpegFrame {
    int marker = 0;  // its SOF marker, 0 when none comes before the scan
    int precision = 8;
    int components = 3;
    int adobe_transform = -1; // none
};

bool IsFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
           marker != 0xCC;
}

JpegFrame ReadJpegFrame(const uint8_t* data, size_t size) {
    JpegFrame frame;
    ForEachSegment(data, size, [&frame](uint8_t marker, const uint8_t* body, size_t length) {
        if (IsFrameMarker(marker) && frame.marker == 0 && length >= 6) {
            frame.marker = marker;
            frame.precision = body[0];
            frame.components = body[5];
        }
        if (marker == 0xEE && length >= 12 && std::memcmp(body, "Adobe", 5) == 0)
            frame.adobe_transform = body[11];
        return true;
    });
    return frame;
}

// Why make cannot decode a JPEG coded so, for a message after its name;
// empty when stb_image decodes it.
std::string Undecodable(const JpegFrame& frame) {
    int m = frame.marker;
    if (m >= 0xC9)
        return "is an arithmetic-coded JPEG, which make cannot decode; save it again as an "
               "ordinary JPEG";
    if (m == 0xC3 || m == 0xC7)
        return "is a lossless JPEG, which make cannot decode; save it as a PNG or an "
               "ordinary JPEG";
    if (m == 0xC5 || m == 0xC6)
        return "is a hierarchical JPEG, which make cannot decode; save it again as an "
               "ordinary JPEG";
    if (m != 0 && frame.precision != 8)
        return "is a JPEG of " + std::to_string(frame.precision) +
               "-bit samples, which make cannot decode; save it again as an ordinary 8-bit "
               "JPEG";
    return std::string();
}

// What in a JPEG that make decodes some Windows may not show, for a note;
// null when every Windows shows it: baseline or extended Huffman coding of
// grey or YCbCr (or RGB) samples.
const char* Unshowable(const JpegFrame& frame) {
    if (frame.marker == 0xC2) return "progressive";
    if (frame.components == 4) return frame.adobe_transform == 2 ? "YCCK" : "CMYK";
    if (frame.components != 1 && frame.components != 3) return "unusual";
    return nullptr;
}

void FreePixels(stbi_uc* pixels) { stbi_image_free(pixels); }

// The refusals' messages, cold as Decoder::Refuse is (jpeg_reader.cpp):
// compiled for size, and the paths to them too.
[[gnu::cold]] std::string MemoryRefusal(uint64_t need) {
    return "needs " + std::to_string((need + (1 << 20) - 1) >> 20) +
           " MiB to decode, more than the " + std::to_string(PICTURE_MEMORY_LIMIT >> 20) +
           " MiB make allows a picture";
}

[[gnu::cold]] std::string SizeRefusal(uint64_t width, uint64_t height) {
    return "is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the 100 megapixels make decodes";
}

// A number of a PNM header at `*at`, after white space and comments.
bool PnmNumber(const uint8_t* data, size_t size, size_t* at, uint64_t* value) {
    while (*at < size && (std::isspace(data[*at]) || data[*at] == '#')) {
        if (data[*at] == '#')
            while (*at < size && data[*at] != '\n') ++*at;
        else
            ++*at;
    }
    if (*at >= size || !std::isdigit(data[*at])) return false;
    *value = 0;
    while (*at < size && std::isdigit(data[*at]) && *value < (uint64_t(1) << 31))
        *value = *value * 10 + uint64_t(data[*at] - '0'), ++*at;
    return true;
}

// What stb_image does not say right of a PNG or binary PNM's header: a
// size beyond the limits (it calls a PNG too large for it no PNG at all),
// or a PNM whose samples the file does not hold (it would decode zeros).
// Empty when the header is within them, or is not one of these.
std::string HeaderRefusal(const uint8_t* data, size_t size, PictureRefusal* why) {
    uint64_t width = 0, height = 0, samples = 0;
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8) && size >= 24) {
        auto u32 = [data](size_t at) {
            return uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 |
                   uint64_t(data[at + 2]) << 8 | data[at + 3];
        };
        width = u32(16);
        height = u32(20);
    } else if (StartsWith(data, size, "P5", 2) || StartsWith(data, size, "P6", 2)) {
        size_t at = 2;
        uint64_t maxval = 0;
        if (!PnmNumber(data, size, &at, &width) || !PnmNumber(data, size, &at, &height) ||
            !PnmNumber(data, size, &at, &maxval) || at >= size)
            return std::string();
        ++at; // the one white space before the samples
        samples = width * height * (data[1] == '6' ? 3 : 1) * (maxval > 255 ? 2 : 1);
        if (width * height <= PICTURE_PIXEL_LIMIT && samples > size - at) {
            *why = PictureRefusal::Damaged;
            return "is cut short: its " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels need " + std::to_string(samples) +
                   " bytes, and " + std::to_string(size - at) + " follow its header";
        }
    }
    if (width * height <= PICTURE_PIXEL_LIMIT) return std::string();
    *why = PictureRefusal::TooManyPixels;
    return SizeRefusal(width, height);
}

}  // namespace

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
    if (size <= size_t(INT32_MAX) &&
        stbi_info_from_memory(data, int(size), &width, &height, &channels))
        return PictureFormat::Other;
    return PictureFormat::None;
}

int ExifOrientation(const uint8_t* data, size_t size) {
    int orientation = 1;
    ForEachSegment(data, size, [&](uint8_t marker, const uint8_t* segment, size_t length) {
        if (marker != 0xE1 || length < 6 || std::memcmp(segment, "Exif\0\0", 6) != 0)
            return true;
        orientation = OrientationInExif(segment + 6, length - 6);
        return false;
    });
    return orientation;
}

bool ExifDateTaken(const uint8_t* data, size_t size, slideshow::Date* date) {
    bool found = false;
    ForEachSegment(data, size, [&](uint8_t marker, const uint8_t* segment, size_t length) {
        if (marker != 0xE1 || length < 6 || std::memcmp(segment, "Exif\0\0", 6) != 0)
            return true;
        found = DateTakenInExif(segment + 6, length - 6, date);
        return false;
    });
    return found;
}

bool PreparePicture(const std::vector<uint8_t>& file, const PictureRules& rules,
                    PreparedPicture* out, std::string* error, PictureRefusal* refusal) {
    PictureRefusal unused;
    PictureRefusal& why = refusal ? *refusal : unused;
    why = PictureRefusal::None;
    PictureFormat format = SniffPicture(file.data(), file.size());
    switch (format) {
    case PictureFormat::None:
        *error = "is no picture make takes (JPEG, GIF, BMP, PNG, PSD, TGA, PNM or PIC)";
        why = PictureRefusal::NotAPicture;
        return false;
    case PictureFormat::Tiff:
        *error = "TIFF pictures are not taken; convert it to PNG or JPEG";
        why = PictureRefusal::Tiff;
        return false;
    case PictureFormat::WebP:
        *error = "WebP pictures are not taken; convert it to PNG or JPEG";
        why = PictureRefusal::WebP;
        return false;
    default: break;
    }
    JpegFrame frame;
    if (format == PictureFormat::Jpeg) {
        frame = ReadJpegFrame(file.data(), file.size());
        *error = Undecodable(frame);
        if (!error->empty()) {
            why = PictureRefusal::JpegNotTaken;
            return false;
        }
    }
    *error = HeaderRefusal(file.data(), file.size(), &why);
    if (!error->empty()) return false;
    int width, height, channels;
    if (file.size() > size_t(INT32_MAX) ||
        !stbi_info_from_memory(file.data(), int(file.size()), &width, &height, &channels)) {
        *error = std::string("cannot be decoded as a ") + FormatName(format) + ": " + Reason();
        why = PictureRefusal::Damaged;
        return false;
    }
    if (uint64_t(width) * uint64_t(height) > PICTURE_PIXEL_LIMIT) {
        *error = SizeRefusal(uint64_t(width), uint64_t(height));
        why = PictureRefusal::TooManyPixels;
        return false;
    }
    int orientation = format == PictureFormat::Jpeg ? ExifOrientation(file.data(), file.size()) : 1;
    out->taken = slideshow::Date{0, 0, 0};
    if (format == PictureFormat::Jpeg) ExifDateTaken(file.data(), file.size(), &out->taken);
    bool turned = orientation >= 5;
    int shown_width = turned ? height : width, shown_height = turned ? width : height;
    FitWithin(shown_width, shown_height, rules.max_width, rules.max_height, &out->width,
              &out->height);
    bool scaled = out->width != shown_width || out->height != shown_height;
    const char* unshowable = format == PictureFormat::Jpeg ? Unshowable(frame) : nullptr;
    bool showable = (format == PictureFormat::Jpeg && !unshowable) ||
                    format == PictureFormat::Gif || format == PictureFormat::Bmp;
    bool too_large = file.size() > SAVER_FILE_LIMIT;
    bool as_is = showable && orientation == 1 && !scaled && !too_large;

    // Every picture as 4 bytes a pixel, which the area filter sums in one
    // vector. A JPEG is decoded by the tool's own decoder at the smallest
    // size the DCT gives that is still no smaller than the picture's new
    // size, and the area filter finishes; it declines a few kinds (CMYK,
    // YCCK, unusual sampling), which stb_image decodes whole (JPEG's colour
    // it converts with SSE2), the fourth byte the alpha where the picture
    // has it.
    int target_width = turned ? out->height : out->width,
        target_height = turned ? out->width : out->height;
    Image decoded;
    const uint8_t* pixels = nullptr;
    std::unique_ptr<stbi_uc, void (*)(stbi_uc*)> stb_pixels(nullptr, FreePixels);
    JpegOutcome outcome = JpegOutcome::Declined;
    if (format == PictureFormat::Jpeg) {
        int reduction = 0;
        while (reduction < 3 && JpegReducedSide(width, reduction + 1) >= target_width &&
               JpegReducedSide(height, reduction + 1) >= target_height)
            ++reduction;
        if (as_is) reduction = 0;
        JpegLimits limits;
        limits.memory = PICTURE_MEMORY_LIMIT;
        JpegLimit beyond = JpegLimit::None;
        outcome = DecodeJpeg(file.data(), file.size(), reduction, 4, limits, &decoded.rgb,
                             &decoded.width, &decoded.height, error, &beyond);
        // Damage is told as stb's is, so that a damaged JPEG reads alike
        // whichever decoder found it.
        if (outcome == JpegOutcome::Refused) *error = "cannot be decoded as a JPEG: " + *error;
        if (outcome == JpegOutcome::Refused || outcome == JpegOutcome::Beyond) {
            why = outcome == JpegOutcome::Refused ? PictureRefusal::Damaged
                  : beyond == JpegLimit::Memory   ? PictureRefusal::TooMuchMemory
                                                  : PictureRefusal::TooManyScans;
            return false;
        }
        pixels = decoded.rgb.data();
    }
    if (outcome == JpegOutcome::Declined) {
        // The picture as its file holds it, and as 4 bytes a pixel.
        uint64_t need = uint64_t(width) * uint64_t(height) * uint64_t(4 + channels);
        if (need > PICTURE_MEMORY_LIMIT) {
            *error = MemoryRefusal(need);
            why = PictureRefusal::TooMuchMemory;
            return false;
        }
        int got_width, got_height, got_channels;
        stb_pixels.reset(stbi_load_from_memory(file.data(), int(file.size()), &got_width,
                                               &got_height, &got_channels, 4));
        if (!stb_pixels) {
            *error = std::string("cannot be decoded as a ") + FormatName(format) + ": " + Reason();
            why = PictureRefusal::Damaged;
            return false;
        }
        decoded.width = got_width;
        decoded.height = got_height;
        pixels = stb_pixels.get();
    }
    int got_width = decoded.width, got_height = decoded.height;
    size_t count = size_t(got_width) * size_t(got_height);
    // Onto the background where it was transparent.
    if (stb_pixels && (channels == 2 || channels == 4))
        OverBackground(stb_pixels.get(), count, rules.background);
    auto whole = [&] { return ImageOf(pixels, got_width, got_height); };

    if (as_is) {
        out->bytes = file;
        out->extension = format == PictureFormat::Jpeg  ? ".JPG"
                         : format == PictureFormat::Gif ? ".GIF"
                                                        : ".BMP";
        out->converted = false;
        out->note = "taken as it is";
        if (rules.keep_image) out->image = whole();
        return true;
    }
    bool resize = got_width != target_width || got_height != target_height;
    Image image = resize ? ResizePixels(pixels, 4, got_width, got_height, target_width,
                                        target_height)
                         : whole();
    stb_pixels.reset();
    decoded.rgb = std::vector<uint8_t>();
    if (orientation != 1) image = Orient(image, orientation);
    std::string note;
    auto add = [&note](const std::string& part) { note += (note.empty() ? "" : ", ") + part; };
    if (scaled)
        add("scaled down from " + std::to_string(shown_width) + " x " +
            std::to_string(shown_height));
    if (orientation != 1) add("turned upright");
    if (unshowable) add(std::string("a ") + unshowable + " JPEG");
    if (too_large && !scaled) add("larger than the saver reads");
    // A photograph stays a JPEG; what was lossless stays lossless.
    if (format == PictureFormat::Jpeg) {
        out->bytes = EncodeJpeg(image.rgb.data(), image.width, image.height,
                                size_t(image.width) * 3, rules.quality);
        out->extension = ".JPG";
        add("made a baseline JPEG");
    } else {
        out->bytes = EncodeBmp(image);
        out->extension = ".BMP";
        add("converted to BMP");
    }
    out->note = note;
    out->converted = true;
    out->image = std::move(image);
    return true;
}

std::vector<uint8_t> EncodeBmp(const Image& image) {
    std::vector<uint8_t> out;
    stbi_write_bmp_to_func(AppendBytes, &out, image.width, image.height, 3, image.rgb.data());
    return out;
}

std::vector<uint8_t> EncodePng(const Image& image) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, 3, image.rgb.data(),
                           image.width * 3);
    return out;
}

}  // namespace authoring
