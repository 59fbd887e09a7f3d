// The entry of the Windows window program (tarnwick.exe has no console of
// its own; built with -municode, so that the C runtime starts it at wmain,
// the program's main being ours): main gets the arguments as UTF-8, from the
// wide ones the system gives.
//
// What the program says on standard output and error (--help, --version, a
// usage error) must reach the user. Redirected to a file or a pipe, it goes
// there. Started from a console (tarnwick.com, the console companion, starts
// it so and waits for it), the program joins that console and writes to it.
// Started from the desktop, no one would read it: it is gathered and shown
// in a message box when main returns.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

#include "windows_text.h"

int main(int argc, char** argv);

namespace {

bool Leads(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The test hook of the message box: its text is also written to the file
// TARNWICK_MESSAGE_BOX_LOG names, and the box is not shown, so that a test
// reads what a user would see without a window that waits for a click.
bool LoggedForTest(const std::string& title, const std::string& text) {
    wchar_t log[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_MESSAGE_BOX_LOG", log, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    if (std::FILE* f = _wfopen(log, L"ab")) {
        std::fprintf(f, "%s\n%s", title.c_str(), text.c_str());
        std::fclose(f);
    }
    return true;
}

void ShowBox(const std::string& text, bool error) {
    const std::string title = error ? "Tarnwick: error" : "Tarnwick";
    if (LoggedForTest(title, text)) return;
    MessageBoxW(nullptr, host::Wide(text).c_str(), host::Wide(title).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(host::Utf8(wargv[i]));
    if (args.empty()) args.push_back("tarnwick");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const bool outLeads = Leads(STD_OUTPUT_HANDLE), errLeads = Leads(STD_ERROR_HANDLE);
    bool console = false;
    // Refused as denied: the process is in a console already (Wine gives a
    // window program started with a console's handles that console).
    if ((!outLeads || !errLeads) &&
        (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED)) {
        console = true;
        // The console shows UTF-8 as the program writes it.
        SetConsoleOutputCP(CP_UTF8);
        if (!outLeads) std::freopen("CONOUT$", "w", stdout);
        if (!errLeads) std::freopen("CONOUT$", "w", stderr);
    }
    std::ostringstream gathered;
    std::streambuf* const out = std::cout.rdbuf();
    std::streambuf* const err = std::cerr.rdbuf();
    if (!console) {
        if (!outLeads) std::cout.rdbuf(gathered.rdbuf());
        if (!errLeads) std::cerr.rdbuf(gathered.rdbuf());
    }
    const int code = main(static_cast<int>(args.size()), argv.data());
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    if (!console && !gathered.str().empty()) ShowBox(gathered.str(), code != 0);
    return code;
}
