// Messages on standard error, lines for people on standard output and the
// progress line. Every message names the file and, where there is one, the
// offset. Everything printed here goes through EscapeControls, whatever the
// output is, so no path or name can drive a terminal; package text, whose
// code page only the caller knows, is escaped by the caller before.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// -q: errors only; -v: also details.
enum class Verbosity { Quiet = -1, Normal = 0, Verbose = 1 };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

constexpr int64_t NO_OFFSET = -1;

// "vorelta: FILE: offset N (0xN): TEXT". Printed at every verbosity.
void ReportError(const std::string& file, int64_t offset, const std::string& text);
// The same shape, suppressed by -q.
void ReportWarning(const std::string& file, int64_t offset, const std::string& text);
// "vorelta: TEXT", suppressed by -q.
void Note(const std::string& text);
// Only with -v.
void Detail(const std::string& text);

// A program with a window of its own (the maker) watches the work itself:
// while a watch is set on a thread, the messages that thread reports go to
// it instead of standard error, every update of a Progress made there
// goes to it too, and the loops of long work ask it whether to go on.
enum class MessageKind { Error, Warning, Note, Detail };
class WorkWatch {
public:
    virtual ~WorkWatch() = default;
    // A message as the functions above would print it: `file` empty when
    // it names none. Details come whatever the verbosity.
    virtual void Message(MessageKind kind, const std::string& file, const std::string& text) = 0;
    // `done` of `total` bytes of `action` ("packing") are done.
    virtual void Progressed(const std::string& action, uint64_t done, uint64_t total) = 0;
    virtual bool Cancelled() = 0;
};
// nullptr takes the watch of this thread away.
void SetWorkWatch(WorkWatch* watch);
// Whether the watch of this thread, if any, asks to stop.
bool WorkCancelled();
// Tells the watch of this thread, if any, that `done` of `total` steps of
// `action` are done: work without a Progress line of its own.
void ReportWork(const std::string& action, uint64_t done, uint64_t total);
// The reason a stopped command gives.
constexpr char CANCELLED_TEXT[] = "cancelled; nothing was written";

// One line of a listing or a verdict on standard output, at every
// verbosity; the newline is added.
void PrintLine(const std::string& text);

// The progress line: one line on standard error, drawn over and over in
// place, e.g. "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s,
// entry 3 FILE0002.BMP". It is drawn only when standard error is a terminal
// and -q is not given, and only for work that lasts: it first appears at
// an update PROGRESS_DELAY_MS or more after the object was made, so a short
// run prints nothing but its messages, and is redrawn at most every
// PROGRESS_REDRAW_MS, however often the callers update it. Every message
// function above takes it off the terminal before it prints, and the next
// update due draws it again; it is cleared when the object goes. There is
// one line on the terminal: a Progress that draws takes the place of any
// other's.
//
// VORELTA_PROGRESS_DELAY_MS, read when the object is made, replaces both
// times with its value: the tests set 0 to see every update drawn.
constexpr int PROGRESS_DELAY_MS = 1000;
constexpr int PROGRESS_REDRAW_MS = 200;
constexpr uint64_t UNKNOWN_TOTAL = ~uint64_t(0);

class Progress {
public:
    // `action` ("packing") begins the line; `total` bytes make up the work
    // (nothing is drawn for 0). With a `unit` ("picture") the work is
    // `total` pieces, and the line counts them instead: "vorelta: preparing
    // picture 12 of 50 NAME", the piece begun last and its name.
    Progress(const std::string& action, uint64_t total, const std::string& unit = std::string());
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether the line can be drawn at all; work done only to feed it
    // (watching the decoder's writes) is left undone otherwise.
    bool active() const { return active_ || watched_; }
    // The piece of the work now begun: entry `entry`, named `name` (escaped
    // here), after `base` bytes of the pieces before. The rate is counted
    // from the first piece.
    void Begin(uint32_t entry, const std::string& name, uint64_t base);
    // `done` bytes of the current piece are done.
    void Update(uint64_t done);
    // For work whose size is not known (scan's, made with a `total` of
    // UNKNOWN_TOTAL): whether the line is due to be drawn, and the line
    // as `text` after the action, drawn now, its end cut to the terminal.
    bool Due() const;
    void Show(const std::string& text);

private:
    void Draw(int64_t now_ms);

    bool active_;
    bool watched_;
    std::string action_;
    std::string unit_;
    uint64_t total_;
    uint64_t base_ = 0;
    uint64_t done_ = 0;
    uint32_t entry_ = 0;
    bool has_entry_ = false;
    std::string name_;
    int64_t start_ms_ = 0;
    int64_t next_draw_ms_ = 0;
    int redraw_ms_ = PROGRESS_REDRAW_MS;
    std::string text_;  // Show's, escaped; empty: the line ProgressLine makes
};

// What the progress line shows, for ProgressLine.
struct ProgressState {
    std::string action;  // escaped
    uint64_t done = 0;
    uint64_t total = 0;
    double seconds = 0;  // since the work began
    bool has_entry = false;
    uint32_t entry = 0;
    std::string name;  // escaped; may be empty
    std::string unit;  // escaped; not empty: `entry` (from 0) of `total` pieces
};

// The rate is left out of a line drawn sooner than this after the work
// began: a few chunks' worth of time gives a rate far off.
constexpr double PROGRESS_RATE_AFTER_SECONDS = 0.25;

// The line for `state`, taking at most `columns` columns of the terminal
// (a character from U+1100 on counted as two, in case it is wide). What
// does not fit goes in this order: the start of the name (its end shown
// after "..." as long as 8 columns of it fit), the name, the rate, the
// entry number; the rest is cut. A line that counts pieces loses the
// name the same way.
std::string ProgressLine(const ProgressState& state, int columns);

// A byte count for people: "512 B", "1.0 KiB", "12.3 MiB", in units of
// 1024, with one decimal from KiB on.
std::string ByteSize(uint64_t bytes);

}  // namespace sys
