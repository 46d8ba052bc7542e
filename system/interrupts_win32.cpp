// Windows side of interrupts.h: a handler for the console's events, on a
// thread of its own, kept from what it undoes by one lock.
#include "system/interrupts.h"

#include <windows.h>

namespace sys {
namespace {

CRITICAL_SECTION unfinished_lock;

// Ctrl-C and Ctrl-Break end the run as SIGINT does, 130; closing the
// console, logging off and shutting down as SIGHUP, 129. The lock is never
// given back: the process ends holding it, with no stream flushed that the
// main thread might be writing.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    UINT status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
    EnterCriticalSection(&unfinished_lock);
    EndProgramAndScratch();
    RemoveUnfinished();
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

}  // namespace

void CatchInterrupts() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    InitializeCriticalSection(&unfinished_lock);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptsHeld::InterruptsHeld() { EnterCriticalSection(&unfinished_lock); }
InterruptsHeld::~InterruptsHeld() { LeaveCriticalSection(&unfinished_lock); }

}  // namespace sys
