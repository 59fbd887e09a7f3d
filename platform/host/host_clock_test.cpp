/*
 * Checks that SleepUntilNs returns true only once MonotonicNs has reached the deadline. The
 * deadlines run from past ones to a few retraces ahead and include a row of frame ticks. On POSIX,
 * a repeating signal must not end the wait early.
 */
#include "host_clock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/time.h>
#endif

namespace {

TEST(HostClock, WaitsUntilTheTimeHasCome) {
    struct Case {
        const char* what;
        int64_t fromNowNs;
    } cases[] = {
        {"a time long past", -1'000'000'000}, {"now", 0},
        {"within a millisecond", 300'000},    {"one retrace", 14'268'184},
        {"a few retraces", 60'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t until = host::MonotonicNs() + c.fromNowNs;
        EXPECT_TRUE(host::SleepUntilNs(until));
        EXPECT_GE(host::MonotonicNs(), until);
    }
}

TEST(HostClock, FramesInARowEachWaitForTheirTick) {
    // A frame loop's deadlines, each one retrace after the last.
    const int64_t start = host::MonotonicNs();
    for (int k = 1; k <= 10; ++k) {
        // Each deadline is counted from start, not from the last wake, so lateness cannot pile up
        // across ticks.
        const int64_t until = start + k * int64_t{14'268'184};
        ASSERT_TRUE(host::SleepUntilNs(until));
        ASSERT_GE(host::MonotonicNs(), until) << "tick " << k;
    }
}

#ifndef _WIN32
// The type a signal handler may write and the test may read.
volatile std::sig_atomic_t alarms = 0;

TEST(HostClock, ASignalDoesNotEndTheWaitEarly) {
    // A handler installed without SA_RESTART interrupts the sleep every 5 ms.
    struct sigaction action {};
    action.sa_handler = [](int) { alarms = alarms + 1; };
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    // A 5 ms interval over a 60 ms wait gives about a dozen interruptions; more than one shows the
    // sleep really was interrupted.
    itimerval every{{0, 5'000}, {0, 5'000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    alarms = 0;
    const int64_t until = host::MonotonicNs() + 60'000'000;
    const bool waited = host::SleepUntilNs(until);
    const int64_t after = host::MonotonicNs();
    itimerval off{};
    // The timer is stopped and the old handler restored before the checks, so a failing check
    // leaves no signal firing.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_TRUE(waited);
    EXPECT_GE(after, until);
    EXPECT_GT(alarms, 1);
}
#endif

} // namespace
