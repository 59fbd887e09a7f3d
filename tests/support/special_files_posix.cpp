/*
 * Makes the POSIX special names inside dir: a FIFO, a Unix-domain socket bound to a path, and a
 * folder, listed together with /dev/zero and /dev/null. The socket's descriptor is kept in held_
 * and closed with the object; the files themselves stay in dir.
 */
#include "special_files.h"

#include <cstdio>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

SpecialFiles::SpecialFiles(const std::filesystem::path& dir) {
    const std::string fifo = (dir / "fifo").string(), socketPath = (dir / "socket").string();
    const std::string folder = (dir / "adir").string();
    if (mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + fifo);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind " + socketPath);
    held_ = listener;
    if (mkdir(folder.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + folder);
    names_ = {fifo, socketPath, "/dev/zero", "/dev/null", folder};
}

SpecialFiles::~SpecialFiles() {
    if (held_ >= 0) close(static_cast<int>(held_));
}

void SpecialFiles::EndAfter(int seconds) {
    // alarm raises SIGALRM after the given seconds, and a later call replaces the earlier timer.
    alarm(static_cast<unsigned>(seconds));
}
