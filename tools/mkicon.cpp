// mkicon: turns a text pixel map into a one-image Windows icon file.
//
//   mkicon <map.txt> <out.ico>
//
// The map has a "legend" block, one line per colour: a character, its palette
// index (0-15) and its colour as RRGGBB, then any description; all sixteen
// indices are listed once. The character '.' is the transparent ground. A
// "pixels" block of 32 lines of 32 characters follows, top row first. Lines
// starting with '#' are comments. The icon is 32x32 at 4 bits per pixel, with
// the AND mask set where the map is transparent. Exits 1 with a message naming
// the line on any malformed input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 32;
constexpr int COLOURS = 16;
constexpr char TRANSPARENT = '.';
constexpr uint32_t XOR_SIZE = SIDE * SIDE / 2;   // 4 bits a pixel, rows already 4-byte aligned
constexpr uint32_t AND_SIZE = SIDE * SIDE / 8;   // 1 bit a pixel, 32-bit rows
constexpr uint32_t INFO_SIZE = 40;               // BITMAPINFOHEADER
constexpr uint32_t IMAGE_SIZE = INFO_SIZE + COLOURS * 4 + XOR_SIZE + AND_SIZE;
constexpr uint32_t DIRECTORY_SIZE = 6 + 16;      // ICONDIR and its one entry

struct PixelMap {
    uint32_t palette[COLOURS] = {};  // 0xRRGGBB by index
    int index_of[256];               // palette index by character, -1 when unused
    std::vector<std::string> rows;
};

[[noreturn]] void Fail(const char* file, int line, const char* what) {
    if (line > 0)
        std::fprintf(stderr, "mkicon: %s:%d: %s\n", file, line, what);
    else
        std::fprintf(stderr, "mkicon: %s: %s\n", file, what);
    std::exit(1);
}

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

void ParseLegendLine(const char* file, int line, const std::string& text, PixelMap* map,
                     bool* seen) {
    unsigned char symbol = static_cast<unsigned char>(text[0]);
    char colour[7] = {};
    int index = -1;
    if (text.size() < 2 || text[1] != ' ' ||
        std::sscanf(text.c_str() + 1, "%d %6[0-9A-Fa-f]", &index, colour) != 2 ||
        std::strlen(colour) != 6)
        Fail(file, line, "legend line must read: <char> <index> <RRGGBB> [name]");
    if (symbol == TRANSPARENT || symbol == '#' || symbol <= ' ')
        Fail(file, line, "legend character is reserved");
    if (index < 0 || index >= COLOURS) Fail(file, line, "palette index out of 0..15");
    if (seen[index]) Fail(file, line, "palette index listed twice");
    if (map->index_of[symbol] >= 0) Fail(file, line, "legend character listed twice");
    seen[index] = true;
    map->index_of[symbol] = index;
    map->palette[index] = static_cast<uint32_t>(std::strtoul(colour, nullptr, 16));
}

PixelMap ReadPixelMap(const char* file) {
    std::FILE* in = std::fopen(file, "r");
    if (!in) Fail(file, 0, "cannot open");
    PixelMap map;
    for (int& i : map.index_of) i = -1;
    bool seen[COLOURS] = {};
    enum { NONE, LEGEND, PIXELS } block = NONE;
    char buffer[256];
    int line = 0;
    while (std::fgets(buffer, sizeof buffer, in)) {
        ++line;
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::string word = Trimmed(text);
        if (word.empty() || word[0] == '#') continue;
        if (word == "legend") { block = LEGEND; continue; }
        if (word == "pixels") { block = PIXELS; continue; }
        if (block == LEGEND) {
            ParseLegendLine(file, line, word, &map, seen);
        } else if (block == PIXELS) {
            if (word.size() != SIDE) Fail(file, line, "a pixel row holds 32 characters");
            for (char c : word)
                if (c != TRANSPARENT && map.index_of[static_cast<unsigned char>(c)] < 0)
                    Fail(file, line, "pixel character not in the legend");
            if (map.rows.size() == SIDE) Fail(file, line, "more than 32 pixel rows");
            map.rows.push_back(word);
        } else {
            Fail(file, line, "text before the legend block");
        }
    }
    std::fclose(in);
    for (bool s : seen)
        if (!s) Fail(file, 0, "the legend must list all 16 palette indices");
    if (map.rows.size() != SIDE) Fail(file, 0, "the map needs 32 pixel rows");
    return map;
}

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<uint8_t> BuildIcon(const PixelMap& map) {
    std::vector<uint8_t> ico;
    Put16(&ico, 0);  // ICONDIR: reserved, type 1 (icon), one image
    Put16(&ico, 1);
    Put16(&ico, 1);
    ico.push_back(SIDE);     // ICONDIRENTRY: width, height, colour count, reserved
    ico.push_back(SIDE);
    ico.push_back(COLOURS);
    ico.push_back(0);
    Put16(&ico, 1);  // planes
    Put16(&ico, 4);  // bits per pixel
    Put32(&ico, IMAGE_SIZE);
    Put32(&ico, DIRECTORY_SIZE);

    // The image's height counts the colour bitmap and the mask together.
    Put32(&ico, INFO_SIZE);
    Put32(&ico, SIDE);
    Put32(&ico, SIDE * 2);
    Put16(&ico, 1);
    Put16(&ico, 4);
    Put32(&ico, 0);  // BI_RGB
    Put32(&ico, XOR_SIZE + AND_SIZE);
    for (int i = 0; i < 4; ++i) Put32(&ico, 0);  // resolution, colours used and important
    for (uint32_t rgb : map.palette) {
        ico.push_back(uint8_t(rgb));        // blue
        ico.push_back(uint8_t(rgb >> 8));   // green
        ico.push_back(uint8_t(rgb >> 16));  // red
        ico.push_back(0);
    }
    // Both bitmaps run bottom-up, leftmost pixel in the high bits. A transparent
    // pixel is colour 0 under a set mask bit, so it leaves the screen as it was.
    for (int y = SIDE - 1; y >= 0; --y) {
        for (int x = 0; x < SIDE; x += 2) {
            uint8_t pair = 0;
            for (int half = 0; half < 2; ++half) {
                char c = map.rows[y][x + half];
                int index = c == TRANSPARENT ? 0 : map.index_of[static_cast<unsigned char>(c)];
                pair = uint8_t(pair | (index << (half ? 0 : 4)));
            }
            ico.push_back(pair);
        }
    }
    for (int y = SIDE - 1; y >= 0; --y) {
        for (int x = 0; x < SIDE; x += 8) {
            uint8_t bits = 0;
            for (int b = 0; b < 8; ++b)
                if (map.rows[y][x + b] == TRANSPARENT) bits = uint8_t(bits | (0x80 >> b));
            ico.push_back(bits);
        }
    }
    return ico;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkicon <map.txt> <out.ico>\n");
        return 2;
    }
    std::vector<uint8_t> ico = BuildIcon(ReadPixelMap(argv[1]));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) Fail(argv[2], 0, "cannot create");
    bool ok = std::fwrite(ico.data(), 1, ico.size(), out) == ico.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::remove(argv[2]);
        Fail(argv[2], 0, "cannot write");
    }
    return 0;
}
