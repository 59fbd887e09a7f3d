// When the page shows each present point: tick k of the 70.086 Hz retrace
// clock is due k / 70.086 s after the program started, on the page's clock.
// Every tick time comes from its number, so nothing drifts. A present point
// takes the tick after the one before it; when the page ran late it does not
// wait (the display skips frames it had no refresh for) until it has caught
// up. After a wait, or a stall longer than the lag limit, it takes the first
// tick after now instead of running through the missed ones. A hidden page
// wakes the program seldom (with sound about once a second, without sound
// not until it is shown again) and the program runs on from where it slept,
// through every missed tick, without waiting: its limit is HiddenMaxLagMs,
// minutes, which it catches up in well under a second each.
#pragma once

#include <cmath>
#include <cstdint>

class PresentSchedule {
  public:
    static constexpr double RetraceHz = 70.086;
    static constexpr double MaxLagMs = 250.0;
    static constexpr double HiddenMaxLagMs = 600'000.0;

    static double TickMs(int64_t k) { return static_cast<double>(k) * 1000.0 / RetraceHz; }
    // The first tick strictly after ms.
    static int64_t TickAfter(double ms) {
        auto k = static_cast<int64_t>(std::floor(ms * RetraceHz / 1000.0));
        while (TickMs(k) <= ms) ++k;
        while (k > 0 && TickMs(k - 1) > ms) --k;
        return k;
    }

    // The due time (ms since the start) of the present point asked at nowMs.
    double Next(double nowMs, double maxLagMs = MaxLagMs) {
        if (resync_) {
            tick_ = TickAfter(nowMs);
            resync_ = false;
        } else {
            ++tick_;
            if (TickMs(tick_) < nowMs - maxLagMs) tick_ = TickAfter(nowMs);
        }
        return TickMs(tick_);
    }
    // The program waited (a delay or a key): the next present point takes
    // the first tick after its time.
    void Waited() { resync_ = true; }
    int64_t Tick() const { return tick_; }

  private:
    int64_t tick_ = 0;
    bool resync_ = true;
};
