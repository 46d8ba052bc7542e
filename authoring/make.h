// vorelta make's parts that stand on their own: the pictures the command
// line stands for, the captions file, and the preview's contact sheet.
#pragma once

#include "cli/cli.h"
#include "authoring/picture.h"
#include "reading/windows_names.h"
#include "saver/layout.h"

#include <map>
#include <string>
#include <vector>

namespace authoring {

// The preview's sheet, the size of the screen it shows the pictures on.
constexpr int SHEET_WIDTH = 1024;
constexpr int SHEET_HEIGHT = 768;

// The pictures `arguments` stand for, in order: a file for itself (read,
// and refused when missing or no regular file, only when prepared), a
// folder for the files in it (not in its folders) sorted by name byte by
// byte, leaving out, with a warning each, those that are no picture by
// their first bytes and those that are no regular file (a FIFO, a device,
// a socket), which are never opened to be read. A file in a folder that
// cannot be looked at or read (a link to nothing) is kept, so that
// preparing it reports why, along with the rest. EXIT_OK, or
// EXIT_BAD_INPUT once it has reported a folder that cannot be read or
// holds no picture.
int GatherPictures(const std::vector<std::string>& arguments, std::vector<std::string>* pictures);

// The captions file: lines "NAME<TAB>CAPTION", NAME a picture's file name
// without its folder (matched in any ASCII case), the caption in UTF-8
// with blanks at both ends dropped; empty lines and lines starting with #
// are passed over, a UTF-8 byte order mark at the start too, and lines end
// with LF or CR LF. A later line for a name replaces an earlier one.
// EXIT_OK with each caption under its name in lower case, or
// EXIT_BAD_INPUT once it has reported a file it cannot read or a line
// without a tab.
int ReadCaptions(const std::string& path, std::map<std::string, std::string>* captions);

// The lower-case ASCII form of a picture's file name, for ReadCaptions'
// keys: its last component, after the last '/' or '\'.
std::string CaptionKey(const std::string& path);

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

// What a slideshow installer is made from. `options` gives the rest as
// make's command line does: the output, title, seconds, order, fit,
// transition, background, code page, method, first number, the largest
// picture size, the icon and the built-in stub and saver.
struct MakeRequest {
    cli::Options options;
    std::vector<std::string> pictures;  // files, in the slideshow's order
    std::vector<std::string> captions;  // UTF-8, one for each picture ("": none, or
                                        // its name with options.captions_from_name)
};

// Where the slideshow installer of `request` installs: the options' Windows
// directory and code page, the saver, its data file and each picture with
// the longest extension a prepared picture gets. What its output name is
// judged by (windows_names.h) before any picture is read.
reading::InstallPlace SlideshowPlace(const MakeRequest& request);

// The installer of `request` at request.options.output: the output name,
// the title, the settings and the captions checked, each picture read,
// checked and prepared on the request.options.jobs threads, then packed (pack.h); the
// bytes are the same whatever the threads. Every picture is prepared
// before it fails: each that cannot be used is reported with its reason,
// then how many of them there are (EXIT_BAD_INPUT); with
// request.options.skip_bad each is left out with a warning instead, and
// only a request with none left fails. EXIT_OK, or the status once
// reported; a watch (system/messages.h) hears of the pictures prepared
// ("preparing", counted in pictures) and the bytes packed, and one that
// cancels stops it with no file written.
int BuildSlideshow(const MakeRequest& request);

// The same slideshow as the installer installs it, into the existing
// `folder`: BASE.SCR, its data file and the pictures, what a preview runs.
int WriteSlideshowFolder(const MakeRequest& request, const std::string& folder,
                         const std::string& base);

// The rules make prepares pictures by.
PictureRules RulesOf(const cli::Options& options, bool keep_image);

// The picture file at `path` read, without waiting on what is no regular
// file, checked and prepared as make packs it: EXIT_OK, or EXIT_BAD_INPUT
// once it has reported what is wrong.
int PreparePictureFile(const std::string& path, const PictureRules& rules,
                       PreparedPicture* picture);

// The caption options.captions_from_name gives the picture at `path` that
// has none: its file name without its folder, its extension and blanks at
// either end; "" with a warning when that cannot be a caption in the code
// page.
std::string NameCaption(const cli::Options& options, const std::string& path);

// Why `caption` cannot be a picture's caption in options.code_page, for a
// message after the picture's name; empty when it can.
std::string CaptionProblem(const cli::Options& options, const std::string& caption);

// The make command: a slideshow installer from pictures.
int RunMake(const cli::Options& options);

}  // namespace authoring
