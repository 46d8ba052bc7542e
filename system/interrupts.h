// The end of a run by a signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE; Ctrl-C,
// Ctrl-Break and closing the console on Windows), for system/'s own
// sources alone: what the run leaves half done of its files and of the
// program it runs is undone first, then the run ends as that signal ends
// it (a shell shows 128+N). The build picks interrupts_posix.cpp or
// interrupts_win32.cpp.
#pragma once

namespace sys {

// Sets the handler, once, before the first thing it would undo is made. A
// run started with a signal ignored (in the background, say) keeps
// ignoring it.
void CatchInterrupts();

// Holds the handler off while it lives, so that it never sees half a
// change of what it undoes: on POSIX systems the signals are blocked on
// this thread, on Windows the handler's thread waits for the lock this
// takes. Holds may nest.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// What the handler undoes, in this order, each kept by the service whose
// work it is. On POSIX systems they run in the signal handler: they make
// only the calls that are safe there.
// The program RunProgram waits for, ended and waited for, then the scratch
// directory and its files removed (programs_*.cpp).
void EndProgramAndScratch();
// The files NewFile made that are not committed, removed (writing_*.cpp).
void RemoveUnfinished();

}  // namespace sys
