// Threads, locks and signals for work done side by side (the -j workers
// of pack and make), for every library and program. The build picks
// threads_posix.cpp or threads_win32.cpp.
//
// pack compresses entries on threads of its own. The Windows build's
// compiler (mingw-w64 of the win32 thread model) has neither std::thread
// nor std::mutex, so there these are the system's own: threads, critical
// sections and condition variables, the last taken from kernel32 when the
// run starts, so that the tool still runs on systems before Vista, where
// a short sleep stands in for a signal and pack takes one thread unless
// told.
#pragma once

#include <functional>
#include <vector>

namespace sys {

// The processors the run may use, at least 1; 1 where threads cannot wait
// for each other.
unsigned ProcessorCount();

// A lock, and signals a thread waits on holding it: one that waits for a
// change holds the lock, looks, and waits; one that changes something does
// it holding the lock and tells the others.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Take();
    void Release();

private:
    friend class Signal;
    struct State;
    State* state_;
};

class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // With `lock` held: gives it up until told or for at most `ms`
    // milliseconds, and takes it again. It may return sooner: the caller
    // looks again.
    void Wait(Lock& lock, int ms);
    // Wakes one of the threads waiting, or all.
    void NotifyOne();
    void NotifyAll();

private:
    struct State;
    State* state_;
};

// Threads that each run the same function, all waited for when the object
// goes.
class Threads {
public:
    Threads() = default;
    ~Threads() { Join(); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    // Starts `count` threads running `work`, which must outlive them. False
    // when the system would start no more: those started run on.
    bool Start(unsigned count, const std::function<void()>* work);
    // Waits for every thread started to end.
    void Join();

private:
    std::vector<void*> threads_;
};

}  // namespace sys
