// The monotonic clock and the wait until an instant on it, the same on
// Linux and on Windows (host_clock_posix.cpp, host_clock_windows.cpp): the
// window paces its frames to the 70.086 Hz retrace with them, so a wait
// that returns early makes a show run fast.
#pragma once

#include <cstdint>

namespace host {

// Nanoseconds on a clock that never goes back; its zero is arbitrary.
int64_t MonotonicNs();

// Sleeps, without spinning, until MonotonicNs() reaches untilNs (at once
// when it has). True once that time has come; false when the system
// refused every way of waiting, and the time may not have come yet.
[[nodiscard]] bool SleepUntilNs(int64_t untilNs);

} // namespace host
