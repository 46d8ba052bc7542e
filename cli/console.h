// The tool's console: the watch that prints what the libraries report
// (system/messages.h), on standard error, and the lines of the commands'
// listings on standard output. Everything printed here goes through
// EscapeControls, whatever the output is, so no path or name can drive a
// terminal; package text, whose code page only the caller knows, is
// escaped by the caller before. For the tool's main and commands, and for
// tests that read what a library call reports.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// -q: errors only; -v: also details.
enum class Verbosity { Quiet = -1, Normal = 0, Verbose = 1 };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// Makes the console the default watch of the run (sys::SetDefaultWatch).
// A message is printed as "vorelta: FILE: offset N (0xN): TEXT", without
// the parts it has none of: errors at every verbosity, warnings and notes
// but with -q, details only with -v.
//
// The progress line: one line on standard error, drawn over and over in
// place, e.g. "vorelta: packing 12.3 MiB of 50.0 MiB (24%), 5.1 MiB/s,
// entry 3 FILE0002.BMP". It is drawn for a sys::Progress only when
// standard error is a terminal and -q is not given, and only for work that
// lasts: it first appears at an update PROGRESS_DELAY_MS or more after the
// object was made, so a short run prints nothing but its messages, and is
// redrawn at most every PROGRESS_REDRAW_MS, however often the callers
// update it. Nothing is drawn for a total of 0; a Progress that counts
// pieces shows "vorelta: preparing picture 12 of 50 NAME", the piece begun
// last and its name, and one of UNKNOWN_TOTAL shows the text of its Show,
// its end cut to the terminal. The rate is counted from the first piece.
// Every message and PrintLine takes the line off the terminal before it
// prints, and the next update due draws it again; it is cleared when the
// object goes. There is one line on the terminal: a Progress that draws
// takes the place of any other's.
//
// VORELTA_PROGRESS_DELAY_MS, read when the object is made, replaces both
// times with its value: the tests set 0 to see every update drawn.
void InstallConsole();
constexpr int PROGRESS_DELAY_MS = 1000;
constexpr int PROGRESS_REDRAW_MS = 200;

// One line of a listing or a verdict on standard output, at every
// verbosity; the newline is added.
void PrintLine(const std::string& text);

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


}  // namespace cli
