// The terminal on Windows (terminal.h): tarnwick.exe is a window program
// with no console, so no keys come from a terminal and there is no mode to
// give back. What is written goes to standard output when it leads
// somewhere (redirected to a file or a pipe), as plain text.

#include "terminal.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

struct Terminal::SavedMode {};

Terminal::Terminal(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
    (void)inFd_;
}

Terminal::~Terminal() = default;

bool Terminal::EnterRaw() {
    return false;
}

int Terminal::Columns() const {
    return 80;
}

std::size_t Terminal::Read(unsigned char*, std::size_t) {
    return 0;
}

void Terminal::Write(std::string_view text) {
    if (outFd_ < 0) return;
    while (!text.empty()) {
        const int n = _write(outFd_, text.data(), static_cast<unsigned>(text.size()));
        if (n <= 0) return; // no standard output (started from the desktop): nothing to say
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Terminal::Restore() {}
void Terminal::Suspend() {}
bool Terminal::Resume() {
    return false;
}
void Terminal::DropInput() {}
bool Terminal::HungUp() const {
    return false;
}
void Terminal::SetResetSequence(const char*) {}
void Terminal::RestoreFromSignal() {}

int OpenControllingTerminal() {
    return -1;
}

// Joined to the console it was started from (windows_main.cpp): someone
// reads what goes to standard error there.
bool HasControllingTerminal() {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}
