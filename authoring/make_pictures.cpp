// The pictures of make: those its arguments stand for, gathered from the
// folders given, and each read, checked and, where the saver could not
// show it as it is, converted (picture.h) on the -j threads, one a thread
// at a time, and taken back in order, so that memory holds a picture a
// thread however many there are and what is made of them is the same
// whatever the threads.
#include "authoring/make_pictures.h"

#include "system/files.h"
#include "system/threads.h"
#include "authoring/pack.h"
#include "system/messages.h"
#include "saver/settings.h"

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace sys;

namespace authoring {
namespace {

// A picture file is read whole; what is larger is no slide.
constexpr uint64_t PICTURE_FILE_LIMIT = 256u << 20;
// Enough of a file's start to tell a picture by (SniffPicture).
constexpr size_t SNIFF_SIZE = 4096;

// A picture file whole, read without waiting on what is no regular file
// (a pipe given as <(...) is read whole). False with `error` saying why, for
// a message after the file's name, and `why`.
bool ReadPictureFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                     std::string* error, PictureRefusal* why) {
    PathLook look;
    std::string unused;
    if (!PathExists(path)) {
        *error = "cannot open: no such file or folder";
        *why = PictureRefusal::Missing;
        return false;
    }
    if (LookAtPath(path, false, &look, &unused) && look.kind == NodeKind::Link &&
        !LookAtPath(path, true, &look, &unused) && !look.loop) {
        *error = "is a link to nothing: what it points to is missing";
        *why = PictureRefusal::BrokenLink;
        return false;
    }
    *why = PictureRefusal::Unreadable;
    return ReadInput(path, PipeRule::Unnamed, limit, bytes, error);
}

void NoteRefused(RefusedList* refused, const std::string& path, PictureRefusal why) {
    if (refused) refused->push_back(Refused{path, why});
}

// Whether a file in a folder is a picture by its first bytes. One that
// cannot be read is kept, to be refused with the others.
bool LooksLikePicture(const std::string& path) {
    bool special = false;
    std::string error;
    std::FILE* file = OpenRegularFile(path, true, &special, &error);
    if (!file) return true;
    std::vector<uint8_t> start(SNIFF_SIZE);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    bool read = !std::ferror(file);
    std::fclose(file);
    return !read || SniffPicture(start.data(), start.size()) != PictureFormat::None;
}

Status GatherFolder(const std::string& folder, std::vector<std::string>* pictures,
                    RefusedList* refused) {
    std::vector<std::string> names;
    std::string error;
    if (!ListDirectory(folder, &names, &error)) return Fail(folder, "cannot read: " + error);
    std::sort(names.begin(), names.end());
    size_t before = pictures->size();
    for (const std::string& name : names) {
        std::string path = JoinedPath(folder, name);
        PathLook look;
        // What cannot be looked at (a link to nothing) is kept: preparing
        // it says why it cannot be used, along with the rest.
        bool looked = LookAtPath(path, true, &look, &error);
        if (looked && look.kind == NodeKind::Directory) {
            Detail(EscapeControls(path) + ": a folder, left out (make does not look inside)");
            continue;
        }
        if (looked && look.kind == NodeKind::Other) {
            ReportWarning(path, NO_OFFSET, SpecialFileWords(path) + "; left out");
            continue;
        }
        if (looked && !LooksLikePicture(path)) {
            ReportWarning(path, NO_OFFSET, "is no picture; left out");
            NoteRefused(refused, path, PictureRefusal::PassedOver);
            continue;
        }
        pictures->push_back(path);
    }
    if (pictures->size() == before) {
        NoteRefused(refused, folder, PictureRefusal::NoPictures);
        return Fail(folder, "holds no pictures");
    }
    return OK;
}

// The picture at `path` read and prepared, on any thread: it reports
// nothing, `error` and `why` say what is wrong.
bool PrepareAt(const std::string& path, const PictureRules& rules, PreparedPicture* picture,
               std::string* error, PictureRefusal* why) {
    std::vector<uint8_t> file;
    if (!ReadPictureFile(path, PICTURE_FILE_LIMIT, &file, error, why)) return false;
    if (!PreparePicture(file, rules, picture, error, why)) return false;
    // Pixels no one asked for would stay in memory until the picture is
    // taken back, one a thread.
    if (!rules.keep_image) picture->image = Image();
    return true;
}

// -v's line for a picture prepared.
void DetailPrepared(const std::string& path, const PreparedPicture& picture) {
    Detail(EscapeControls(path) + ": " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height) + ", " + picture.note);
}

// The pictures prepared side by side: threads take them in order, one
// each at a time, and the run takes them back in the same order, so what
// it makes of them is the same whatever the threads. A picture is taken
// only within `jobs` of the one the run waits for, which bounds the
// pictures in memory to one a job; while the one it waits for is not
// ready the run prepares the next of the window itself, which with no
// threads is every picture in turn.
// The threads report nothing: the watch of a program with a window is the
// run's thread's, so the run reports what they found as it takes it back.
class PictureQueue {
public:
    PictureQueue(const std::vector<std::string>& paths, const PictureRules& rules, unsigned jobs)
        : paths_(paths), rules_(rules), slots_(jobs) {}

    // A thread's work: pictures until there are none or Stop.
    void Work() {
        lock_.Take();
        while (!stop_ && next_begun_ < paths_.size()) {
            if (next_begun_ >= next_taken_ + slots_.size())
                room_.Wait(lock_, WAIT_MS);
            else
                PrepareNext();
        }
        lock_.Release();
    }

