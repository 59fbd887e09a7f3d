// Names that are no regular file, for the tests of the readers that must
// refuse them at once: on Linux a FIFO, a socket, devices and a folder; on
// Windows a folder, the NUL device and a named pipe that is listening.
// special_files_posix.cpp and special_files_windows.cpp make them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class SpecialFiles {
  public:
    // Makes what needs making in dir; gone again with the object.
    explicit SpecialFiles(const std::filesystem::path& dir);
    ~SpecialFiles();
    SpecialFiles(const SpecialFiles&) = delete;
    SpecialFiles& operator=(const SpecialFiles&) = delete;

    const std::vector<std::string>& Names() const { return names_; }

    // In a death test's child: ends the process (exit code 99) if it is
    // still running after seconds, so that an open that waits fails the
    // test instead of hanging it.
    static void EndAfter(int seconds);

  private:
    std::vector<std::string> names_;
    intptr_t held_ = -1; // the socket, or the pipe's server end
};
