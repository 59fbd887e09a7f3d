// The capture's stopping signals on Linux (capture_signals.h).

#include "capture_signals.h"

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <unistd.h>

namespace {

// saved[i] holds the action that was in place for Stopping[i], so this order ties each saved
// action to its signal; a signal added here is installed, restored and blocked along with the
// rest.
constexpr int Stopping[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Only the first signal is kept, since Note writes only while this is 0; a SIGTERM after a SIGINT
// still leaves SIGINT to be named and raised.
volatile sig_atomic_t pending = 0;

struct sigaction saved[std::size(Stopping)];
struct sigaction savedXfsz;

extern "C" void Note(int sig) {
    if (pending == 0) pending = sig;
}

sigset_t StoppingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : Stopping) sigaddset(&set, sig);
    return set;
}

} // namespace

CaptureSignals::CaptureSignals() {
    struct sigaction action = {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking write or wait returns EINTR
    for (std::size_t i = 0; i < std::size(Stopping); ++i) {
        // The old action is read first so that the destructor can put it back, and so that a
        // signal already ignored at start is left ignored.
        sigaction(Stopping[i], nullptr, &saved[i]);
        if (saved[i].sa_handler != SIG_IGN) sigaction(Stopping[i], &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedXfsz);
}

CaptureSignals::~CaptureSignals() {
    for (std::size_t i = 0; i < std::size(Stopping); ++i)
        sigaction(Stopping[i], &saved[i], nullptr);
    sigaction(SIGXFSZ, &savedXfsz, nullptr);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGPIPE:
        return "SIGPIPE";
    }
    return "a signal";
}

int PendingSignal() {
    return pending;
}

void ForgetSigpipe() {
    if (pending == SIGPIPE) pending = 0;
}

void ClearPendingSignal() {
    pending = 0;
}

void DieBySignal(int sig) {
    // With the default action restored, the raised signal ends the process instead of being noted
    // by Note again. Unblocking matters because, under BlockedSignals, the signal would otherwise
    // stay pending and raise would return.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: the default action of each of them ends the process
}

BlockedSignals::BlockedSignals() {
    const sigset_t set = StoppingSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

BlockedSignals::~BlockedSignals() {
    const sigset_t set = StoppingSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
