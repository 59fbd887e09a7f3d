#include "present_schedule.h"

#include <gtest/gtest.h>

namespace {

TEST(PresentSchedule, FollowsTheRetraceClockWithoutDrift) {
    PresentSchedule s;
    // The first present point takes the first tick after now.
    EXPECT_EQ(s.Next(0.0), PresentSchedule::TickMs(1));
    // On time, each takes the next tick; after 70086 ticks exactly 1000 s
    // have passed, however the ticks fell.
    double due = 0;
    for (int k = 2; k <= 70086; ++k) due = s.Next(PresentSchedule::TickMs(k - 1) + 3.0);
    EXPECT_DOUBLE_EQ(due, 1'000'000.0);
    EXPECT_EQ(s.Tick(), 70086);
}

TEST(PresentSchedule, LateFramesCatchUpAndStallsStartAfresh) {
    PresentSchedule s;
    s.Next(0.0); // tick 1
    // 100 ms late: the next ticks are due in the past; none is skipped, so
    // the timeline keeps its pace (the display drops what it cannot show).
    EXPECT_EQ(s.Next(114.0), PresentSchedule::TickMs(2));
    EXPECT_EQ(s.Next(114.5), PresentSchedule::TickMs(3));
    // A stall longer than the lag limit: the first tick after now.
    const double now = 5000.0;
    const double due = s.Next(now);
    EXPECT_GT(due, now);
    EXPECT_LE(due - now, 1000.0 / PresentSchedule::RetraceHz);
}

TEST(PresentSchedule, AHiddenPagesLagLimitRunsThroughItsRest) {
    // Minutes of rest, within the hidden limit: every missed tick in turn.
    PresentSchedule s;
    s.Next(0.0); // tick 1
    EXPECT_EQ(s.Next(300000.0, PresentSchedule::HiddenMaxLagMs), PresentSchedule::TickMs(2));
    EXPECT_EQ(s.Next(300000.0, PresentSchedule::HiddenMaxLagMs), PresentSchedule::TickMs(3));
    // Past it (a page hidden and held back far longer), the first tick after now.
    const double now = 300000.0 + PresentSchedule::HiddenMaxLagMs + 500.0;
    EXPECT_EQ(s.Next(now, PresentSchedule::HiddenMaxLagMs),
              PresentSchedule::TickMs(PresentSchedule::TickAfter(now)));
}

TEST(PresentSchedule, AfterAWaitTheFirstTickAfterNow) {
    PresentSchedule s;
    s.Next(0.0);
    s.Waited();
    // 1000 ms delay: the next tick of the clock counted from the start,
    // as the headless machine takes it.
    const double due = s.Next(1000.0 + PresentSchedule::TickMs(1));
    EXPECT_EQ(s.Tick(), PresentSchedule::TickAfter(1000.0 + PresentSchedule::TickMs(1)));
    EXPECT_GT(due, 1000.0 + PresentSchedule::TickMs(1));
    // A tick time itself is not after itself.
    EXPECT_EQ(PresentSchedule::TickAfter(PresentSchedule::TickMs(5)), 6);
    EXPECT_EQ(PresentSchedule::TickAfter(0.0), 1);
}

} // namespace
