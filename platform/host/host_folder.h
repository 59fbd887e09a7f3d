// Folders, the same on Linux and on Windows (host_folder_posix.cpp,
// host_folder_windows.cpp): the working folder entered for a while, and new
// private folders. Names are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Enters folder for the life of the object and comes back to where the
// process was, even if that folder was renamed meanwhile. Enter's result is
// 0 or the errno-style reason it failed (for std::strerror).
class WorkingFolder {
  public:
    WorkingFolder() = default;
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    int Enter(const std::string& folder);

  private:
    intptr_t old_ = -1;    // a descriptor of the old folder (Linux)
    std::wstring oldName_; // its name (Windows)
};

// The running program's own file, as an absolute UTF-8 name ("" when the
// system does not say).
std::string ProgramPath();

// Makes a new folder named prefix followed by six characters that make it
// unique, readable only by this user where the system has such rights;
// prefix includes the parent folder. "" when it failed (errno says why).
std::string MakeUniqueFolder(const std::string& prefix);

} // namespace host
