// The slideshow file (docs/SLIDESHOW.md): a slideshow as its author keeps
// it, plain UTF-8 text of "key=value" lines, the settings, then each
// picture's path relative to the file with its caption after it. The maker
// saves and opens it; `vorelta make --show FILE.show` builds it, to the
// same installer as the maker's.
#pragma once

#include "authoring/make.h"

#include <string>

namespace authoring {

// The most bytes a slideshow file may have.
constexpr uint64_t SLIDESHOW_FILE_LIMIT = 4u << 20;

// The text of `request` as a slideshow file at `show_path`: its title,
// seconds, order, fit, transition, background, monitors, motion, clock,
// captions from names or dates when asked for, code page, icon and music, then
// each picture with its caption, paths relative to the file's folder where
// they share its root (with '/' between their parts), absolute elsewhere.
// Lines end with CR LF.
std::string SlideshowText(const MakeRequest& request, const std::string& show_path);

// Reads the text of a slideshow file at `show_path` into `request`: the
// settings into `request`, the pictures, each found from the file's
// folder, with their captions. Blank lines, lines starting with # and a
// UTF-8 byte order mark are passed over; a setting missing keeps what
// `request` holds. False with `error` ("line N:
// WHY") at the first line it cannot take: no '=', an unknown key, a value
// the setting does not take, a caption before any picture.
bool ParseSlideshowText(const std::string& text, const std::string& show_path,
                        MakeRequest* request, std::string* error);

// The file read and parsed: OK, or BAD_INPUT once it has reported why it
// cannot be.
Status ReadSlideshowFile(const std::string& path, MakeRequest* request);

// `request` written as the slideshow file `path`, replacing it whole only
// once the new text is written: OK, or BAD_INPUT once it has reported why
// it was not.
Status WriteSlideshowFile(const std::string& path, const MakeRequest& request);

}  // namespace authoring
