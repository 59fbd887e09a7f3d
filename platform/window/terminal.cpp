#include "terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "signals.h"

namespace {

// For a program that ends without unwinding (std::terminate, exit() from a
// library, as Xlib does when the display goes away, or a fatal signal): the
// terminal is still left as it was found. Read by signal handlers: the mode
// is in place before the descriptor is published.
std::atomic<int> rawFd{-1};
termios rawSaved{};
std::atomic<int> resetFd{-1};
const char* resetSequence = nullptr;
std::size_t resetLength = 0;
std::terminate_handler previousTerminate = nullptr;

static_assert(std::atomic<int>::is_always_lock_free);

// Setting the mode from a background process group stops the process with
// SIGTTOU; with the signal blocked the change is made instead.
int SetModeWithoutStopping(int fd, int when, const termios& mode) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    int result;
    do {
        result = tcsetattr(fd, when, &mode);
    } while (result != 0 && errno == EINTR);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

void RestoreRaw() {
    const int fd = rawFd.exchange(-1);
    if (fd >= 0) SetModeWithoutStopping(fd, TCSANOW, rawSaved);
}

[[noreturn]] void RestoreAndTerminate() {
    RestoreRaw();
    if (previousTerminate) previousTerminate();
    std::abort();
}

bool InForeground(int fd) {
    // A terminal that is not the controlling one has no foreground to ask
    // about (-1): it is ours.
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

} // namespace

int OpenControllingTerminal() {
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool HasControllingTerminal() {
    const int fd = OpenControllingTerminal();
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

struct Terminal::SavedMode {
    termios mode{};
};

Terminal::Terminal(int inFd, int outFd)
    : inFd_(inFd), outFd_(outFd), saved_(std::make_unique<SavedMode>()) {
    outputTerminal_ = outFd_ >= 0 && isatty(outFd_);
    if (inFd_ < 0 || !isatty(inFd_)) return;
    // A program in the background of its terminal would be stopped for
    // touching the mode.
    if (!InForeground(inFd_)) return;
    if (tcgetattr(inFd_, &saved_->mode) != 0) return;
    if (!EnterRaw()) return;
    wanted_ = true;
    previousTerminate = std::set_terminate(RestoreAndTerminate);
    static const bool atExit = std::atexit(RestoreRaw) == 0;
    (void)atExit;
}

Terminal::~Terminal() {
    Restore();
}

bool Terminal::EnterRaw() {
    termios raw = saved_->mode;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Nothing is echoed, no line editing; Ctrl+C arrives as a byte (the break
    // key) and so does Ctrl+\. Only the suspend character (Ctrl+Z) still
    // makes a signal, so that the program stops as a job.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    rawSaved = saved_->mode;
    if (SetModeWithoutStopping(inFd_, TCSANOW, raw) != 0) return false;
    raw_ = true;
    rawFd.store(inFd_);
    return true;
}

void Terminal::Restore() {
    wanted_ = false;
    if (!raw_) return;
    raw_ = false;
    rawFd.store(-1);
    SetModeWithoutStopping(inFd_, TCSAFLUSH, saved_->mode);
    std::set_terminate(previousTerminate);
}

void Terminal::Suspend() {
    if (!raw_) return;
    raw_ = false;
    rawFd.store(-1);
    SetModeWithoutStopping(inFd_, TCSANOW, saved_->mode);
}

bool Terminal::Resume() {
    if (!wanted_ || inFd_ < 0 || !InForeground(inFd_)) return false;
    // Stopped by us: the mode the shell gives now is the one to give back.
    // Stopped from outside while raw: the mode found at the start still is.
    if (!raw_ && tcgetattr(inFd_, &saved_->mode) != 0) return false;
    return EnterRaw();
}

void Terminal::DropInput() {
    if (raw_) Restore();
    inFd_ = -1;
}

void Terminal::SetResetSequence(const char* sequence) {
    resetFd.store(-1);
    resetSequence = sequence;
    resetLength = sequence ? std::strlen(sequence) : 0;
    if (sequence && outputTerminal_) resetFd.store(outFd_);
}

void Terminal::RestoreFromSignal() {
    const int savedErrno = errno;
    RestoreRaw();
    const int fd = resetFd.exchange(-1);
    if (fd >= 0 && resetLength > 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, resetSequence, resetLength);
    }
    errno = savedErrno;
}

bool Terminal::HungUp() const {
    if (!raw_) return false;
    pollfd p{inFd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

int Terminal::Columns() const {
    winsize size{};
    if (outputTerminal_ && ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

int Terminal::Rows() const {
    winsize size{};
    if (outputTerminal_ && ioctl(outFd_, TIOCGWINSZ, &size) == 0) return size.ws_row;
    return 0;
}

std::size_t Terminal::Read(unsigned char* buffer, std::size_t size) {
    if (!raw_) return 0;
    for (;;) {
        const ssize_t n = ::read(inFd_, buffer, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

void Terminal::Write(std::string_view text) {
    if (outFd_ < 0) return;
    while (!text.empty()) {
        // Once the program is to end by a signal, an output that takes
        // nothing (a terminal held by flow control, a pipe no one reads) does
        // not hold it up: what cannot be written soon is left unwritten.
        if (PendingEndSignal() != 0) {
            pollfd p{outFd_, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0 || !(p.revents & POLLOUT)) return;
        }
        const ssize_t n = ::write(outFd_, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{outFd_, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return;
        } else {
            return; // gone (a closed pipe, a hung-up terminal): nothing more to say
        }
    }
}
