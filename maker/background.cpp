#include "maker/background.h"

#include "reading/targets.h"
#include "system/wide.h"

namespace maker {
namespace {

// The saver's name in the preview's folder, and so the data file's.
const char PREVIEW_BASE[] = "Preview";
const DWORD STOP_WAIT_MS = 3000;
// The progress bar's share of preparing the pictures; packing has the rest.
const int PREPARING_SHARE = 20;

}  // namespace

Preview::~Preview() {
    Stop();
    if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
}

std::string Preview::Folder() {
    if (folder_.empty()) {
        wchar_t temp[MAX_PATH];
        DWORD length = GetTempPathW(MAX_PATH, temp);
        if (length == 0 || length >= MAX_PATH - 40) return std::string();
        folder_ = std::wstring(temp) + L"VoreltaMaker-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    return sys::Utf8(folder_.c_str(), folder_.size());
}

// The saver is ended outright: a preview keeps nothing. Its windows go
// with it, and their going may send the area's window a message, so this
// thread's sent messages are handled while it waits.
void Preview::Stop() {
    if (saver_.hProcess) {
        TerminateProcess(saver_.hProcess, 0);
        DWORD start = GetTickCount();
        // A sent message or the 50 ms timeout ends one wait without WAIT_OBJECT_0 and goes round
        // again. The unsigned difference survives a wrap of the tick count: from 0xFFFFFF00 to
        // 0x100 is 512 ms.
        while (MsgWaitForMultipleObjects(1, &saver_.hProcess, FALSE, 50, QS_SENDMESSAGE) !=
                   WAIT_OBJECT_0 &&
               GetTickCount() - start < STOP_WAIT_MS) {
            MSG message;
            // Peeking delivers the waiting sent messages as a side effect; PM_NOREMOVE leaves
            // posted ones for the main loop.
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        }
        CloseHandle(saver_.hProcess);
        CloseHandle(saver_.hThread);
        saver_ = PROCESS_INFORMATION();
    }
    if (folder_.empty()) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW((folder_ + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool Preview::Show(const authoring::MakeRequest& request, HWND area, Messages* messages) {
    Stop();
    std::string folder = Folder();
    if (folder.empty()) {
        messages->push_back("the preview has no temporary folder");
        return false;
    }
    if (Collecting([&] { return authoring::WriteSlideshowFolder(request, folder, PREVIEW_BASE); },
                   messages))
        return false;
    std::wstring saver;
    sys::ToWide(reading::SaverName(PREVIEW_BASE), &saver);
    saver = folder_ + L"\\" + saver;
    std::wstring command = L"\"" + saver + L"\" /p " +
                           std::to_wstring(static_cast<unsigned long>(
                               reinterpret_cast<UINT_PTR>(area)));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(saver.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.c_str(), &startup, &saver_)) {
        saver_ = PROCESS_INFORMATION();
        messages->push_back("the preview's saver could not be started");
        return false;
    }
    return true;
}

bool AddJob::Start(const std::vector<Addition>& additions, const authoring::PictureRules& rules,
                   size_t room, int thumb_width, int thumb_height, HWND window,
                   const Messages& messages) {
    additions_ = additions;
    rules_ = rules;
    room_ = room;
    thumb_width_ = thumb_width;
    thumb_height_ = thumb_height;
    window_ = window;
    messages_ = messages;
    cancel_ = 0;
    said_.clear();
    DWORD id;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, &id);
    return thread_ != nullptr;
}

DWORD WINAPI AddJob::Run(void* parameter) {
    AddJob* job = static_cast<AddJob*>(parameter);
    auto thumbnail = [job](Slide& slide, const authoring::PreparedPicture& picture) {
        AddedPicture* added = new AddedPicture{slide, authoring::Image()};
        const authoring::Image& image = picture.image;
        if (image.width > 0 && image.height > 0) {
            int w, h;
            authoring::FitWithin(image.width, image.height, job->thumb_width_, job->thumb_height_,
                                 &w, &h);
            added->thumbnail = authoring::Resize(image, w, h);
        }
        if (!PostMessageW(job->window_, job->messages_.picture, 0, LPARAM(added))) delete added;
    };
    authoring::RefusedList refused;
    Collecting(
        [&] {
            refused = PreparePictures(job->additions_, job->rules_, job->room_, thumbnail);
            return authoring::OK;
        },
        &job->said_,
        [job](const std::string&, uint64_t done, uint64_t total) {
            PostMessageW(job->window_, job->messages_.progress, WPARAM(done), LPARAM(total));
        },
        [job] { return job->cancel_ != 0; });
    NoteRefusals(refused, &job->said_);
    PostMessageW(job->window_, job->messages_.done, 0, 0);
    return 0;
}

maker::Messages AddJob::Finish() {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    return said_;
}

bool BuildJob::Start(const authoring::MakeRequest& request, HWND window, UINT progress, UINT done) {
    request_ = request;
    window_ = window;
    progress_ = progress;
    done_ = done;
    cancel_ = 0;
    shown_ = -1;
    messages_.clear();
    DWORD id;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, &id);
    return thread_ != nullptr;
}

DWORD WINAPI BuildJob::Run(void* parameter) {
    BuildJob* job = static_cast<BuildJob*>(parameter);
    authoring::RefusedList refused;
    job->status_ = Collecting(
        [job, &refused] { return authoring::BuildSlideshow(job->request_, &refused); },
        &job->messages_,
        [job](const std::string& action, uint64_t done, uint64_t total) {
            int percent = total == 0 ? 0 : int(done * 100 / total);
            percent = action == "packing"
                          ? PREPARING_SHARE + percent * (100 - PREPARING_SHARE) / 100
                          : percent * PREPARING_SHARE / 100;
            if (percent == job->shown_) return;
            job->shown_ = percent;
            PostMessageW(job->window_, job->progress_, WPARAM(percent), 0);
        },
        [job] { return job->cancel_ != 0; });
    NoteRefusals(refused, &job->messages_);
    PostMessageW(job->window_, job->done_, 0, 0);
    return 0;
}

authoring::Status BuildJob::Finish(Messages* messages) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    *messages = messages_;
    return status_;
}

}  // namespace maker
