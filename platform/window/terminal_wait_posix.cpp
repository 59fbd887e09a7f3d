#include "terminal_wait.h"

#include <csignal>
#include <ctime>
#include <poll.h>

#include "signals.h"

void WaitForTerminalOrSignal(Terminal& terminal, bool catchSignals, int64_t nowNs,
                             int64_t untilNs) {
    pollfd fds[2];
    nfds_t count = 0;
    if (SignalWakeFd() >= 0) fds[count++] = {SignalWakeFd(), POLLIN, 0};
    if (terminal.InputFd() >= 0) fds[count++] = {terminal.InputFd(), POLLIN, 0};
    if (untilNs == INT64_MAX) {
        ppoll(fds, count, nullptr, nullptr);
    } else {
        const int64_t left = untilNs - nowNs;
        const timespec t{static_cast<time_t>(left / 1'000'000'000),
                         static_cast<long>(left % 1'000'000'000)};
        ppoll(fds, count, &t, nullptr);
    }
    // A terminal that hung up wakes every poll at once and gives no keys: it
    // was closed, even if no SIGHUP came, and the run ends as on SIGHUP;
    // unless hangups were to be ignored (nohup): then it goes on without it.
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd == terminal.InputFd() && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            if (catchSignals && SignalIgnoredAtStart(SIGHUP))
                terminal.DropInput();
            else
                NoteEndSignal(SIGHUP);
        }
    }
}
