/*
 * Sends messages, cancel queries and progress to the calling thread's own watch, or to the default
 * when it has none; with neither, reports are dropped and WorkCancelled answers false. A Progress
 * picks its watch once, when made, and keeps it through later changes, so that watch must outlive
 * it.
 */
#include "system/messages.h"

namespace sys {
namespace {

thread_local WorkWatch* watch = nullptr;
// Read without a lock by whichever thread reports, hence set before threads start.
WorkWatch* default_watch = nullptr;

WorkWatch* Current() { return watch ? watch : default_watch; }

void Tell(MessageKind kind, const std::string& file, int64_t offset, const std::string& text) {
    if (WorkWatch* w = Current()) w->Message(kind, file, offset, text);
}

}  // namespace

void SetWorkWatch(WorkWatch* w) { watch = w; }
void SetDefaultWatch(WorkWatch* w) { default_watch = w; }

bool WorkCancelled() {
    WorkWatch* w = Current();
    return w && w->Cancelled();
}

void ReportWork(const std::string& action, uint64_t done, uint64_t total) {
    if (WorkWatch* w = Current()) w->Progressed(action, done, total);
}

void ReportError(const std::string& file, int64_t offset, const std::string& text) {
    Tell(MessageKind::Error, file, offset, text);
}

void ReportWarning(const std::string& file, int64_t offset, const std::string& text) {
    Tell(MessageKind::Warning, file, offset, text);
}

void Note(const std::string& text) { Tell(MessageKind::Note, std::string(), NO_OFFSET, text); }

void Detail(const std::string& text) { Tell(MessageKind::Detail, std::string(), NO_OFFSET, text); }

Progress::Progress(const std::string& action, uint64_t total, const std::string& unit)
    : action_(action), unit_(unit), total_(total) {
    WorkWatch* w = Current();
    // During Follow watch_ is still null, so active() answers false there.
    if (w && w->Follow(*this)) watch_ = w;
}

Progress::~Progress() {
    if (watch_) watch_->Ended(*this);
}

void Progress::Begin(uint32_t entry, const std::string& name, uint64_t base) {
    base_ = base;
    entry_ = entry;
    has_entry_ = true;
    name_ = name;
    // Comes last, so Moved already sees the new entry and name.
    Update(0);
}

void Progress::Update(uint64_t done) {
    // Replaces the count, not adds: base 300, then Update(50) and Update(80), gives 350, then 380.
    done_ = base_ + done;
    if (watch_) watch_->Moved(*this);
}

bool Progress::Due() const { return watch_ && watch_->Due(*this); }

void Progress::Show(const std::string& text) {
    text_ = text;
    if (watch_) watch_->Shown(*this);
}

}  // namespace sys
