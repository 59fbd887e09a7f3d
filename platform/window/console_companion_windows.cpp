// tarnwick.com, the console companion of the window program: typed as
// "tarnwick" in a Command Prompt or PowerShell, it is found before
// tarnwick.exe (.COM comes first in PATHEXT). It starts tarnwick.exe from
// its own folder with the same arguments and the same standard handles and
// waits for it, so that --help, --version and usage errors appear in the
// console before the prompt comes back, and passes on its exit code.
#include <string>
#include <windows.h>

namespace {

// The command line's arguments, after the program's own name as Windows
// splits it (quoted, or up to the first space or tab).
const wchar_t* ArgumentsOf(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    return line;
}

std::wstring ProgramBeside() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    const std::size_t dot = name.find_last_of(L'.');
    const std::size_t slash = name.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) name.resize(dot);
    return name + L".exe";
}

} // namespace

int wmain() {
    const std::wstring program = ProgramBeside();
    std::wstring line = L"\"" + program + L"\"" + ArgumentsOf(GetCommandLineW());
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &child)) {
        const std::wstring text = L"tarnwick: cannot start " + program + L"\r\n";
        DWORD written = 0;
        WriteConsoleW(start.hStdError, text.c_str(), static_cast<DWORD>(text.size()), &written,
                      nullptr);
        return 1;
    }
    // Ctrl+C in the console reaches the window program, which ends itself.
    SetConsoleCtrlHandler(nullptr, TRUE);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return static_cast<int>(code);
}
