// Starting another program and feeding it, the same on Linux and on
// Windows (host_process_posix.cpp, host_process_windows.cpp): a child found
// by name on PATH, its output and errors discarded or written into files,
// its standard input either nothing or a pipe from this process. On Linux it starts with every
// signal at its default action and none of our other descriptors; on
// Windows it inherits no handle but its three standard ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

class ChildProcess {
  public:
    // Starts args[0] with args; withInput gives it a pipe as standard input
    // (on Linux as large as an unprivileged process may make it, so that
    // video frames of megabytes pass in few wake-ups). Its standard output
    // and error go into the files named (made anew), else nowhere.
    ChildProcess(const std::vector<std::string>& args, bool withInput,
                 const std::string& outputFile = {}, const std::string& errorFile = {});
    // A child still running is ended and waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started_; }

    enum class Written { All, Closed, Interrupted };
    // Writes all of data into the pipe: Closed when the child stopped
    // reading, Interrupted when stop() said so during a wait.
    Written Write(const void* data, std::size_t size, const std::function<bool()>& stop);
    // As Write, but on Linux the pipe takes the pages of data themselves,
    // not a copy (vmsplice): the caller leaves them unchanged until more
    // than PipeBytes() have been written after them. Elsewhere it is Write.
    Written Lend(const void* data, std::size_t size, const std::function<bool()>& stop);
    // What the pipe holds at most; 0 where Lend copies.
    std::size_t PipeBytes() const { return pipeBytes_; }
    // Closes the pipe: the child sees the end of its input.
    void CloseInput();

    struct Ending {
        bool exited = false; // by itself, with code; else ended by signal
        int code = 0;
        int signal = 0;
        std::string waitError; // when it could not be waited for
    };
    // Waits for the child to end. When stop() says so meanwhile the child is
    // asked to end (once).
    Ending Wait(const std::function<bool()>& stop);
    // Asks the child to end now (SIGTERM; on Windows it is terminated).
    void Terminate();

  private:
    bool started_ = false;
    bool waited_ = false;
    intptr_t process_ = -1; // pid, or the process handle
    intptr_t input_ = -1;   // our end of the pipe
    std::size_t pipeBytes_ = 0;
};

} // namespace host
