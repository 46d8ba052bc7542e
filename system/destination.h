// Where pack and extract put their files. The destination is a directory
// the user names, a link there followed: it is theirs. Every level below
// it is opened from the one above without following a link, so a link
// planted inside is refused, naming it, and no write leaves the directory.
// Each file is written whole under a fresh name beside its target and
// renamed into place: a target is replaced only when the caller allows
// it, never while another run of the tool writes it, and a run whose file
// another replaced before it ended hears of it. Messages name the user's
// paths, never the fresh names. For every library and program that
// writes files where the user says.
#pragma once

#include "system/writing.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sys {

// What is wrong, for "vorelta: PATH: TEXT".
struct WriteFault {
    std::string path; // the user's path of the target, or of the level at fault
    std::string text; // with the error of the call that failed
    bool another_writer = false; // lost to another run: writing on is pointless
};

// What stands at a target before anything is written.
enum class TargetState {
    Free,      // nothing there
    Taken,     // a file, a link or anything else but a directory
    Directory, // never replaced
    Blocked,   // the fault: a level of the path is a link or no directory, or a call failed
};

// The path of `parts` (directories, then a file) below `root` as the user
// would write it.
std::string PathBelow(const std::string& root, const std::vector<std::string>& parts);

class Destination {
public:
    // `root` is the user's directory ("" for the current one, which keeps
    // it out of the paths told); when `make_root` it is made, with its
    // parents, once something is to be written. `replace`: existing files
    // may be replaced.
    Destination(std::string root, bool make_root, bool replace);

    // Looks at a target without making anything.
    TargetState Look(const std::vector<std::string>& parts, WriteFault* fault);

private:
    struct Level;

public:
    class File {
    public:
        std::FILE* stream() const { return file_.stream(); }
        // Puts the file in place; the stream is closed either way. A file
        // given up without it is removed.
        bool Finish(WriteFault* fault);

    private:
        friend class Destination;
        Destination* destination_ = nullptr;
        const Level* level_ = nullptr;
        std::string name_;
        bool existed_ = false;
        NewFile file_;
        ReplaceLock lock_;
    };

    // Starts writing the target at `parts`, making the directories it
    // needs. An existing target without `replace` is a fault, since the
    // caller looked first: another writer made it meanwhile. A file this
    // run wrote there is replaced all the same.
    bool Begin(const std::vector<std::string>& parts, File* file, WriteFault* fault);

    // The files this run finished that are no longer its own: replaced by
    // another writer since. Up to `keep` paths in `paths`; the count.
    uint64_t Replaced(size_t keep, std::vector<std::string>* paths) const;

private:
    struct Level {
        std::string path; // the user's path of this directory
        Directory handle;
    };
    struct Finished {
        const Level* level;
        std::string name;
        FileId id;
    };

    // The directory `parts` below the root, opened level by level; nullptr
    // when a level is missing (and not `make`) or at fault (`fault` set).
    const Level* Reach(const std::vector<std::string>& parts, bool make, WriteFault* fault);
    bool FinishedHere(const Level* level, const std::string& name) const;

    std::string root_;
    bool make_root_, replace_;
    // Every level reached, by its parts joined with '/' ("" is the root),
    // held open for the whole run: on Windows an open directory cannot be
    // renamed or removed, and so cannot be swapped for a link.
    std::map<std::string, std::unique_ptr<Level>> levels_;
    std::vector<Finished> finished_;
};

}  // namespace sys
