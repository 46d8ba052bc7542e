// Messages on standard error, lines for people on standard output and the
// progress line. Every message names the file and, where there is one, the
// offset. Everything printed here goes through EscapeControls, whatever the
// output is, so no path or name can drive a terminal; package text, whose
// code page only the caller knows, is escaped by the caller before.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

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

// One line of a listing or a verdict on standard output, at every
// verbosity; the newline is added.
void PrintLine(const std::string& text);

// A one-line progress display on standard error, drawn only when standard
// error is a terminal, the work is larger than PROGRESS_THRESHOLD bytes and
// -q is not given; the line is cleared when the object goes.
constexpr uint64_t PROGRESS_THRESHOLD = 4u << 20;
class Progress {
public:
    Progress(const std::string& label, uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // `done` counts from the base: the bytes of earlier pieces of the work.
    void Update(uint64_t done);
    void SetBase(uint64_t base) { base_ = base; }

private:
    std::string label_;
    uint64_t total_;
    uint64_t base_ = 0;
    bool shown_;
    int last_percent_ = -1;
};

}  // namespace cli
