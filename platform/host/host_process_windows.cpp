// Child programs on Windows (host_process.h): CreateProcessW, with only the
// three standard handles passed on, and an anonymous pipe for the input.

#include "host_process.h"

#include <vector>
#include <windows.h>

#include "windows_text.h"

namespace host {

namespace {

// One argument as the C runtime's command-line parser reads it back:
// quoted when it has a space, tab or quote (or is empty), with the
// backslashes before a quote (and before the closing quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE OpenNul(bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// A file made anew for the child to write, or NUL.
HANDLE OpenForChild(const std::string& name) {
    if (name.empty()) return OpenNul(true);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE H(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, bool withInput,
                           const std::string& outputFile, const std::string& errorFile) {
    std::wstring line;
    for (const std::string& a : args) {
        if (!line.empty()) line += L' ';
        AppendQuoted(line, Wide(a));
    }
    HANDLE childInput = INVALID_HANDLE_VALUE, ourInput = INVALID_HANDLE_VALUE;
    if (withInput) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // 1 MB: a whole frame goes in one write.
        if (!CreatePipe(&childInput, &ourInput, &inherit, 1 << 20)) return;
        SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
    } else {
        childInput = OpenNul(false);
    }
    HANDLE output = OpenForChild(outputFile), errors = OpenForChild(errorFile);
    HANDLE handles[3] = {childInput, output, errors};

    // Only these three handles are inherited, whatever else is open here.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    bool ready = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                 UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                           sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = errors;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION info{};
    // The name is searched for on PATH (".exe" added); no window of its own.
    started_ = ready && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                       EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
                                       nullptr, &startup.StartupInfo, &info);
    if (ready) DeleteProcThreadAttributeList(list);
    for (HANDLE h : handles)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!started_) {
        if (ourInput != INVALID_HANDLE_VALUE) CloseHandle(ourInput);
        return;
    }
    CloseHandle(info.hThread);
    process_ = reinterpret_cast<intptr_t>(info.hProcess);
    if (withInput) input_ = reinterpret_cast<intptr_t>(ourInput);
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (started_ && !waited_) {
        Terminate();
        Wait([] { return false; });
    }
    if (started_) CloseHandle(H(process_));
}

ChildProcess::Written ChildProcess::Write(const void* data, std::size_t size,
                                          const std::function<bool()>& stop) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // A pipe write blocks while the child is busy; Ctrl+C is seen
        // between the writes.
        if (stop()) return Written::Interrupted;
        DWORD n = 0;
        const DWORD ask = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
        if (!WriteFile(H(input_), p, ask, &n, nullptr)) return Written::Closed;
        p += n;
        size -= n;
    }
    return Written::All;
}

ChildProcess::Written ChildProcess::Lend(const void* data, std::size_t size,
                                         const std::function<bool()>& stop) {
    return Write(data, size, stop);
}

void ChildProcess::CloseInput() {
    if (input_ != -1) CloseHandle(H(input_));
    input_ = -1;
}

void ChildProcess::Terminate() {
    // Windows has no polite request to a console program without a console
    // of its own to share: it ends at once, as by SIGKILL.
    if (started_ && !waited_) TerminateProcess(H(process_), 1);
}

ChildProcess::Ending ChildProcess::Wait(const std::function<bool()>& stop) {
    Ending ending;
    if (!started_ || waited_) {
        ending.waitError = "not running";
        return ending;
    }
    bool stopped = false;
    for (;;) {
        const DWORD r = WaitForSingleObject(H(process_), 100);
        if (r == WAIT_OBJECT_0) break;
        if (r != WAIT_TIMEOUT) {
            ending.waitError = "the wait failed";
            waited_ = true;
            return ending;
        }
        if (!stopped && stop()) {
            Terminate();
            stopped = true;
        }
    }
    waited_ = true;
    DWORD code = 0;
    GetExitCodeProcess(H(process_), &code);
    ending.exited = true;
    ending.code = static_cast<int>(code);
    return ending;
}

} // namespace host
