// The preview's contact sheet: the pictures placed as the saver places
// them, on one sheet written as a PNG.
#include "authoring/preview.h"

#include "system/destination.h"
#include "system/files.h"
#include "authoring/pack.h"
#include "system/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace sys;

namespace authoring {
namespace {

constexpr char SHEET_NAME[] = "contact-sheet.png";
constexpr uint32_t SHEET_GREY = 0x808080;

}  // namespace

// The grid is the smallest square that holds `count`: 5 pictures give 3 columns and 3 rows, so 4
// cells stay unused. `columns_` must be settled before Screen is called below, as Screen divides
// by it. A count of 0 or 1 leaves one column.
ContactSheet::ContactSheet(int count, slideshow::Fit fit, uint32_t background)
    : columns_(1), fit_(fit) {
    while (columns_ * columns_ < count) ++columns_;
    sheet_.width = SHEET_WIDTH;
    sheet_.height = SHEET_HEIGHT;
    sheet_.rgb.resize(size_t(SHEET_WIDTH) * SHEET_HEIGHT * 3);
    // With a single screen there is nothing to separate, so the whole sheet takes the background;
    // otherwise the grey stays visible between screens and in unused cells.
    uint32_t around = columns_ > 1 ? SHEET_GREY : background;
    for (size_t i = 0; i < sheet_.rgb.size(); i += 3) {
        sheet_.rgb[i] = uint8_t(around >> 16);
        sheet_.rgb[i + 1] = uint8_t(around >> 8);
        sheet_.rgb[i + 2] = uint8_t(around);
    }
    for (int i = 0; i < count; ++i) {
        slideshow::Box screen = Screen(i);
        for (int y = screen.top; y < screen.bottom; ++y)
            for (int x = screen.left; x < screen.right; ++x) {
                uint8_t* pixel = &sheet_.rgb[(size_t(y) * SHEET_WIDTH + x) * 3];
                pixel[0] = uint8_t(background >> 16);
                pixel[1] = uint8_t(background >> 8);
                pixel[2] = uint8_t(background);
            }
    }
}

// Rows are divided by `columns_` too, so each cell keeps about the sheet's shape.
slideshow::Box ContactSheet::Screen(int index) const {
    int column = index % columns_, row = index / columns_;
    // Multiplying before dividing lets a cell end exactly where the next begins, and the last at
    // the sheet's edge, even when the side does not divide evenly.
    slideshow::Box box = {column * SHEET_WIDTH / columns_, row * SHEET_HEIGHT / columns_,
                          (column + 1) * SHEET_WIDTH / columns_,
                          (row + 1) * SHEET_HEIGHT / columns_};
    // Small screens keep a line of the grey between them.
    if (columns_ > 1) {
        // Both neighbours give up a pixel at their shared edge, so the line between them is 2
        // pixels wide, and 1 at the sheet's rim.
        ++box.left;
        ++box.top;
        --box.right;
        --box.bottom;
    }
    return box;
}

void ContactSheet::Draw(int index, const Image& picture, const slideshow::Framing& framing) {
    slideshow::Box screen = Screen(index);
    // The saver's preview shrinks a centred picture as the screen is shrunk.
    slideshow::Box place = slideshow::FramedPlace(
        slideshow::PicturePlace(screen, picture.width, picture.height, fit_,
                                screen.right - screen.left, SHEET_WIDTH),
        framing);
    int64_t place_width = place.right - place.left, place_height = place.bottom - place.top;
    // Shrunk, the picture is averaged down to its place; grown or cut, the
    // pixels on the sheet take the nearest of it.
    bool shrunk = place_width <= picture.width && place_height <= picture.height;
    // Resize makes `scaled` exactly the size of `place`, so the mapping below then copies pixel
    // for pixel. A picture larger than its place in only one direction is not averaged.
    Image scaled = shrunk ? Resize(picture, int(place_width), int(place_height)) : Image();
    const Image& source = shrunk ? scaled : picture;
    // The place may reach beyond the screen; without this clipping the picture would run over its
    // neighbours or off the sheet.
    int top = std::max(place.top, screen.top), bottom = std::min(place.bottom, screen.bottom);
    int left = std::max(place.left, screen.left), right = std::min(place.right, screen.right);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Offsets count from the unclipped place, so a cut picture shows its middle part
            // rather than starting at its edge. They stay below `place_width`, which keeps `sx`
            // inside the source: 100 pixels grown to 200 map offset 199 to 99.
            int64_t sx = (x - place.left) * int64_t(source.width) / place_width;
            int64_t sy = (y - place.top) * int64_t(source.height) / place_height;
            std::memcpy(&sheet_.rgb[(size_t(y) * SHEET_WIDTH + x) * 3],
                        &source.rgb[(size_t(sy) * source.width + size_t(sx)) * 3], 3);
        }
}

Status WriteContactSheet(const std::string& folder, const ContactSheet& sheet, int count) {
    std::vector<uint8_t> png = EncodePng(sheet.image());
    Destination destination(folder, true, true);
    Destination::File out;
    WriteFault fault;
    if (!destination.Begin({SHEET_NAME}, &out, &fault)) return Fail(fault.path, fault.text);
    if (std::fwrite(png.data(), 1, png.size(), out.stream()) != png.size())
        return Fail(PathBelow(folder, {SHEET_NAME}), "cannot write: " + LastErrorText());
    if (!out.Finish(&fault)) return Fail(fault.path, fault.text);
    // Reached only once Finish has succeeded, so a failed write is never reported as written.
    Note("wrote " + EscapeControls(PathBelow(folder, {SHEET_NAME})) + ": " +
         std::to_string(count) + (count == 1 ? " picture" : " pictures") +
         " as the saver places them on a screen of " + std::to_string(SHEET_WIDTH) + " x " +
         std::to_string(SHEET_HEIGHT));
    return OK;
}

}  // namespace authoring
