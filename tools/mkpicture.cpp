// mkpicture: writes a test picture in one of the formats the tool meets, the
// same bytes on every machine, so that the test scripts need no image editor.
//
//   mkpicture [OPTION...] WIDTHxHEIGHT COLOUR[-COLOUR] OUT
//
// The picture is one colour (RRGGBB, a '#' before it allowed), or a gradient
// from the first colour on the top row to the second on the bottom one. The
// format is OUT's extension in any case (.png, .bmp, .jpg or .jpeg, .gif,
// .tif or .tiff, .ico) unless --format names it:
//   png   8-bit RGB, or RGBA with --alpha
//   bmp   24-bit, bottom-up, BITMAPINFOHEADER
//   jpg   baseline, --quality N (1-100, default 90)
//   gif   GIF87a, a palette of 256 steps between the two colours
//   tif   uncompressed RGB in one strip
//   ico   a square picture of at most 256: an image at that size (a PNG at
//         256), then each of 48, 32 and 16 below it as a 32-bit DIB
// Options:
//   --alpha A[-A]    opacity 0-255, or a gradient of it from top to bottom
//                    (png and ico; an icon is opaque without it)
//   --clouds SEED    mixes the two colours by a cloud-like noise instead of
//                    the top-to-bottom gradient; the same seed, the same picture
//   --quality N      the JPEG quality
//   --exif-date D    an Exif APP1 segment after the JPEG's start, big-endian,
//                    whose Exif IFD holds DateTimeOriginal D, 19 characters
//                    as "YYYY:MM:DD HH:MM:SS" (written as given, unchecked)
//   --format F       one of the names above
// Exits 2 on a usage error, 1 when OUT cannot be written (OUT then removed).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int ICON_PNG_SIDE = 256;
constexpr int ICON_DIB_SIDES[] = {48, 32, 16};

struct Rgb {
    uint8_t r, g, b;
};

// What the picture is drawn from. Each pixel has a position t (0-255)
// between the two colours, so that every colour the picture holds is one of
// 256 and a GIF's palette holds them all exactly.
struct Drawing {
    Rgb from{}, to{};
    uint8_t alpha_from = 255, alpha_to = 255;
    bool has_alpha = false;
    bool clouds = false;
    int seed = 0;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> steps;  // t of each pixel, rows top first
    std::vector<uint8_t> rgba;   // its colour and opacity
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "mkpicture: %s\n"
                 "usage: mkpicture [--alpha A[-A]] [--clouds SEED] [--quality N] [--exif-date D]\n"
                 "                 [--format F]\n"
                 "                 WIDTHxHEIGHT COLOUR[-COLOUR] OUT\n",
                 why);
    std::exit(2);
}

uint8_t Mix(uint8_t a, uint8_t b, int t) {
    return uint8_t((a * (255 - t) + b * t + 127) / 255);
}

// t from the row, rounded: 0 on the top row, 255 on the bottom one.
int RowStep(int y, int height) {
    return height > 1 ? (255 * y + (height - 1) / 2) / (height - 1) : 0;
}

int CloudStep(int x, int y, int width, int height, int seed) {
    // Noise features a sixth of the larger side across, a slice of the noise
    // per seed.
    float scale = 6.0f / float(width > height ? width : height);
    float n = stb_perlin_fbm_noise3(float(x) * scale, float(y) * scale, float(seed) * 1.7f + 0.5f,
                                    2.0f, 0.5f, 6);
    int t = int(std::lround(127.5f + 180.0f * n));
    return t < 0 ? 0 : t > 255 ? 255 : t;
}

Picture Draw(const Drawing& d, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.steps.resize(size_t(width) * height);
    p.rgba.resize(p.steps.size() * 4);
    for (int y = 0; y < height; ++y) {
        int row = RowStep(y, height);
        uint8_t alpha = Mix(d.alpha_from, d.alpha_to, row);
        for (int x = 0; x < width; ++x) {
            size_t at = size_t(y) * width + x;
            int t = d.clouds ? CloudStep(x, y, width, height, d.seed) : row;
            p.steps[at] = uint8_t(t);
            uint8_t* px = &p.rgba[at * 4];
            px[0] = Mix(d.from.r, d.to.r, t);
            px[1] = Mix(d.from.g, d.to.g, t);
            px[2] = Mix(d.from.b, d.to.b, t);
            px[3] = alpha;
        }
    }
    return p;
}

