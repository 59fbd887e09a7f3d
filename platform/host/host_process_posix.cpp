// Child programs on Linux (host_process.h): posix_spawnp and waitpid.

#include "host_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, passed on unchanged to posix_spawnp.
extern char** environ;

namespace host {

ChildProcess::ChildProcess(const std::vector<std::string>& args, bool withInput,
                           const std::string& outputFile, const std::string& errorFile) {
    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of any other child. The dup2 onto 0 in this child's file
    // actions clears the flag on its copy. If the pipe cannot be made, started_ stays false.
    if (withInput && pipe2(fds, O_CLOEXEC) != 0) return;
#ifdef F_SETPIPE_SZ
    // Best effort: a smaller pipe only costs more wake-ups.
    if (withInput) {
        // The kernel may refuse or round the 1 MiB request, so F_GETPIPE_SZ reads back the real
        // size. If that size is unknown, pipeBytes_ stays 0 and Lend copies instead.
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        const int bytes = fcntl(fds[1], F_GETPIPE_SZ);
        pipeBytes_ = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    }
#endif
    std::vector<char*> argv;
    // The c_str pointers stay valid while args lives, which covers the spawn. The const_cast only
    // satisfies argv's char* element type.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput)
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A named file is created or truncated with mode 0600, so only this user can read it. Without
    // a name, /dev/null is opened for writing.
    constexpr int Made = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 1,
                                     outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                     outputFile.empty() ? O_WRONLY : Made, 0600);
    posix_spawn_file_actions_addopen(&actions, 2,
                                     errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     errorFile.empty() ? O_WRONLY : Made, 0600);
    // Runs after the dup2 and opens, so 0 to 2 survive while every descriptor from 3 up, both pipe
    // ends included, is closed in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Every signal is reset to its default action and none is blocked, so signals this process
    // ignores or blocks do not carry over into the child.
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
    // The read end is closed here in both cases. If the child stops reading and exits, writes fail
    // and PutAll reports Closed.
    if (withInput) {
        ::close(fds[0]);
        if (started_)
            input_ = fds[1];
        else
            ::close(fds[1]);
    }
    if (started_) process_ = pid;
}

// CloseInput comes first so the child sees end of input. A child not yet reaped then gets SIGTERM
// and is waited for with a stop that never fires.
ChildProcess::~ChildProcess() {
    CloseInput();
    if (started_ && !waited_) {
        Terminate();
        Wait([] { return false; });
    }
}

namespace {

// Each puts what it can of [p, p + size) into the pipe, as write does.
ssize_t Copied(int fd, const unsigned char* p, std::size_t size) {
    return ::write(fd, p, size);
}

ssize_t Lent(int fd, const unsigned char* p, std::size_t size) {
    iovec v{const_cast<unsigned char*>(p), size};
    // vmsplice may move only part of the range; PutAll's loop sends the rest.
    const ssize_t n = ::vmsplice(fd, &v, 1, 0);
    // A kernel or a sandbox without it: copied after all.
    if (n < 0 && (errno == ENOSYS || errno == EINVAL || errno == EPERM))
        return ::write(fd, p, size);
    return n;
}

ChildProcess::Written PutAll(int fd, const void* data, std::size_t size,
                             const std::function<bool()>& stop,
                             ssize_t (*put)(int, const unsigned char*, std::size_t)) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // put may take only part of size, so the loop advances by n. EINTR retries unless stop()
        // is true, which gives Interrupted. Any other error counts as Closed.
        const ssize_t n = put(fd, p, size);
        if (n < 0) {
            if (errno == EINTR && !stop()) continue;
            return errno == EINTR ? ChildProcess::Written::Interrupted
                                  : ChildProcess::Written::Closed;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return ChildProcess::Written::All;
}

} // namespace

ChildProcess::Written ChildProcess::Write(const void* data, std::size_t size,
                                          const std::function<bool()>& stop) {
    return PutAll(static_cast<int>(input_), data, size, stop, Copied);
}

ChildProcess::Written ChildProcess::Lend(const void* data, std::size_t size,
                                         const std::function<bool()>& stop) {
    // Lent is chosen only when the pipe's size is known, matching PipeBytes()'s promise to the
    // caller.
    return PutAll(static_cast<int>(input_), data, size, stop, pipeBytes_ > 0 ? Lent : Copied);
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) ::close(static_cast<int>(input_));
    // Resetting to -1 makes a second CloseInput, including the destructor's, do nothing.
    input_ = -1;
}

void ChildProcess::Terminate() {
    // Only an unreaped child is signalled, so a pid already waited for, which could belong to
    // another process by then, is never killed.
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
    // stop() is checked only when a signal interrupts waitpid. Terminate is sent at most once, and
    // the loop keeps waiting for the child to end.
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
    // A child ended by a signal leaves exited false, with the signal number in signal; for
    // example, SIGTERM gives 15.
    if (WIFEXITED(status)) {
        ending.exited = true;
        ending.code = WEXITSTATUS(status);
    } else {
        ending.signal = WTERMSIG(status);
    }
    return ending;
}

} // namespace host
