// The capture's stopping signals on Windows (capture_signals.h): the
// console's control events, noted by a handler on a thread of its own.

#include "capture_signals.h"

#include <atomic>
#include <csignal>
#include <windows.h>

namespace {

std::atomic<int> pending{0};

BOOL WINAPI Note(DWORD event) {
    const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    pending.compare_exchange_strong(none, sig);
    if (sig == SIGTERM) {
        // The console is closing: Windows ends the process as soon as this
        // returns, so it waits here while the run removes what it wrote and
        // the program ends by itself.
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

CaptureSignals::CaptureSignals() {
    SetConsoleCtrlHandler(Note, TRUE);
}

CaptureSignals::~CaptureSignals() {
    SetConsoleCtrlHandler(Note, FALSE);
}

const char* SignalName(int sig) {
    return sig == SIGINT ? "Ctrl+C" : "the console closing";
}

int PendingSignal() {
    return pending;
}

void ForgetSigpipe() {}

void ClearPendingSignal() {
    pending = 0;
}

void DieBySignal(int) {
    // As a console program ends on Ctrl+C.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The handler only notes the event: nothing is cut in half meanwhile.
BlockedSignals::BlockedSignals() {}
BlockedSignals::~BlockedSignals() {}
