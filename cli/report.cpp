#include "cli/report.h"

#include "cli/os.h"
#include "cli/text.h"

#include <cinttypes>
#include <cstdio>

namespace cli {
namespace {

Verbosity verbosity = Verbosity::Normal;

void Print(const std::string& file, int64_t offset, const std::string& text) {
    std::string line = "vorelta: ";
    if (!file.empty()) line += EscapeControls(file) + ": ";
    if (offset >= 0) {
        char where[64];
        std::snprintf(where, sizeof where, "offset %" PRId64 " (0x%" PRIx64 "): ", offset, offset);
        line += where;
    }
    line += EscapeControls(text);
    line += '\n';
    PutText(stderr, line);
}

}  // namespace

void SetVerbosity(Verbosity v) { verbosity = v; }
Verbosity CurrentVerbosity() { return verbosity; }

void ReportError(const std::string& file, int64_t offset, const std::string& text) {
    Print(file, offset, text);
}

void ReportWarning(const std::string& file, int64_t offset, const std::string& text) {
    if (verbosity != Verbosity::Quiet) Print(file, offset, text);
}

void Note(const std::string& text) {
    if (verbosity != Verbosity::Quiet) Print(std::string(), NO_OFFSET, text);
}

void Detail(const std::string& text) {
    if (verbosity == Verbosity::Verbose) Print(std::string(), NO_OFFSET, text);
}

void PrintLine(const std::string& text) {
    std::string line = EscapeControls(text);
    line += '\n';
    PutText(stdout, line);
}

Progress::Progress(const std::string& label, uint64_t total)
    : label_(EscapeControls(label)), total_(total),
      shown_(total > PROGRESS_THRESHOLD && verbosity != Verbosity::Quiet && IsTerminal(stderr)) {}

Progress::~Progress() {
    if (shown_ && last_percent_ >= 0) PutText(stderr, "\r\033[K");
}

void Progress::Update(uint64_t done) {
    if (!shown_ || total_ == 0) return;
    done += base_;
    int percent = int(done >= total_ ? 100 : done * 100 / total_);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    char shown[8];
    std::snprintf(shown, sizeof shown, "%3d%%", percent);
    PutText(stderr, "\rvorelta: " + label_ + " " + shown);
    std::fflush(stderr);
}

}  // namespace cli
