#include "cli/console.h"

#include "system/messages.h"
#include "system/terminal.h"
#include "system/text.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace sys;

namespace cli {
namespace {

Verbosity verbosity = Verbosity::Normal;

// The progress line on the terminal, whichever Progress drew it: there is
// one line, whatever the objects.
struct DrawnLine {
    const Progress* owner = nullptr;  // none: no line is there
    std::string text;
    int columns = 0;
};
DrawnLine drawn;

// Asked once, when the first line is drawn.
bool LineEscapes() {
    static const bool escapes = EnableLineEscapes(stderr);
    return escapes;
}

void Emit(const std::string& text) {
    PutText(stderr, text);
    std::fflush(stderr);
}

// Takes the line off the terminal, leaving the cursor at the start of an
// empty line; a console that takes no escape sequences gets spaces over
// what is there.
void ClearProgress() {
    if (!drawn.owner) return;
    Emit(LineEscapes() ? std::string("\r\033[K")
                       : "\r" + std::string(size_t(drawn.columns), ' ') + "\r");
    drawn = DrawnLine();
}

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
    ClearProgress();
    PutText(stderr, line);
}

}  // namespace

void SetVerbosity(Verbosity v) { verbosity = v; }
Verbosity CurrentVerbosity() { return verbosity; }

void PrintLine(const std::string& text) {
    std::string line = EscapeControls(text);
    line += '\n';
    ClearProgress();
    PutText(stdout, line);
}

namespace {

// A character of a line and the columns it may take: one for ASCII and the
// scripts before U+1100, two from there on, where the wide ones begin; a
// byte that starts no valid UTF-8 sequence is one character of one column.
struct Glyph {
    size_t at;
    size_t size;
    int columns;
};

std::vector<Glyph> Glyphs(const std::string& text) {
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < text.size();) {
        size_t size = Utf8SequenceLength(text, i);
        bool valid = size > 0;
        if (!valid) size = 1;
        glyphs.push_back({i, size, valid && DecodeUtf8(text, i, size) >= 0x1100 ? 2 : 1});
        i += size;
    }
    return glyphs;
}

int Columns(const std::string& text) {
    int columns = 0;
    for (const Glyph& g : Glyphs(text)) columns += g.columns;
    return columns;
}

// The start, or the end, of `text` that fits in `columns`, cut between
// characters.
std::string Start(const std::string& text, int columns) {
    size_t end = 0;
    for (const Glyph& g : Glyphs(text)) {
        if ((columns -= g.columns) < 0) break;
        end = g.at + g.size;
    }
    return text.substr(0, end);
}

std::string End(const std::string& text, int columns) {
    std::vector<Glyph> glyphs = Glyphs(text);
    size_t begin = text.size();
    for (size_t k = glyphs.size(); k > 0; --k) {
        if ((columns -= glyphs[k - 1].columns) < 0) break;
        begin = glyphs[k - 1].at;
    }
    return text.substr(begin);
}

// The shortest end of a name worth showing after "...".
constexpr int NAME_END_COLUMNS = 8;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The tests' override of both delays, or -1.
int TestDelayMs() {
    const char* value = std::getenv("VORELTA_PROGRESS_DELAY_MS");
    if (!value || !*value) return -1;
    char* end = nullptr;
    long ms = std::strtol(value, &end, 10);
    return *end == '\0' && ms >= 0 && ms <= 60000 ? int(ms) : -1;
}

}  // namespace

namespace {

// `line` and the name after it, the name's start cut to fit `columns`
// when at least NAME_END_COLUMNS of its end fit; empty when not even that.
std::string WithName(const std::string& line, const std::string& name, int columns) {
    if (Columns(line) + 1 + Columns(name) <= columns) return line + " " + name;
    int room = columns - Columns(line) - 4;
    if (room >= NAME_END_COLUMNS) return line + " ..." + End(name, room);
    return std::string();
}

}  // namespace

