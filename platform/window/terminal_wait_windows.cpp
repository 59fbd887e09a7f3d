/*
 * Sleeps until untilNs, or forever for INT64_MAX; nothing here wakes it early.
 */
#include "terminal_wait.h"

#include <windows.h>

void WaitForTerminalOrSignal(Terminal&, bool, int64_t nowNs, int64_t untilNs) {
    // Nanoseconds left become whole milliseconds, rounded down: 2'500'000 ns sleeps 2 ms.
    Sleep(untilNs == INT64_MAX ? INFINITE : static_cast<DWORD>((untilNs - nowNs) / 1'000'000));
}
