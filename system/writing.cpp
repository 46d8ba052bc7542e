// The parts of writing.h that are the same on every system.
#include "system/writing.h"

#include <ctime>

namespace sys {

std::string FreshName() {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[FRESH_NAME_RANDOM];
    if (!RandomBytes(random, sizeof random)) {
        // No random source: unlikely names still, and the exclusive
        // creation keeps them safe; a planted name only costs another try.
        static unsigned counter = 0;
        unsigned seed = unsigned(std::time(nullptr)) * 2654435761u ^ unsigned(clock()) ^ ++counter;
        for (unsigned char& r : random) {
            seed = seed * 1103515245u + 12345u;
            r = (unsigned char)(seed >> 23);
        }
    }
    std::string name = FRESH_NAME_PREFIX;
    // 256 is no multiple of 36: the first letters come a little more often,
    // which costs well under a bit of the 31.
    for (unsigned char r : random) name += LETTERS[r % 36];
    return name;
}

Directory::~Directory() { Close(); }

Directory::Directory(Directory&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

bool NewFile::slot_used[NewFile::SLOTS] = {};

NewFile::~NewFile() { Discard(); }

int NewFile::FreeSlot(std::string* error) {
    for (int slot = 0; slot < SLOTS; ++slot)
        if (!slot_used[slot]) return slot;
    *error = "too many files written at once";
    return -1;
}

void NewFile::Adopt(const Directory& dir, std::FILE* stream, const std::string& name, int slot) {
    slot_used[slot] = true;
    dir_ = &dir;
    stream_ = stream;
    name_ = name;
    slot_ = slot;
}

bool NewFile::Create(const Directory& dir, std::string* error) {
    // A name that is taken, by anything (a link, a pipe, a file), is never
    // opened: another is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool taken = false;
        if (CreateAs(dir, FreshName(), &taken, error)) return true;
        if (!taken) return false;
    }
    *error = "every fresh name tried was taken";
    return false;
}

void NewFile::Forget() {
    slot_used[slot_] = false;
    name_.clear();
}

bool NewFile::Commit(const std::string& name, bool replace, bool* taken, std::string* error) {
    *taken = false;
    return Close(error) && MoveInto(name, replace, taken, error);
}

void NewFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!name_.empty()) Remove();
}

bool NewFile::Close(std::string* error) {
    if (!stream_) return true;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (!ok) *error = LastErrorText();
    IdentifyStream(stream_, &id_);
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        *error = LastErrorText();
    }
    stream_ = nullptr;
    return ok;
}

}  // namespace sys
