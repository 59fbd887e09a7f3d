// The 70.086 Hz retrace clock the frame loops are paced to: absolute
// deadlines from an anchor, so frame times never drift; after a stall of a
// whole frame or more the clock re-anchors instead of catching up in a burst.
#pragma once

#include <cstdint>

class RetracePacer {
  public:
    // Nanoseconds from the anchor to tick k, exact (1e12 / 70086 ns a tick).
    static int64_t TickNs(int64_t k) {
        return static_cast<int64_t>(static_cast<__int128>(k) * 1'000'000'000'000 / 70086);
    }
    static constexpr int64_t PeriodNs = 14'268'184; // one tick, rounded down

    // The time the next frame is to be shown, asked at nowNs.
    int64_t NextDeadline(int64_t nowNs) {
        if (!anchored_) return Anchor(nowNs);
        const int64_t due = anchor_ + TickNs(++ticks_);
        if (nowNs - due >= PeriodNs) return Anchor(nowNs);
        return due;
    }

    // Forget the clock: the next frame is shown at once and starts it again.
    void Reset() { anchored_ = false; }

  private:
    int64_t Anchor(int64_t nowNs) {
        anchored_ = true;
        anchor_ = nowNs;
        ticks_ = 0;
        return nowNs;
    }

    bool anchored_ = false;
    int64_t anchor_ = 0;
    int64_t ticks_ = 0;
};
