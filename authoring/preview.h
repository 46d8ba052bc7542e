// make's preview: the pictures on one sheet as the saver places them.
#pragma once

#include "authoring/make.h"
#include "authoring/picture.h"
#include "saver/layout.h"

#include <string>

namespace authoring {

// The preview's sheet, the size of the screen it shows the pictures on.
constexpr int SHEET_WIDTH = 1024;
constexpr int SHEET_HEIGHT = 768;

// The pictures on a sheet of SHEET_WIDTH x SHEET_HEIGHT: one picture fills
// it as on a screen of that size; more share it in a grid of small
// screens on grey, each picture placed in its own by the saver's
// PicturePlace, as the saver's preview places it.
class ContactSheet {
public:
    ContactSheet(int count, slideshow::Fit fit, uint32_t background);
    // Draws picture `index` (0 to count - 1) in its screen, as the saver
    // shows it in `framing` (the plain one unless told).
    void Draw(int index, const Image& picture,
              const slideshow::Framing& framing = slideshow::Framing{1000, 500, 500});
    const Image& image() const { return sheet_; }
    // The screen of picture `index` on the sheet.
    slideshow::Box Screen(int index) const;

private:
    int columns_;
    slideshow::Fit fit_;
    Image sheet_;
};

// The sheet of `count` pictures written as contact-sheet.png in `folder`,
// made when missing, and told: OK, or BAD_INPUT once reported.
Status WriteContactSheet(const std::string& folder, const ContactSheet& sheet, int count);

}  // namespace authoring
