// Writing files that nothing planted in the destination can redirect, for
// every library and program that writes one. Every file the tool writes
// goes through these. A directory is held open and what lies below it is
// reached one name at a time from that handle, never through a link, so
// nothing swapped in after a check can redirect a write; each file is
// created exclusively under a fresh name of its own and renamed into place
// whole, and a signal that ends the run first removes what was not
// committed. Other runs of the tool are kept from replacing a file
// meanwhile. The build picks writing_posix.cpp or writing_win32.cpp;
// writing.cpp holds what both share.
#pragma once

#include "system/files.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace sys {

// `size` bytes no one can guess, from the system's random source; false
// when there is none.
bool RandomBytes(unsigned char* out, size_t size);

// The name a file is written under before it is renamed into place:
// ".vorelta" and six random letters or digits. Its 14 bytes are within the
// limit of every file system that takes more than 8.3 names (System V's
// was 14), so it fits wherever the target's name does.
constexpr char FRESH_NAME_PREFIX[] = ".vorelta";
constexpr size_t FRESH_NAME_RANDOM = 6;
constexpr size_t FRESH_NAME_SIZE = sizeof FRESH_NAME_PREFIX - 1 + FRESH_NAME_RANDOM;
std::string FreshName();

// A file of the run's own, read and written from the start, in the
// system's directory for temporary files, that no one else can open and
// that is gone once it is closed or the run ends, however it ends (a
// signal too); nullptr, with `error` set, when none can be made.
std::FILE* TemporaryFile(std::string* error);

class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The user's own directory: a link there is followed, it is theirs.
    bool Open(const std::string& path, std::string* error);
    // The directory `name` (one component) in this one, made when `make`
    // and missing. Anything else there, a link above all, is not opened:
    // false with `found` saying what it is (Missing when not made), and
    // `error` set when a call failed.
    bool OpenChild(const std::string& name, bool make, Directory* child, NodeKind* found,
                   std::string* error) const;
    // `error`, when given, says why when the name cannot be looked at (a
    // name too long, no right to look): Other is then no answer.
    NodeKind KindOf(const std::string& name, std::string* error = nullptr) const;
    // The file `name` here is (a link itself, not what it points to).
    bool IdOf(const std::string& name, FileId* id) const;

private:
    friend class NewFile;
    friend class ReplaceLock;
    void Close();
    intptr_t handle_ = -1;
    std::string path_; // what the handle was opened as, for systems that need names
};

// A file being written in a directory, created exclusively under a fresh
// name nobody could have put there first and never through a link. Until
// it is committed a signal that ends the run (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE; Ctrl-C, Ctrl-Break and closing the console on Windows) removes
// it and ends the run as that signal does (a shell shows 128+N); the
// destructor removes it too.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // `dir` must outlive the file.
    bool Create(const Directory& dir, std::string* error);
    std::FILE* stream() const { return stream_; }
    // Flushes and closes the stream; the file keeps its fresh name.
    bool Close(std::string* error);
    // Closes and renames the file to `name` in its directory. With
    // `replace` whatever is there goes (a link itself, never what it points
    // to); without, the name must be free, else false with `taken` set.
    bool Commit(const std::string& name, bool replace, bool* taken, std::string* error);
    // Valid after Commit: the file now at `name`.
    const FileId& id() const { return id_; }

    // The places of the list a signal removes files from (the tool writes
    // one file at a time), and which are in use; the system's side keeps
    // what each names.
    static constexpr int SLOTS = 8;
    static bool slot_used[SLOTS];

private:
    // The system's part of Create: `name` made exclusively in `dir`, never
    // through a link, and listed for removal on a signal; `taken` when
    // something was there already.
    bool CreateAs(const Directory& dir, const std::string& name, bool* taken, std::string* error);
    // A free place in that list, or -1 with `error` set.
    static int FreeSlot(std::string* error);
    void Adopt(const Directory& dir, std::FILE* stream, const std::string& name, int slot);
    // The system's parts of Commit and of Discard, once the stream is
    // closed; each ends with Forget when the fresh name is gone.
    bool MoveInto(const std::string& name, bool replace, bool* taken, std::string* error);
    void Remove();
    void Forget();
    void Discard();

    const Directory* dir_ = nullptr;
    std::FILE* stream_ = nullptr;
    std::string name_; // the fresh name; empty once committed or removed
    int slot_ = -1;    // in the list of files a signal removes
    FileId id_;
};

// Keeps other runs of the tool from replacing a file while this one
// writes its replacement: an advisory lock on POSIX systems, which only
// vorelta takes; on Windows a handle that lets nobody else read the file.
class ReplaceLock {
public:
    ReplaceLock() = default;
    ~ReplaceLock() { Release(); }
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

    // False when another run holds `name` in `dir`. True, without a lock,
    // for what cannot be locked: a missing name, a link, a device.
    bool Take(const Directory& dir, const std::string& name);
    // Windows cannot rename over a file that is open: the lock goes first.
    void ReleaseBeforeReplacing();
    void Release();

private:
    intptr_t handle_ = -1;
};

}  // namespace sys
