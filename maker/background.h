// What the maker's window runs beside itself: the preview, the slideshow
// saver built into the maker run as "/p HWND" in the preview area as the
// Display settings host it, on a folder of its own in the temporary folder
// that holds the slideshow as it would be installed (no second renderer:
// what it shows is the saver's); and the build, on a thread of its own.
#pragma once

#include "authoring/make.h"
#include "maker/model.h"

#include <windows.h>

#include <string>

namespace maker {

class Preview {
public:
    Preview() = default;
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;
    // Ends the saver and removes the folder.
    ~Preview();

    // Ends the saver that runs, writes the slideshow of `request` into the
    // folder and starts the saver on it in `area`. False, with what went
    // wrong in `messages`, when the folder cannot be written or the saver
    // cannot start.
    bool Show(const authoring::MakeRequest& request, HWND area, Messages* messages);
    // Ends the saver and empties the folder.
    void Stop();

private:
    std::string Folder();

    PROCESS_INFORMATION saver_ = {};
    std::wstring folder_;
};

// A picture an AddJob prepared: what the list gets, and its thumbnail.
struct AddedPicture {
    Slide slide;
    authoring::Image thumbnail;
};

// Pictures read, checked and thumbnailed on a thread of their own
// (PreparePictures), the window going on meanwhile: it gets a `progress`
// message for each picture begun (WPARAM the pictures done, LPARAM of how
// many), a `picture` message for each picture taken (LPARAM a new
// AddedPicture, the window's to delete) and, at the end, one `done`
// message, after which Finish gives the messages.
class AddJob {
public:
    struct Messages {
        UINT progress, picture, done;
    };
    // False when the thread cannot start. Thumbnails fit in `thumb_width`
    // x `thumb_height`.
    bool Start(const std::vector<Addition>& additions, const authoring::PictureRules& rules,
               size_t room, int thumb_width, int thumb_height, HWND window,
               const Messages& messages);
    // Asks it to stop after the picture in hand; the pictures taken stay.
    void Cancel() { InterlockedExchange(&cancel_, 1); }
    bool cancelled() const { return cancel_ != 0; }
    bool running() const { return thread_ != nullptr; }
    // After the `done` message: what was refused or passed over.
    maker::Messages Finish();

private:
    static DWORD WINAPI Run(void* job);

    std::vector<Addition> additions_;
    authoring::PictureRules rules_;
    size_t room_ = 0;
    int thumb_width_ = 0, thumb_height_ = 0;
    HWND window_ = nullptr;
    Messages messages_ = {};
    HANDLE thread_ = nullptr;
    volatile LONG cancel_ = 0;
    maker::Messages said_;
};

// A build of the installer on a thread of its own: the window it is given
// gets `progress` messages (WPARAM the percent done) and, at the end, one
// `done` message, after which Finish gives the outcome.
class BuildJob {
public:
    // False when the thread cannot start.
    bool Start(const authoring::MakeRequest& request, HWND window, UINT progress, UINT done);
    // Asks the build to stop; it then ends with no file written.
    void Cancel() { InterlockedExchange(&cancel_, 1); }
    bool cancelled() const { return cancel_ != 0; }
    bool running() const { return thread_ != nullptr; }
    const authoring::MakeRequest& request() const { return request_; }
    // After the `done` message: make's status, and its messages.
    authoring::Status Finish(Messages* messages);

private:
    static DWORD WINAPI Run(void* job);

    authoring::MakeRequest request_;
    HWND window_ = nullptr;
    UINT progress_ = 0, done_ = 0;
    HANDLE thread_ = nullptr;
    volatile LONG cancel_ = 0;
    authoring::Status status_ = authoring::OK;
    int shown_ = -1;
    Messages messages_;
};

}  // namespace maker
