// The clock and its wait on POSIX systems (host_clock.h).

#include "host_clock.h"

#include <cerrno>
#include <ctime>

namespace host {

namespace {

timespec Timespec(int64_t ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool SleepUntilNs(int64_t untilNs) {
    if (untilNs <= MonotonicNs()) return true;
    const timespec until = Timespec(untilNs);
    for (;;) {
        // The error comes back as the result; some C libraries give -1 and
        // set errno instead.
        int error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (error == -1) error = errno;
        if (error == 0) return true;
        if (error != EINTR) break; // a signal's handler ran: the time has not come
    }
    // No absolute wait on this clock: sleep what is left, again after each
    // interruption, until the clock says the time has come.
    for (;;) {
        const int64_t left = untilNs - MonotonicNs();
        if (left <= 0) return true;
        const timespec rest = Timespec(left);
        if (nanosleep(&rest, nullptr) != 0 && errno != EINTR) return false;
    }
}

} // namespace host
