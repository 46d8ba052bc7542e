// The messages and progress of work, from the libraries to whatever shows
// them. The libraries report through these and print nothing; a program
// says where it all goes by setting a watch: the tool its console
// (cli/console.h), which prints, the maker its window. With no watch set
// a message goes nowhere. For every library and program.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

constexpr int64_t NO_OFFSET = -1;
constexpr uint64_t UNKNOWN_TOTAL = ~uint64_t(0);

enum class MessageKind { Error, Warning, Note, Detail };

class Progress;

// What hears the work a thread does: its messages and progress, and
// whether to go on. Called on the thread that reports.
class WorkWatch {
public:
    virtual ~WorkWatch() = default;
    // A message: `file` empty when it names none, `offset` NO_OFFSET when
    // it gives none. Every kind comes, whatever a verbosity would show.
    virtual void Message(MessageKind kind, const std::string& file, int64_t offset,
                         const std::string& text) = 0;
    // ReportWork's: `done` of `total` steps of `action` ("preparing").
    virtual void Progressed(const std::string&, uint64_t, uint64_t) {}
    // Whether the work is to stop (WorkCancelled).
    virtual bool Cancelled() { return false; }

    // The Progress objects made while this is the thread's watch. Follow,
    // when one is made: whether the watch follows it (Progress::active).
    // Then, for one it follows: Moved at each Begin and Update, Shown at
    // each Show, Due when the work asks whether a Show is due, and Ended
    // when the object goes. By default none is followed.
    virtual bool Follow(const Progress&) { return false; }
    virtual void Moved(const Progress&) {}
    virtual void Shown(const Progress&) {}
    virtual bool Due(const Progress&) { return false; }
    virtual void Ended(const Progress&) {}
};

// The watch of this thread, heard in place of the default one: a program
// with a window sets one on the thread that runs the work. nullptr takes
// it away.
void SetWorkWatch(WorkWatch* watch);
// The watch of every thread that has none of its own (the tool's
// console), set before any thread starts; nullptr, none.
void SetDefaultWatch(WorkWatch* watch);

// To the watch: a message on `file` at `offset` (NO_OFFSET: none).
void ReportError(const std::string& file, int64_t offset, const std::string& text);
void ReportWarning(const std::string& file, int64_t offset, const std::string& text);
// A message on no file: what the run did; Detail, more of it (-v).
void Note(const std::string& text);
void Detail(const std::string& text);

// Whether the watch asks to stop; the loops of long work ask it.
bool WorkCancelled();
// Tells the watch that `done` of `total` steps of `action` are done: work
// without a Progress of its own.
void ReportWork(const std::string& action, uint64_t done, uint64_t total);
// The reason a stopped command gives.
constexpr char CANCELLED_TEXT[] = "cancelled; nothing was written";

// How far a piece of long work has got, for the watch of the thread that
// makes it (the tool's progress line, the maker's bar). The text is kept
// as given: a watch that prints escapes it.
class Progress {
public:
    // `action` ("packing") names the work; `total` bytes make up the work
    // (UNKNOWN_TOTAL when its size is not known). With a `unit`
    // ("picture") the work is `total` pieces, counted instead of bytes.
    Progress(const std::string& action, uint64_t total, const std::string& unit = std::string());
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether a watch follows it at all; work done only to feed it
    // (watching the decoder's writes) is left undone otherwise.
    bool active() const { return watch_ != nullptr; }
    // The piece of the work now begun: entry `entry`, named `name`, after
    // `base` bytes of the pieces before.
    void Begin(uint32_t entry, const std::string& name, uint64_t base);
    // `done` bytes of the current piece are done.
    void Update(uint64_t done);
    // For work whose size is not known: whether the watch would show a
    // line now, and the line as `text` after the action, shown now.
    bool Due() const;
    void Show(const std::string& text);

    const std::string& action() const { return action_; }
    const std::string& unit() const { return unit_; }
    uint64_t total() const { return total_; }
    // Bytes (or pieces) done in all, the pieces before included.
    uint64_t done() const { return done_; }
    bool has_entry() const { return has_entry_; }
    uint32_t entry() const { return entry_; }
    const std::string& name() const { return name_; }
    // Show's text; empty before any.
    const std::string& text() const { return text_; }

private:
    WorkWatch* watch_ = nullptr;  // the one that follows it; none: nullptr
    std::string action_;
    std::string unit_;
    uint64_t total_;
    uint64_t base_ = 0;
    uint64_t done_ = 0;
    uint32_t entry_ = 0;
    bool has_entry_ = false;
    std::string name_;
    std::string text_;
};

}  // namespace sys
