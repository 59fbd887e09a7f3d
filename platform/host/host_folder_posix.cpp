// Folders on Linux (host_folder.h).

#include "host_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace host {

WorkingFolder::~WorkingFolder() {
    if (old_ < 0) return;
    if (::fchdir(static_cast<int>(old_)) != 0) { /* nothing better to do: the run is over */
    }
    ::close(static_cast<int>(old_));
}

int WorkingFolder::Enter(const std::string& folder) {
    // Through a descriptor: a folder deleted or renamed meanwhile is no trouble.
    const int old = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (old < 0) return errno;
    if (::chdir(folder.c_str()) != 0) {
        const int error = errno;
        ::close(old);
        return error;
    }
    old_ = old;
    return 0;
}

std::string ProgramPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "" : self.string();
}

std::string MakeUniqueFolder(const std::string& prefix) {
    std::string name = prefix + "XXXXXX";
    return mkdtemp(name.data()) ? name : "";
}

} // namespace host
