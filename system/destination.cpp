/*
 * Turns a list of path parts into a finished file below the root. Begin has Reach open the parent
 * directory level by level, settles whether the target may be written, and creates a new file
 * there; the caller writes to its stream, and Finish puts it in place and records its id. Begin
 * and Replaced later compare that id with what the name holds. Opened levels stay in levels_, and
 * File objects and records point into it, so the Destination must outlive any File still to be
 * finished.
 */
#include "system/destination.h"

#include <algorithm>

namespace sys {
namespace {

std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    char last = directory.back();
    return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

// Each directory `path` names from its first level down to itself: the
// user's own path, links and all.
std::vector<std::string> Levels(const std::string& path) {
    std::vector<std::string> levels;
    // Starting at 1 keeps a leading slash from being a level of its own: "/a/b" gives "/a", then
    // "/a/b". An empty path gives no levels, so the checks built on this pass it.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            std::string prefix = path.substr(0, i);
            // A bare drive is passed over: "C:/x" gives only "C:/x".
            if (!prefix.empty() && prefix.back() != ':') levels.push_back(prefix);
        }
    }
    return levels;
}

// The first level of the root that is there and no directory, which no
// making can get past: the one fault of every target below it.
bool RootBlocked(const std::string& root, WriteFault* fault) {
    for (const std::string& level : Levels(root)) {
        // Below a missing level nothing can stand in the way. A dangling link does count as there
        // and then fails IsDirectory, so it blocks.
        if (!PathExists(level)) return false;
        if (IsDirectory(level)) continue;
        *fault = {level, "is not a directory"};
        return true;
    }
    return false;
}

bool MakeDirectories(const std::string& path, WriteFault* fault) {
    if (RootBlocked(path, fault)) return false;
    std::string error;
    for (const std::string& level : Levels(path)) {
        if (MakeDirectory(level, &error)) continue;
        *fault = {level, "cannot make the directory: " + error};
        return false;
    }
    return true;
}

bool IdLess(const FileId& a, const FileId& b) {
    return a.volume != b.volume ? a.volume < b.volume : a.file < b.file;
}

}  // namespace

Destination::Destination(std::string root, bool make_root, bool replace)
    : root_(std::move(root)), make_root_(make_root), replace_(replace) {}

std::string PathBelow(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (const std::string& part : parts) path = Join(path, part);
    return path;
}

const Destination::Level* Destination::Reach(const std::vector<std::string>& parts, bool make,
                                             WriteFault* fault) {
    std::string key;
    auto found = levels_.find(key);
    if (found == levels_.end()) {
        // Asked before the existence test, so a file standing in the root's path gives a fault,
        // while a root that is merely missing gives nullptr with the fault untouched, which Look
        // takes for a free target.
        if (RootBlocked(root_, fault)) return nullptr;
        if (!make && !PathExists(root_)) return nullptr;
        if (make && make_root_ && !MakeDirectories(root_, fault)) return nullptr;
        std::string error;
        auto root = std::make_unique<Level>();
        root->path = root_;
        if (!root->handle.Open(root_.empty() ? "." : root_, &error)) {
            *fault = {root_, "cannot open the directory: " + error};
            return nullptr;
        }
        found = levels_.emplace(key, std::move(root)).first;
    }
    const Level* level = found->second.get();
    for (const std::string& part : parts) {
        key += key.empty() ? part : "/" + part;
        auto next = levels_.find(key);
        if (next != levels_.end()) {
            level = next->second.get();
            continue;
        }
        auto child = std::make_unique<Level>();
        child->path = Join(level->path, part);
        NodeKind kind = NodeKind::Missing;
        std::string error;
        // Refusals differ: a failed call brings error text, a link or a non-directory is told by
        // its kind, and a level that is missing with no error leaves the fault empty.
        if (!level->handle.OpenChild(part, make, &child->handle, &kind, &error)) {
            if (!error.empty())
                *fault = {child->path, std::string(kind == NodeKind::Missing
                                                       ? "cannot make the directory: "
                                                       : "cannot open the directory: ") +
                                           error};
            else if (kind == NodeKind::Link)
                *fault = {child->path, "is a link; nothing is written through a link inside " +
                                           root_};
            else if (kind != NodeKind::Missing)
                *fault = {child->path, "is not a directory"};
            return nullptr;
        }
        // Only an opened level is stored, so a refused one is tried again next time. The
        // unique_ptr keeps the Level at one address while the map grows, which the raw pointers in
        // File and Finished rely on.
        level = levels_.emplace(key, std::move(child)).first->second.get();
    }
    return level;
}

