// make: a slideshow screen saver's installer made from pictures. The
// slideshow saver built into the program is entry 0, its data file entry 1
// and the pictures after them, packed as pack packs (pack.h); the
// pictures are gathered and prepared as make_pictures.h says, the preview's
// contact sheet drawn as preview.h says.
#pragma once

#include "authoring/picture.h"
#include "authoring/request.h"
#include "saver/settings.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace authoring {

// What a slideshow installer is made from: the installer's fields as
// pack's, the saver it packs, and the slideshow's settings and pictures.
struct MakeRequest : InstallerRequest {
    const uint8_t* saver = nullptr;  // the built-in slideshow saver; none: make cannot
    size_t saver_size = 0;
    std::string preview;             // a folder: its contact sheet instead of the installer
    uint32_t seconds = slideshow::DEFAULT_SECONDS;
    bool shuffle = false;
    slideshow::Fit fit = slideshow::FIT_FIT;
    bool fade = false;
    slideshow::Monitors monitors = slideshow::MONITORS_EACH;
    slideshow::Motion motion = slideshow::MOTION_NONE;
    slideshow::Clock clock = slideshow::CLOCK_NONE;
    uint32_t background = 0x000000;  // 0xRRGGBB
    std::string captions_file;       // lines of a picture's file name, a tab and its caption
    bool captions_from_name = false; // a picture without a caption shows its file name,
    bool captions_from_date = false; // or the day its Exif says it was taken
    std::string music;               // a WAV, MIDI or MP3 file the show plays looped; "": none
    std::string show;                // a slideshow file: its pictures, captions and settings
    uint32_t max_width = 1920, max_height = 1200;  // larger pictures are scaled down
    uint32_t quality = 90;           // of the JPEGs make makes
    bool skip_bad = false;           // a picture that cannot be used is left out, not fatal
    // The pictures in the slideshow's order, with `captions` one for each
    // ("": none, or its file name with captions_from_name), as
    // BuildSlideshow, WriteSlideshowFolder and the slideshow file take them.
    // Make takes files or folders here, as the command line gives them, and
    // the captions from `captions_file`.
    std::vector<std::string> pictures;
    std::vector<std::string> captions;
};

// The captions file: lines "NAME<TAB>CAPTION", NAME a picture's file name
// without its folder (matched in any ASCII case), the caption in UTF-8
// with blanks at both ends dropped; empty lines and lines starting with #
// are passed over, a UTF-8 byte order mark at the start too, and lines end
// with LF or CR LF. A later line for a name replaces an earlier one. OK
// with each caption under its name in lower case, or BAD_INPUT once it has
// reported a file it cannot read or a line without a tab.
Status ReadCaptions(const std::string& path, std::map<std::string, std::string>* captions);

// The lower-case ASCII form of a picture's file name, for ReadCaptions'
// keys: its last component, after the last '/' or '\'.
std::string CaptionKey(const std::string& path);

// Where the slideshow installer of `request` installs: its Windows
// directory and code page, the saver, its data file and each picture with
// the longest extension a prepared picture gets. What its output name is
// judged by (windows_names.h) before any picture is read.
reading::InstallPlace SlideshowPlace(const MakeRequest& request);

// The installer of `request` at request.output: the output name, the
// title, the settings and the captions checked, each picture read, checked
// and prepared on the request.jobs threads, then packed (pack.h); the
// bytes are the same whatever the threads. Every picture is prepared
// before it fails: each that cannot be used is reported with its reason,
// then how many of them there are (BAD_INPUT); with request.skip_bad each
// is left out with a warning instead, and only a request with none left
// fails. OK, or the status once reported; a watch (system/messages.h) hears of the
// pictures prepared ("preparing", counted in pictures) and the bytes
// packed, and one that cancels stops it with no file written. Each picture
// refused is noted in `refused`.
Status BuildSlideshow(const MakeRequest& request, RefusedList* refused = nullptr);

// The same slideshow as the installer installs it, into the existing
// `folder`: BASE.SCR, its data file and the pictures, what a preview runs.
Status WriteSlideshowFolder(const MakeRequest& request, const std::string& folder,
                            const std::string& base);

// Why `caption` cannot be a picture's caption in request.place's code
// page, for a message after the picture's name; empty when it can.
std::string CaptionProblem(const InstallerRequest& request, const std::string& caption);

// The whole of make: with request.preview the contact sheet, with
// request.show the slideshow file's pictures, captions and settings over
// the request's, else request.pictures (files or folders) with the
// captions file's captions; then BuildSlideshow.
Status Make(const MakeRequest& request);

}  // namespace authoring
