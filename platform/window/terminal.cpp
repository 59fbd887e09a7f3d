#include "terminal.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// For a program that ends without unwinding (std::terminate, or exit() from
// a library, as Xlib does when the display goes away): the terminal is still
// left as it was found.
int rawFd = -1;
termios rawSaved{};
std::terminate_handler previousTerminate = nullptr;

void RestoreRaw() {
    if (rawFd >= 0) tcsetattr(rawFd, TCSANOW, &rawSaved);
    rawFd = -1;
}

[[noreturn]] void RestoreAndTerminate() {
    RestoreRaw();
    if (previousTerminate) previousTerminate();
    std::abort();
}

} // namespace

Terminal::Terminal(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
    outputTerminal_ = outFd_ >= 0 && isatty(outFd_);
    if (inFd_ < 0 || !isatty(inFd_)) return;
    // A program in the background of its terminal would be stopped for
    // touching the mode (a terminal that is not the controlling one has no
    // foreground to ask about).
    const pid_t foreground = tcgetpgrp(inFd_);
    if (foreground >= 0 && foreground != getpgrp()) return;
    if (tcgetattr(inFd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Ctrl+C arrives as a byte (the break key), nothing is echoed, no line editing.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(inFd_, TCSANOW, &raw) != 0) return;
    raw_ = true;
    rawFd = inFd_;
    rawSaved = saved_;
    previousTerminate = std::set_terminate(RestoreAndTerminate);
    static const bool atExit = std::atexit(RestoreRaw) == 0;
    (void)atExit;
}

Terminal::~Terminal() {
    Restore();
}

void Terminal::Restore() {
    if (!raw_) return;
    raw_ = false;
    tcsetattr(inFd_, TCSAFLUSH, &saved_);
    rawFd = -1;
    std::set_terminate(previousTerminate);
}

int Terminal::Columns() const {
    winsize size{};
    if (outputTerminal_ && ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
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