std::vector<uint8_t> Channels(const Picture& p, int channels) {
    std::vector<uint8_t> out;
    out.reserve(p.steps.size() * channels);
    for (size_t i = 0; i < p.steps.size(); ++i)
        out.insert(out.end(), &p.rgba[i * 4], &p.rgba[i * 4] + channels);
    return out;
}

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

Bytes Png(const Picture& p, bool alpha) {
    int channels = alpha ? 4 : 3;
    Bytes out;
    stbi_write_png_to_func(Append, &out, p.width, p.height, channels, Channels(p, channels).data(),
                           p.width * channels);
    return out;
}

Bytes Jpeg(const Picture& p, int quality) {
    Bytes out;
    stbi_write_jpg_to_func(Append, &out, p.width, p.height, 3, Channels(p, 3).data(), quality);
    return out;
}

// The APP1 segment: the TIFF header, IFD0 at 8 with the one pointer to the
// Exif IFD at 26, which holds the date's 20 bytes at 44.
Bytes ExifDate(const std::string& date) {
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,
                  0, 1, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0,
                  0, 1, 0x90, 0x03, 0, 2, 0, 0, 0, 20, 0, 0, 0, 44, 0, 0, 0, 0};
    tiff.insert(tiff.end(), date.begin(), date.end());
    tiff.push_back(0);
    size_t length = 2 + 6 + tiff.size();
    Bytes segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// BITMAPINFOHEADER; `height` counts the rows stored, which for an icon's
// image are the colour rows and the mask rows together.
void PutInfoHeader(Bytes* b, int width, int height, int bits, uint32_t image_size) {
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, uint32_t(bits));
    Put32(b, 0);  // BI_RGB
    Put32(b, image_size);
    Put32(b, 2835);  // 72 dots an inch, as pixels a metre
    Put32(b, 2835);
    Put32(b, 0);  // colours used and important: none, no palette
    Put32(b, 0);
}

// Rows bottom-up, blue first, each padded to four bytes.
void PutPixelRows(Bytes* b, const Picture& p, int bytes_per_pixel) {
    size_t padding = (4 - size_t(p.width) * bytes_per_pixel % 4) % 4;
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
            b->insert(b->end(), {px[2], px[1], px[0]});
            if (bytes_per_pixel == 4) b->push_back(px[3]);
        }
        b->insert(b->end(), padding, 0);
    }
}

Bytes Bmp(const Picture& p) {
    uint32_t image_size = uint32_t((size_t(p.width) * 3 + 3) / 4 * 4 * p.height);
    Bytes b = {'B', 'M'};
    Put32(&b, 14 + 40 + image_size);
    Put32(&b, 0);
    Put32(&b, 14 + 40);
    PutInfoHeader(&b, p.width, p.height, 24, image_size);
    PutPixelRows(&b, p, 3);
    return b;
}

