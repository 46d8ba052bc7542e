// Windows side of threads.h: the system's threads, critical sections and,
// from Vista on, condition variables.
#include "system/threads.h"

#include <windows.h>

#include <process.h>

namespace sys {
namespace {

// Vista's condition variables, when kernel32 has them.
struct ConditionCalls {
    void(WINAPI* initialize)(PCONDITION_VARIABLE) = nullptr;
    BOOL(WINAPI* sleep)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD) = nullptr;
    void(WINAPI* wake_one)(PCONDITION_VARIABLE) = nullptr;
    void(WINAPI* wake_all)(PCONDITION_VARIABLE) = nullptr;
};

template <typename Call>
void Find(HMODULE module, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const ConditionCalls& Conditions() {
    static const ConditionCalls calls = [] {
        ConditionCalls c;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (!kernel) return c;
        Find(kernel, "InitializeConditionVariable", &c.initialize);
        Find(kernel, "SleepConditionVariableCS", &c.sleep);
        Find(kernel, "WakeConditionVariable", &c.wake_one);
        Find(kernel, "WakeAllConditionVariable", &c.wake_all);
        if (!c.initialize || !c.sleep || !c.wake_one || !c.wake_all) c = ConditionCalls();
        return c;
    }();
    return calls;
}

unsigned __stdcall RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

unsigned ProcessorCount() {
    if (!Conditions().initialize) return 1;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
}

struct Lock::State {
    CRITICAL_SECTION section;
};

Lock::Lock() : state_(new State) { InitializeCriticalSection(&state_->section); }

Lock::~Lock() {
    DeleteCriticalSection(&state_->section);
    delete state_;
}

void Lock::Take() { EnterCriticalSection(&state_->section); }
void Lock::Release() { LeaveCriticalSection(&state_->section); }

struct Signal::State {
    CONDITION_VARIABLE condition;
};

Signal::Signal() : state_(new State) {
    if (Conditions().initialize) Conditions().initialize(&state_->condition);
}

Signal::~Signal() { delete state_; }

void Signal::Wait(Lock& lock, int ms) {
    if (Conditions().sleep) {
        Conditions().sleep(&state_->condition, &lock.state_->section, DWORD(ms));
        return;
    }
    lock.Release();
    Sleep(DWORD(ms));
    lock.Take();
}

void Signal::NotifyOne() {
    if (Conditions().wake_one) Conditions().wake_one(&state_->condition);
}

void Signal::NotifyAll() {
    if (Conditions().wake_all) Conditions().wake_all(&state_->condition);
}

// _beginthreadex, not CreateThread: the threads use the C library.
bool Threads::Start(unsigned count, const std::function<void()>* work) {
    for (unsigned i = 0; i < count; ++i) {
        uintptr_t thread = _beginthreadex(nullptr, 0, RunWork,
                                          const_cast<std::function<void()>*>(work), 0, nullptr);
        if (thread == 0) return false;
        threads_.push_back(reinterpret_cast<void*>(thread));
    }
    return true;
}

void Threads::Join() {
    for (void* thread : threads_) {
        WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
        CloseHandle(static_cast<HANDLE>(thread));
    }
    threads_.clear();
}

}  // namespace sys
