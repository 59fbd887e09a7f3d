// The window machine's wait in text mode before its window opens: on Linux
// it wakes on a key from the terminal or a signal, and a terminal that hung
// up ends the run as SIGHUP does (terminal_wait_posix.cpp); on Windows there
// is neither, and it only sleeps (terminal_wait_windows.cpp).
#pragma once

#include <cstdint>

#include "terminal.h"

// Waits until untilNs on the monotonic clock (INT64_MAX: until woken).
// catchSignals: the program's signals are the machine's (hangups ignored at
// start stay ignored).
void WaitForTerminalOrSignal(Terminal& terminal, bool catchSignals, int64_t nowNs, int64_t untilNs);