std::string ProgressLine(const ProgressState& state, int columns) {
    if (!state.unit.empty()) {
        std::string line = "vorelta: " + state.action + " " + state.unit + " " +
                           std::to_string(uint64_t(state.entry) + 1) + " of " +
                           std::to_string(state.total);
        std::string named = state.name.empty() ? std::string() : WithName(line, state.name, columns);
        if (!named.empty()) return named;
        return Columns(line) <= columns ? line : Start(line, columns);
    }
    uint64_t done = std::min(state.done, state.total);
    // Never 100 before the end, whatever the rounding.
    int percent = done == state.total ? 100
                                      : std::min(99, int(double(done) * 100 / double(state.total)));
    std::string head = "vorelta: " + state.action + " " + ByteSize(done) + " of " +
                       ByteSize(state.total) + " (" + std::to_string(percent) + "%)";
    std::string rate = state.seconds >= PROGRESS_RATE_AFTER_SECONDS
                           ? ", " + ByteSize(uint64_t(double(done) / state.seconds)) + "/s"
                           : std::string();
    std::string entry = state.has_entry ? ", entry " + std::to_string(state.entry) : std::string();
    std::string line = head + rate + entry;
    if (state.has_entry && !state.name.empty()) {
        std::string named = WithName(line, state.name, columns);
        if (!named.empty()) return named;
    }
    for (const std::string& shorter : {line, head + entry, head})
        if (Columns(shorter) <= columns) return shorter;
    return Start(head, columns);
}

namespace {

// When the line of a Progress the console draws is due: the work's start
// (its first piece's, once one is begun), the next update that draws, and
// the time between two.
struct Pace {
    const Progress* progress;
    int64_t start_ms;
    int64_t next_draw_ms;
    int redraw_ms;
    bool begun;
};

class Console : public WorkWatch {
public:
    void Message(MessageKind kind, const std::string& file, int64_t offset,
                 const std::string& text) override {
        bool shown = kind == MessageKind::Error ||
                     (kind == MessageKind::Detail ? verbosity == Verbosity::Verbose
                                                  : verbosity != Verbosity::Quiet);
        if (shown) Print(file, offset, text);
    }

    bool Follow(const Progress& progress) override {
        if (progress.total() == 0 || verbosity == Verbosity::Quiet || !IsTerminal(stderr))
            return false;
        Pace pace{&progress, NowMs(), 0, PROGRESS_REDRAW_MS, false};
        int delay = PROGRESS_DELAY_MS, test = TestDelayMs();
        if (test >= 0) delay = pace.redraw_ms = test;
        pace.next_draw_ms = pace.start_ms + delay;
        paces_.push_back(pace);
        return true;
    }

    // The rate counts from the first piece: extract --stdout checks every
    // entry before it writes, with a line of its own.
    void Moved(const Progress& progress) override {
        Pace& pace = PaceOf(progress);
        if (progress.has_entry() && !pace.begun) {
            pace.begun = true;
            pace.start_ms = NowMs();
        }
        int64_t now = NowMs();
        if (now >= pace.next_draw_ms) Draw(progress, &pace, now);
    }

    void Shown(const Progress& progress) override {
        Draw(progress, &PaceOf(progress), NowMs());
    }

    bool Due(const Progress& progress) override {
        return NowMs() >= PaceOf(progress).next_draw_ms;
    }

    void Ended(const Progress& progress) override {
        if (drawn.owner == &progress) ClearProgress();
        paces_.erase(std::find_if(paces_.begin(), paces_.end(),
                                  [&](const Pace& p) { return p.progress == &progress; }));
    }

private:
    // Only for a Progress the console follows, which Follow gave a pace.
    Pace& PaceOf(const Progress& progress) {
        return *std::find_if(paces_.begin(), paces_.end(),
                             [&](const Pace& p) { return p.progress == &progress; });
    }

    // The last column is left free: a line that fills it puts the cursor on
    // the next line on some terminals, and every redraw would then start a
    // new one.
    void Draw(const Progress& progress, Pace* pace, int64_t now_ms) {
        pace->next_draw_ms = now_ms + pace->redraw_ms;
        std::string action = EscapeControls(progress.action());
        ProgressState state{action,
                            progress.done(),
                            progress.total(),
                            double(now_ms - pace->start_ms) / 1000,
                            progress.has_entry(),
                            progress.entry(),
                            EscapeControls(progress.name()),
                            EscapeControls(progress.unit())};
        int width = TerminalColumns(stderr);
        int fits = width > 1 ? width - 1 : 79;
        std::string line;
        if (progress.text().empty()) {
            line = ProgressLine(state, fits);
        } else {
            line = Start("vorelta: " + action + " " + EscapeControls(progress.text()), fits);
        }
        if (drawn.owner == &progress && line == drawn.text) return;
        int columns = Columns(line);
        std::string text = "\r" + line;
        if (LineEscapes())
            text += "\033[K";
        else if (columns < drawn.columns)
            text += std::string(size_t(drawn.columns - columns), ' ');
        Emit(text);
        drawn = DrawnLine{&progress, line, columns};
    }

    std::vector<Pace> paces_;  // of the Progress objects followed, a few at most
};

Console console;

}  // namespace

void InstallConsole() { SetDefaultWatch(&console); }

}  // namespace cli
