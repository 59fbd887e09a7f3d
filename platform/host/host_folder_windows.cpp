// Folders on Windows (host_folder.h).

#include "host_folder.h"

#include <cerrno>
#include <random>
#include <windows.h>

#include "windows_text.h"

namespace host {

// old_ serves only as a flag here: Enter sets it to 0 once the change succeeded. The result of
// SetCurrentDirectoryW is ignored.
WorkingFolder::~WorkingFolder() {
    if (old_ < 0) return;
    SetCurrentDirectoryW(oldName_.c_str());
}

int WorkingFolder::Enter(const std::string& folder) {
    // Asked with size 0, the call returns the length needed including the terminating null. got
    // excludes that null, so got >= size means the folder changed between the two calls.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring old(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, old.data());
    if (got == 0 || got >= size) return ENOENT;
    old.resize(got);
    if (!SetCurrentDirectoryW(Wide(folder).c_str()))
        return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    oldName_ = std::move(old);
    old_ = 0;
    return 0;
}

std::string ProgramPath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        // A buffer that is too small is filled and n equals its size, so the buffer doubles and
        // the call repeats: 260, then 520, and so on.
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return "";
        if (n < name.size()) return Utf8(std::wstring_view(name.data(), n));
        name.resize(name.size() * 2);
    }
}

std::string MakeUniqueFolder(const std::string& prefix) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    // Each of the six characters is one of 62. Only a name collision tries again, up to 100 times.
    // Any other error ends at once as ENOENT or EACCES.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
        // The new folder takes its parent's rights, as a folder the user
        // makes there does.
        if (CreateDirectoryW(Wide(name).c_str(), nullptr)) return name;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            errno = error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
            return "";
        }
    }
    errno = EEXIST;
    return "";
}

} // namespace host
