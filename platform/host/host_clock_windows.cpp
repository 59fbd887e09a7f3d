// The clock and its wait on Windows (host_clock.h): the performance
// counter, and a waitable timer set for what is left. A high-resolution
// timer wakes within a fraction of a millisecond where the system has one;
// elsewhere an ordinary timer wakes at the system's timer resolution,
// which SDL sets to a millisecond while it runs.

#include "host_clock.h"

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace host {

namespace {

int64_t CounterFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// Each thread waits on a timer of its own, made on its first wait.
class ThreadTimer {
  public:
    ThreadTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
        if (!handle_) handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~ThreadTimer() {
        if (handle_) CloseHandle(handle_);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    HANDLE Handle() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
};

} // namespace

int64_t MonotonicNs() {
    static const int64_t frequency = CounterFrequency();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // In two parts: the count times 10^9 would overflow after a few hours.
    const int64_t c = count.QuadPart;
    return c / frequency * 1'000'000'000 + c % frequency * 1'000'000'000 / frequency;
}

bool SleepUntilNs(int64_t untilNs) {
    thread_local ThreadTimer timer;
    // A timer may wake a little before the counter reaches the time: it is
    // set again for the rest.
    for (;;) {
        const int64_t left = untilNs - MonotonicNs();
        if (left <= 0) return true;
        if (!timer.Handle()) break;
        LARGE_INTEGER due;
        due.QuadPart = -((left + 99) / 100); // relative, in units of 100 ns
        if (!SetWaitableTimer(timer.Handle(), &due, 0, nullptr, nullptr, FALSE)) break;
        if (WaitForSingleObject(timer.Handle(), INFINITE) != WAIT_OBJECT_0) break;
    }
    // Without a timer: whole milliseconds of Sleep, rounded up.
    for (;;) {
        const int64_t left = untilNs - MonotonicNs();
        if (left <= 0) return true;
        Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
    }
}

} // namespace host
