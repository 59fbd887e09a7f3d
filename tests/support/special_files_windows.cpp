/*
 * Makes the Windows special names: a folder, the NUL device, and a named pipe whose name carries
 * the process id so that test processes running at once differ. The pipe's server handle is held
 * in held_ and closed with the object.
 */
#include "special_files.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <windows.h>

SpecialFiles::SpecialFiles(const std::filesystem::path& dir) {
    const std::filesystem::path folder = dir / "adir";
    std::filesystem::create_directory(folder);
    const std::wstring pipe =
        L"\\\\.\\pipe\\tarnwick-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 4,
                                           4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a named pipe");
    held_ = reinterpret_cast<intptr_t>(server);
    names_ = {folder.string(), "NUL", std::filesystem::path(pipe).string()};
}

SpecialFiles::~SpecialFiles() {
    if (held_ != -1) CloseHandle(reinterpret_cast<HANDLE>(held_));
}

void SpecialFiles::EndAfter(int seconds) {
    // The detached thread sleeps, then ends the whole process with _Exit, so no destructors run.
    std::thread([seconds] {
        Sleep(static_cast<DWORD>(seconds) * 1000);
        std::_Exit(99);
    }).detach();
}