TargetState Destination::Look(const std::vector<std::string>& parts, WriteFault* fault) {
    *fault = WriteFault();
    // The last part is the file's name, so parts must not be empty.
    const Level* level = Reach({parts.begin(), parts.end() - 1}, false, fault);
    if (!level) return fault->path.empty() ? TargetState::Free : TargetState::Blocked;
    switch (level->handle.KindOf(parts.back())) {
    case NodeKind::Missing: return TargetState::Free;
    case NodeKind::Directory: return TargetState::Directory;
    default: return TargetState::Taken;
    }
}

bool Destination::Begin(const std::vector<std::string>& parts, File* file, WriteFault* fault) {
    *fault = WriteFault();
    const Level* level = Reach({parts.begin(), parts.end() - 1}, true, fault);
    if (!level) return false;
    const std::string& name = parts.back();
    std::string path = Join(level->path, name);
    std::string error;
    NodeKind kind = level->handle.KindOf(name, &error);
    if (!error.empty()) {
        *fault = {path, "cannot create: " + error};
        return false;
    }
    if (kind == NodeKind::Directory) {
        *fault = {path, "is a directory"};
        return false;
    }
    file->existed_ = kind != NodeKind::Missing;
    if (file->existed_ && !replace_ && !FinishedHere(level, name)) {
        *fault = {path, "was made by another program while this run was writing; not replaced",
                  true};
        return false;
    }
    // The lock is taken only on a target that already exists; one that appears later is left for
    // Commit to report through taken.
    if (file->existed_ && !file->lock_.Take(level->handle, name)) {
        *fault = {path, "is being written by another run of vorelta; not replaced", true};
        return false;
    }
    if (!file->file_.Create(level->handle, &error)) {
        *fault = {path, "cannot create: " + error};
        return false;
    }
    file->destination_ = this;
    file->level_ = level;
    file->name_ = name;
    return true;
}

// Whether `name` holds a file this run finished there: an entry that
// writes the same file as an earlier one replaces it, as in the
// installer. The installer's names allow one such pair or so, so the
// search from the end is short.
bool Destination::FinishedHere(const Level* level, const std::string& name) const {
    FileId now;
    if (!level->handle.IdOf(name, &now)) return false;
    // From the end, because the newest record for a name decides: after two writes with ids 5 and
    // 9, the name must hold 9.
    for (auto f = finished_.rbegin(); f != finished_.rend(); ++f)
        if (f->level == level && f->name == name) return f->id == now;
    return false;
}

bool Destination::File::Finish(WriteFault* fault) {
    std::string path = Join(level_->path, name_), error;
    // Closed first, so a write error that shows only when the last buffered bytes go out is caught
    // while the target is still untouched.
    if (!file_.Close(&error)) {
        *fault = {path, "cannot write: " + error};
        return false;
    }
    if (existed_) lock_.ReleaseBeforeReplacing();
    bool taken = false;
    bool ok = file_.Commit(name_, existed_, &taken, &error);
    // Released before the result is looked at, so a failed Commit drops the lock as well.
    lock_.Release();
    if (!ok) {
        *fault = taken ? WriteFault{path, "was made by another program while this run was "
                                          "writing; not replaced", true}
                       : WriteFault{path, "cannot put the file in place: " + error};
        return false;
    }
    destination_->finished_.push_back({level_, name_, file_.id()});
    return true;
}

uint64_t Destination::Replaced(size_t keep, std::vector<std::string>* paths) const {
    // A name this run wrote twice holds the later file, still its own.
    std::vector<FileId> own;
    own.reserve(finished_.size());
    for (const Finished& f : finished_) own.push_back(f.id);
    std::sort(own.begin(), own.end(), IdLess);
    uint64_t count = 0;
    for (const Finished& f : finished_) {
        FileId now;
        // With ids 5 and 9 written in turn to one name, the first record finds 9, not its own 5,
        // but 9 is in own and so is not counted. A name whose id cannot be had counts as lost.
        bool held = f.level->handle.IdOf(f.name, &now) &&
                    (now == f.id || std::binary_search(own.begin(), own.end(), now, IdLess));
        if (held) continue;
        if (paths->size() < keep) paths->push_back(Join(f.level->path, f.name));
        ++count;
    }
    return count;
}

}  // namespace sys