// An icon's DIB: 32-bit colour rows with their alpha, then the AND mask,
// set where a pixel is fully transparent, for systems that draw no alpha.
Bytes IconDib(const Picture& p) {
    size_t mask_stride = (size_t(p.width) + 31) / 32 * 4;
    size_t colour_size = size_t(p.width) * 4 * p.height, mask_size = mask_stride * p.height;
    Bytes b;
    PutInfoHeader(&b, p.width, 2 * p.height, 32, uint32_t(colour_size + mask_size));
    PutPixelRows(&b, p, 4);
    for (int y = p.height - 1; y >= 0; --y) {
        Bytes row(mask_stride, 0);
        for (int x = 0; x < p.width; ++x)
            if (p.rgba[(size_t(y) * p.width + x) * 4 + 3] == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes Icon(const Drawing& d, int side) {
    std::vector<int> sides = {side};
    for (int s : ICON_DIB_SIDES)
        if (s < side) sides.push_back(s);
    std::vector<Bytes> images;
    for (int s : sides) {
        Picture p = Draw(d, s, s);
        images.push_back(s == ICON_PNG_SIDE ? Png(p, true) : IconDib(p));
    }
    Bytes b;
    Put16(&b, 0);  // ICONDIR: reserved, type 1 (icon), the image count
    Put16(&b, 1);
    Put16(&b, uint32_t(sides.size()));
    uint32_t offset = uint32_t(6 + 16 * sides.size());
    for (size_t i = 0; i < sides.size(); ++i) {
        // ICONDIRENTRY: 256 is written as 0; no palette.
        b.push_back(uint8_t(sides[i] & 0xFF));
        b.push_back(uint8_t(sides[i] & 0xFF));
        b.push_back(0);
        b.push_back(0);
        Put16(&b, 1);   // planes
        Put16(&b, 32);  // bits per pixel
        Put32(&b, uint32_t(images[i].size()));
        Put32(&b, offset);
        offset += uint32_t(images[i].size());
    }
    for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
    return b;
}

// GIF's LZW with 8-bit literals only: a clear code every so often keeps the
// code table below 512 entries, so every code is 9 bits wide. Decoders widen
// their codes after the 255th code following a clear; 250 stays under that,
// with room for one that widens a code or two early.
constexpr int GIF_CLEAR = 256, GIF_END = 257, GIF_LITERALS_PER_CLEAR = 250;

Bytes GifCodes(const std::vector<uint8_t>& indices) {
    Bytes packed;
    uint32_t bits = 0;
    int count = 0;
    auto emit = [&](uint32_t code) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) packed.push_back(uint8_t(bits));
    };
    emit(GIF_CLEAR);
    int since_clear = 0;
    for (uint8_t index : indices) {
        if (since_clear == GIF_LITERALS_PER_CLEAR) {
            emit(GIF_CLEAR);
            since_clear = 0;
        }
        emit(index);
        ++since_clear;
    }
    emit(GIF_END);
    if (count > 0) packed.push_back(uint8_t(bits));
    return packed;
}

Bytes Gif(const Drawing& d, const Picture& p) {
    Bytes b = {'G', 'I', 'F', '8', '7', 'a'};
    Put16(&b, uint32_t(p.width));
    Put16(&b, uint32_t(p.height));
    b.insert(b.end(), {0xF7, 0, 0});  // a global table of 256 colours of 8 bits; background 0
    for (int t = 0; t < 256; ++t)
        b.insert(b.end(), {Mix(d.from.r, d.to.r, t), Mix(d.from.g, d.to.g, t), Mix(d.from.b, d.to.b, t)});
    b.push_back(',');  // the image: at 0,0, the picture's size, no table of its own
    Put16(&b, 0);
    Put16(&b, 0);
    Put16(&b, uint32_t(p.width));
    Put16(&b, uint32_t(p.height));
    b.push_back(0);
    b.push_back(8);  // the smallest code size: 8-bit literals
    Bytes codes = GifCodes(p.steps);
    for (size_t at = 0; at < codes.size(); at += 255) {
        size_t n = codes.size() - at < 255 ? codes.size() - at : 255;
        b.push_back(uint8_t(n));
        b.insert(b.end(), codes.begin() + at, codes.begin() + at + n);
    }
    b.push_back(0);    // the end of the data blocks
    b.push_back(';');  // the trailer
    return b;
}

// A little-endian TIFF: the header, one directory of the tags a baseline
// RGB reader needs, the bits per sample, then the pixels as one strip.
Bytes Tiff(const Picture& p) {
    struct Tag {
        uint16_t id, type;  // type 3 SHORT, 4 LONG
        uint32_t count, value;
    };
    constexpr uint32_t ENTRIES = 10, DIRECTORY = 8;
    constexpr uint32_t SAMPLE_BITS = DIRECTORY + 2 + ENTRIES * 12 + 4;
    constexpr uint32_t STRIP = SAMPLE_BITS + 6;
    uint32_t strip_size = uint32_t(size_t(p.width) * p.height * 3);
    const Tag tags[ENTRIES] = {
        {256, 4, 1, uint32_t(p.width)},   // ImageWidth
        {257, 4, 1, uint32_t(p.height)},  // ImageLength
        {258, 3, 3, SAMPLE_BITS},         // BitsPerSample, 8 8 8 at this offset
        {259, 3, 1, 1},                   // Compression: none
        {262, 3, 1, 2},                   // PhotometricInterpretation: RGB
        {273, 4, 1, STRIP},               // StripOffsets
        {277, 3, 1, 3},                   // SamplesPerPixel
        {278, 4, 1, uint32_t(p.height)},  // RowsPerStrip: all in one
        {279, 4, 1, strip_size},          // StripByteCounts
        {284, 3, 1, 1},                   // PlanarConfiguration: chunky
    };
    Bytes b = {'I', 'I', 42, 0};
    Put32(&b, DIRECTORY);
    Put16(&b, ENTRIES);
    for (const Tag& tag : tags) {
        Put16(&b, tag.id);
        Put16(&b, tag.type);
        Put32(&b, tag.count);
        Put32(&b, tag.value);  // a SHORT sits in the low half, as little-endian puts it first
    }
    Put32(&b, 0);  // no next directory
    for (int i = 0; i < 3; ++i) Put16(&b, 8);
    Bytes rgb = Channels(p, 3);
    b.insert(b.end(), rgb.begin(), rgb.end());
    return b;
}

bool ParseColour(const char* text, Rgb* out) {
    if (*text == '#') ++text;
    if (std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6) return false;
    unsigned long v = std::strtoul(text, nullptr, 16);
    *out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return true;
}

bool ParseNumber(const std::string& text, int low, int high, int* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::atoi(text.c_str());
    return *out >= low && *out <= high;
}

// "A" or "A-B": both ends; the second is the first when there is one.
bool ParseRange(const std::string& text, std::string* first, std::string* second) {
    size_t dash = text.find('-');
    *first = text.substr(0, dash);
    *second = dash == std::string::npos ? *first : text.substr(dash + 1);
    return !first->empty() && !second->empty();
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A format's name as the writers are chosen by: "jpeg" is "jpg", "tiff" "tif".
std::string Canonical(const std::string& format) {
    std::string name = Lower(format);
    if (name == "jpeg") return "jpg";
    if (name == "tiff") return "tif";
    return name;
}

std::string FormatOf(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Canonical(name.substr(dot + 1));
}

}  // namespace

int main(int argc, char** argv) {
    Drawing d;
    int quality = 90;
    std::string format, exif_date;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool takes_value = arg == "--alpha" || arg == "--clouds" || arg == "--quality" || arg == "--format" ||
                           arg == "--exif-date";
        if (takes_value && i + 1 == argc) Usage((arg + " takes a value").c_str());
        if (arg == "--alpha") {
            std::string a, b;
            int from = 0, to = 0;
            if (!ParseRange(argv[++i], &a, &b) || !ParseNumber(a, 0, 255, &from) ||
                !ParseNumber(b, 0, 255, &to))
                Usage("--alpha takes A or A-B, each 0-255");
            d.alpha_from = uint8_t(from);
            d.alpha_to = uint8_t(to);
            d.has_alpha = true;
        } else if (arg == "--clouds") {
            if (!ParseNumber(argv[++i], 0, 1000000, &d.seed)) Usage("--clouds takes a seed of 0-1000000");
            d.clouds = true;
        } else if (arg == "--quality") {
            if (!ParseNumber(argv[++i], 1, 100, &quality)) Usage("--quality takes 1-100");
        } else if (arg == "--exif-date") {
            exif_date = argv[++i];
            if (exif_date.size() != 19) Usage("--exif-date takes YYYY:MM:DD HH:MM:SS");
        } else if (arg == "--format") {
            format = Canonical(argv[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            Usage(("unknown option " + arg).c_str());
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 3) Usage("three operands: the size, the colours and the output");

    int width = 0, height = 0;
    size_t x = operands[0].find('x');
    if (x == std::string::npos || !ParseNumber(operands[0].substr(0, x), 1, 16384, &width) ||
        !ParseNumber(operands[0].substr(x + 1), 1, 16384, &height))
        Usage("the size is WIDTHxHEIGHT, each 1-16384");
    std::string from, to;
    if (!ParseRange(operands[1], &from, &to) || !ParseColour(from.c_str(), &d.from) ||
        !ParseColour(to.c_str(), &d.to))
        Usage("the colours are RRGGBB or RRGGBB-RRGGBB");
    const std::string& out_name = operands[2];
    if (format.empty()) format = FormatOf(out_name);
    if (d.has_alpha && format != "png" && format != "ico") Usage("--alpha is for png and ico only");
    if (!exif_date.empty() && format != "jpg") Usage("--exif-date is for jpg only");

    Bytes bytes;
    if (format == "ico") {
        if (width != height || width > ICON_PNG_SIDE) Usage("an icon is square, at most 256x256");
        bytes = Icon(d, width);
    } else {
        Picture p = Draw(d, width, height);
        if (format == "png") bytes = Png(p, d.has_alpha);
        else if (format == "bmp") bytes = Bmp(p);
        else if (format == "jpg") bytes = Jpeg(p, quality);
        else if (format == "gif") bytes = Gif(d, p);
        else if (format == "tif") bytes = Tiff(p);
        else Usage("the format is png, bmp, jpg, gif, tif or ico (--format, or OUT's extension)");
    }

    if (!exif_date.empty()) {
        Bytes segment = ExifDate(exif_date);
        bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    }

    std::FILE* out = std::fopen(out_name.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "mkpicture: %s: cannot create\n", out_name.c_str());
        return 1;
    }
    bool ok = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::remove(out_name.c_str());
        std::fprintf(stderr, "mkpicture: %s: cannot write\n", out_name.c_str());
        return 1;
    }
    return 0;
}
