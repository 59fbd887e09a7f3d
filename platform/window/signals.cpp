#include "signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "terminal.h"

namespace {

// Set by the signal handlers, acted on at the next backend call.
std::atomic<int> endSignal{0};
std::atomic<bool> interruptSignal{false};
std::atomic<bool> stopRequest{false};
std::atomic<bool> continued{false};
// Wakes a wait in text mode when a signal comes.
int wakePipe[2] = {-1, -1};
// Set after a byte went into the pipe: a frame loop that drains it each
// frame then reads it only when there is something to read.
std::atomic<bool> wakeWritten{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void Wake() {
    if (wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
        wakeWritten.store(true);
    }
}

void OnSignal(int sig) {
    const int savedErrno = errno;
    switch (sig) {
    case SIGINT:
        interruptSignal.store(true);
        break;
    case SIGTSTP:
        stopRequest.store(true);
        break;
    case SIGCONT:
        continued.store(true);
        break;
    default: {
        int none = 0;
        endSignal.compare_exchange_strong(none, sig);
        break;
    }
    }
    Wake();
    errno = savedErrno;
}

// Installed with SA_RESETHAND | SA_NODEFER: the signal raised again finds
// the default action and ends the process here.
void OnFatalSignal(int sig) {
    Terminal::RestoreFromSignal();
    raise(sig);
}

constexpr int NotedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGTSTP, SIGCONT};
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

struct Kept {
    int sig;
    struct sigaction action;
    bool replaced;
};
Kept kept[std::size(NotedSignals) + std::size(FatalSignals) + 1];
std::size_t keptCount = 0;
bool ignoredAtStart[NSIG] = {};

// A stack of its own for the fatal handler: a SIGSEGV from a stack that ran
// out still restores the terminal.
alignas(16) char alternateStack[64 * 1024];

void Install(int sig, void (*handler)(int), int flags, bool onlyOverDefault) {
    Kept& k = kept[keptCount++];
    k.sig = sig;
    k.replaced = false;
    if (sigaction(sig, nullptr, &k.action) != 0) return;
    const bool ignored = !(k.action.sa_flags & SA_SIGINFO) && k.action.sa_handler == SIG_IGN;
    ignoredAtStart[sig] = ignored;
    if (ignored) return;
    if (onlyOverDefault && ((k.action.sa_flags & SA_SIGINFO) || k.action.sa_handler != SIG_DFL))
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    if (sigaction(sig, &action, nullptr) == 0) k.replaced = true;
}

void InstallStopHandler() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

} // namespace

void InstallSignalHandlers() {
    endSignal.store(0);
    interruptSignal.store(false);
    stopRequest.store(false);
    continued.store(false);
    keptCount = 0;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    for (int sig : NotedSignals) Install(sig, OnSignal, 0, false);
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    const bool haveStack = sigaltstack(&stack, nullptr) == 0;
    for (int sig : FatalSignals)
        Install(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER | (haveStack ? SA_ONSTACK : 0), true);
    Install(SIGPIPE, SIG_IGN, 0, false);
}

void RestoreSignalHandlers() {
    for (std::size_t i = 0; i < keptCount; ++i)
        if (kept[i].replaced) sigaction(kept[i].sig, &kept[i].action, nullptr);
    keptCount = 0;
    for (int& fd : wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int SignalWakeFd() {
    return wakePipe[0];
}

void DrainSignalWake() {
    if (wakePipe[0] < 0 || !wakeWritten.exchange(false)) return;
    char drain[64];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {}
}

int PendingEndSignal() {
    return endSignal.load();
}

void NoteEndSignal(int sig) {
    if (sig > 0 && sig < NSIG && ignoredAtStart[sig]) return;
    int none = 0;
    endSignal.compare_exchange_strong(none, sig);
}

const int HangUpSignal = SIGHUP;

bool SignalIgnoredAtStart(int sig) {
    return sig > 0 && sig < NSIG && ignoredAtStart[sig];
}

bool TakeInterrupt() {
    return interruptSignal.exchange(false);
}

bool TakeStopRequest() {
    return stopRequest.exchange(false);
}

bool TakeContinue() {
    return continued.exchange(false);
}

// Gives sig its default action, unblocks it and raises it: the process then
// does what the signal does by default (stops, or dies by it).
static void RaiseWithDefaultAction(int sig) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(sig, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

// Async-signal-safe: the default action back, then the signal to the
// whole process group, this process among it.
static void EndProcessGroup(int sig) {
    signal(sig, SIG_DFL);
    kill(0, sig);
}

void EndWithBoxOnSignals() {
    // A group of its own (started from a menu, there is no job to share it
    // with), which the box's process joins as it starts.
    if (getpgrp() != getpid() && setpgid(0, 0) != 0) return;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction end {};
        end.sa_handler = EndProcessGroup;
        sigemptyset(&end.sa_mask);
        sigaction(sig, &end, nullptr);
    }
}

void StopThisProcess() {
    RaiseWithDefaultAction(SIGTSTP); // stops here until SIGCONT
    InstallStopHandler();
}

void DieBySignal(int sig) {
    RaiseWithDefaultAction(sig);
    std::_Exit(128 + sig); // only if the signal did not end it
}
