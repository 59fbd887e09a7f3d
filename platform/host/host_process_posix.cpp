// Child programs on Linux (host_process.h): posix_spawnp and waitpid.

#include "host_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

ChildProcess::ChildProcess(const std::vector<std::string>& args, bool withInput,
                           const std::string& outputFile, const std::string& errorFile) {
    int fds[2] = {-1, -1};
    if (withInput && pipe2(fds, O_CLOEXEC) != 0) return;
#ifdef F_SETPIPE_SZ
    // Best effort: a smaller pipe only costs more wake-ups.
    if (withInput) fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput)
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    constexpr int Made = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 1,
                                     outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                     outputFile.empty() ? O_WRONLY : Made, 0600);
    posix_spawn_file_actions_addopen(&actions, 2,
                                     errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     errorFile.empty() ? O_WRONLY : Made, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    started_ = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (withInput) {
        ::close(fds[0]);
        if (started_)
            input_ = fds[1];
        else
            ::close(fds[1]);
    }
    if (started_) process_ = pid;
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (started_ && !waited_) {
        Terminate();
        Wait([] { return false; });
    }
}

ChildProcess::Written ChildProcess::Write(const void* data, std::size_t size,
                                          const std::function<bool()>& stop) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(input_), p, size);
        if (n < 0) {
            if (errno == EINTR && !stop()) continue;
            return errno == EINTR ? Written::Interrupted : Written::Closed;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return Written::All;
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) ::close(static_cast<int>(input_));
    input_ = -1;
}

void ChildProcess::Terminate() {
    if (started_ && !waited_) ::kill(static_cast<pid_t>(process_), SIGTERM);
}

ChildProcess::Ending ChildProcess::Wait(const std::function<bool()>& stop) {
    Ending ending;
    if (!started_ || waited_) {
        ending.waitError = "not running";
        return ending;
    }
    int status = 0;
    bool stopped = false;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0) {
        if (errno != EINTR) {
            ending.waitError = std::strerror(errno);
            waited_ = true;
            return ending;
        }
        if (!stopped && stop()) {
            Terminate();
            stopped = true;
        }
    }
    waited_ = true;
    if (WIFEXITED(status)) {
        ending.exited = true;
        ending.code = WEXITSTATUS(status);
    } else {
        ending.signal = WTERMSIG(status);
    }
    return ending;
}

} // namespace host
