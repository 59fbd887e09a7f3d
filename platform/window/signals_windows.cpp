// The window program's signals on Windows (signals.h). Windows has none of
// the Unix ones: the window's close button, Alt+F4 and the keys are events
// of the window, and the program ends when the session does. Nothing is
// ever noted here, so the machine sees no signal; the calls exist so that
// the machine is the same on both systems.

#include "signals.h"

#include <cstdlib>

void InstallSignalHandlers() {}
void RestoreSignalHandlers() {}
void EndWithBoxOnSignals() {}

int SignalWakeFd() {
    return -1;
}
void DrainSignalWake() {}

namespace {
int endSignal = 0;
}

int PendingEndSignal() {
    return endSignal;
}

void NoteEndSignal(int sig) {
    if (endSignal == 0) endSignal = sig;
}

// SIGHUP's number elsewhere; nothing raises it here.
const int HangUpSignal = 1;

bool SignalIgnoredAtStart(int) {
    return false;
}

bool TakeInterrupt() {
    return false;
}

bool TakeStopRequest() {
    return false;
}

bool TakeContinue() {
    return false;
}

void StopThisProcess() {}

void DieBySignal(int sig) {
    std::_Exit(128 + sig);
}
