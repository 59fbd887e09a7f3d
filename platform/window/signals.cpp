#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set by the signal handlers, acted on at the next backend call.
std::atomic<int> endSignal{0};
std::atomic<bool> interruptSignal{false};
// Wakes a wait in text mode when a signal comes.
int wakePipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnSignal(int sig) {
    const int savedErrno = errno;
    if (sig == SIGINT) {
        interruptSignal.store(true);
    } else {
        int none = 0;
        endSignal.compare_exchange_strong(none, sig);
    }
    if (wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

struct SavedHandlers {
    struct sigaction term, hup, interrupt, pipe;
} savedHandlers;

} // namespace

void InstallSignalHandlers() {
    endSignal.store(0);
    interruptSignal.store(false);
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &savedHandlers.term);
    sigaction(SIGHUP, &action, &savedHandlers.hup);
    sigaction(SIGINT, &action, &savedHandlers.interrupt);
    // A closed output pipe is not a reason to die with the terminal still raw.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &savedHandlers.pipe);
}

void RestoreSignalHandlers() {
    sigaction(SIGTERM, &savedHandlers.term, nullptr);
    sigaction(SIGHUP, &savedHandlers.hup, nullptr);
    sigaction(SIGINT, &savedHandlers.interrupt, nullptr);
    sigaction(SIGPIPE, &savedHandlers.pipe, nullptr);
    for (int& fd : wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int SignalWakeFd() {
    return wakePipe[0];
}

void DrainSignalWake() {
    if (wakePipe[0] < 0) return;
    char drain[64];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {}
}

int PendingEndSignal() {
    return endSignal.load();
}

void NoteEndSignal(int sig) {
    int none = 0;
    endSignal.compare_exchange_strong(none, sig);
}

bool TakeInterrupt() {
    return interruptSignal.exchange(false);
}