    // The run's: picture `index`, the one after the last taken back. False
    // with `error` and `why` set when it cannot be used.
    bool Take(size_t index, PreparedPicture* picture, std::string* error, PictureRefusal* why) {
        lock_.Take();
        Slot& slot = slots_[index % slots_.size()];
        while (!slot.done) {
            if (next_begun_ < std::min(paths_.size(), index + slots_.size()))
                PrepareNext();
            else
                done_.Wait(lock_, WAIT_MS);
        }
        bool ok = slot.ok;
        *picture = std::move(slot.picture);
        *error = std::move(slot.error);
        *why = slot.why;
        slot = Slot();
        next_taken_ = index + 1;
        room_.NotifyAll();
        lock_.Release();
        return ok;
    }

    // The threads end once the picture each has in hand is prepared.
    void Stop() {
        lock_.Take();
        stop_ = true;
        room_.NotifyAll();
        lock_.Release();
    }

private:
    // Long enough not to spin; a signal missed costs no more.
    static constexpr int WAIT_MS = 100;

    struct Slot {
        bool done = false;
        bool ok = false;
        PreparedPicture picture;
        std::string error;
        PictureRefusal why = PictureRefusal::None;
    };

    // Called locked; prepares the next picture unlocked and files it.
    void PrepareNext() {
        size_t index = next_begun_++;
        lock_.Release();
        Slot prepared;
        prepared.ok =
            PrepareAt(paths_[index], rules_, &prepared.picture, &prepared.error, &prepared.why);
        prepared.done = true;
        lock_.Take();
        slots_[index % slots_.size()] = std::move(prepared);
        done_.NotifyAll();
    }

    const std::vector<std::string>& paths_;
    const PictureRules& rules_;
    Lock lock_;
    Signal room_;  // the threads wait on it for the window to move
    Signal done_;  // the run waits on it for its picture
    // Picture i is in slot i % slots_.size().
    std::vector<Slot> slots_;
    size_t next_begun_ = 0;
    size_t next_taken_ = 0;
    bool stop_ = false;
};

// The pictures prepared at a time: -j, or one a processor, but never more
// than the pictures, and at least 1.
unsigned PictureJobs(const MakeRequest& request, size_t count) {
    size_t jobs = request.jobs ? request.jobs : ProcessorCount();
    if (jobs > count) jobs = count;
    return jobs > 1 ? unsigned(jobs) : 1;
}

}  // namespace

std::string JoinedPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

std::string PicturesText(size_t count) {
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

Status PrepareEach(const MakeRequest& request, const std::vector<std::string>& paths,
                   const PictureRules& rules, const TakePicture& take, size_t* left_out,
                   RefusedList* refused_list) {
    size_t count = paths.size(), refused = 0;
    unsigned jobs = PictureJobs(request, count);
    PictureQueue queue(paths, rules, jobs);
    std::function<void()> work = [&queue] { queue.Work(); };
    Threads threads;
    // Threads the system would not start leave their part to the others,
    // and all of it to the run's thread at worst.
    threads.Start(jobs - 1, &work);
    Progress progress("preparing", count, "picture");
    Status status = OK;
    for (size_t i = 0; i < count && status == OK; ++i) {
        if (WorkCancelled()) {
            status = Fail(std::string(), CANCELLED_TEXT);
            break;
        }
        progress.Begin(uint32_t(i), paths[i], i);
        PreparedPicture picture;
        std::string error;
        PictureRefusal why;
        if (!queue.Take(i, &picture, &error, &why)) {
            ++refused;
            NoteRefused(refused_list, paths[i], why);
            if (request.skip_bad)
                ReportWarning(paths[i], NO_OFFSET, error + "; left out");
            else
                ReportError(paths[i], NO_OFFSET, error);
            continue;
        }
        DetailPrepared(paths[i], picture);
        if (refused == 0 || request.skip_bad) status = take(i, picture);
    }
    queue.Stop();
    threads.Join();
    if (status != OK) return status;
    progress.Update(1);
    *left_out = refused;
    // One picture's refusal says it all; a count says how much is missing.
    if (refused > 0 && count == 1 && !request.skip_bad) return BAD_INPUT;
    if (refused > 0 && refused == count)
        return Fail(std::string(), count == 1 ? "the picture cannot be used"
                                              : "none of the " + PicturesText(count) + " can be used");
    if (refused > 0 && !request.skip_bad)
        return Fail(std::string(), std::to_string(refused) + " of " + PicturesText(count) +
                                       " cannot be used");
    return OK;
}

Status CheckPictureCount(size_t count) {
    if (count > size_t(slideshow::MAX_PICTURES))
        return Fail(std::string(), std::to_string(count) +
                                       " pictures given; the slideshow shows at most " +
                                       std::to_string(slideshow::MAX_PICTURES));
    return OK;
}

Status GatherPictures(const std::vector<std::string>& arguments, std::vector<std::string>* pictures,
                      RefusedList* refused) {
    for (const std::string& argument : arguments) {
        if (IsDirectory(argument)) {
            if (Status status = GatherFolder(argument, pictures, refused)) return status;
        } else {
            pictures->push_back(argument);
        }
    }
    return OK;
}

PictureRules RulesOf(const MakeRequest& request, bool keep_image) {
    PictureRules rules;
    rules.max_width = int(request.max_width);
    rules.max_height = int(request.max_height);
    rules.background = request.background;
    rules.quality = int(request.quality);
    rules.keep_image = keep_image;
    return rules;
}

Status PreparePictureFile(const std::string& path, const PictureRules& rules,
                          PreparedPicture* picture, PictureRefusal* why) {
    std::string error;
    PictureRefusal unused;
    if (!PrepareAt(path, rules, picture, &error, why ? why : &unused)) return Fail(path, error);
    DetailPrepared(path, *picture);
    return OK;
}

}  // namespace authoring
