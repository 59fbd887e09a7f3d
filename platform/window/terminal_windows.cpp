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

int Terminal::Rows() const {
    return 0;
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

// Someone reads standard error: the console the program joined
// (windows_main.cpp), or the file or pipe it was redirected to. Otherwise
// an error that ends the program is shown in a message box too.
bool HasControllingTerminal() {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    const DWORD type = GetFileType(h);
    DWORD mode = 0;
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || GetConsoleMode(h, &mode);
}
