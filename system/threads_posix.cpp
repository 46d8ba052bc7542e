// POSIX side of threads.h: the standard library's threads.
#include "system/threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace sys {

unsigned ProcessorCount() {
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

struct Lock::State {
    std::mutex mutex;
};

Lock::Lock() : state_(new State) {}
Lock::~Lock() { delete state_; }
void Lock::Take() { state_->mutex.lock(); }
void Lock::Release() { state_->mutex.unlock(); }

struct Signal::State {
    std::condition_variable condition;
};

Signal::Signal() : state_(new State) {}
Signal::~Signal() { delete state_; }

void Signal::Wait(Lock& lock, int ms) {
    std::unique_lock<std::mutex> held(lock.state_->mutex, std::adopt_lock);
    state_->condition.wait_for(held, std::chrono::milliseconds(ms));
    held.release();
}

void Signal::NotifyOne() { state_->condition.notify_one(); }
void Signal::NotifyAll() { state_->condition.notify_all(); }

bool Threads::Start(unsigned count, const std::function<void()>* work) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads_.push_back(new std::thread(*work));
        } catch (const std::system_error&) {
            return false;
        }
    }
    return true;
}

void Threads::Join() {
    for (void* thread : threads_) {
        static_cast<std::thread*>(thread)->join();
        delete static_cast<std::thread*>(thread);
    }
    threads_.clear();
}

}  // namespace sys
