// POSIX side of interrupts.h: a handler for the signals that end a run.
#include "system/interrupts.h"

#include <signal.h>

namespace sys {
namespace {

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : INTERRUPTS) sigaddset(&set, s);
    return set;
}

extern "C" void OnInterrupt(int signal_number) {
    EndProgramAndScratch();
    RemoveUnfinished();
    // Ended by the signal itself, so whoever started the run sees what
    // ended it (a shell shows 128+N). It is held off until the handler
    // returns, and then nothing of the run's own runs again.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

// The mask the thread had before its outermost hold, and how deep its
// holds go.
thread_local sigset_t held_before;
thread_local int held_depth = 0;

}  // namespace

void CatchInterrupts() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    action.sa_mask = InterruptSet();
    for (int s : INTERRUPTS) {
        struct sigaction before;
        // A run started with a signal ignored (in the background, say)
        // keeps ignoring it.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld() {
    if (held_depth++ > 0) return;
    sigset_t set = InterruptSet();
    sigprocmask(SIG_BLOCK, &set, &held_before);
}

InterruptsHeld::~InterruptsHeld() {
    if (--held_depth == 0) sigprocmask(SIG_SETMASK, &held_before, nullptr);
}

}  // namespace sys
