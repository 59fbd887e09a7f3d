// Files as the host system gives them, the same on Linux and on Windows:
// reading regular files (the demo's data, the driver's module), file
// identities, and new files written whole. Names are UTF-8 everywhere.
// host_file_posix.cpp and host_file_windows.cpp implement it; the build
// takes the one for the system it builds for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace host {

// A regular file open for reading. Opening never waits (a FIFO would, for
// a writer) and refuses anything but a regular file: a FIFO, socket,
// device or directory is access denied. Failures are DOS error numbers:
// 2 not found, 3 path not found, 4 too many open files, 5 access denied,
// 8 out of memory.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const char* name);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return error_ == 0; }
    // The open's DOS error, 0 when open.
    int OpenError() const { return error_; }
    // The file's size in bytes, or -1.
    int64_t Size() const;
    // Moves to position from the start (or from the end): 0 or a DOS error.
    int Seek(int64_t position, bool fromEnd);
    // Reads up to n bytes (fewer only at the end): the count, or minus a
    // DOS error.
    int64_t Read(void* buffer, std::size_t n);

  private:
    intptr_t handle_;
    int error_ = 0;
};

// The size of the file called name, 0 for a directory, -1 when there is
// nothing of that name.
int64_t FileSize(const char* name);

// What tells two names of one file apart from two files: equal for the
// same file, whatever name reached it.
struct FileIdentity {
    uint64_t volume = 0, file = 0;
    bool regular = false;
    bool operator==(const FileIdentity& o) const { return volume == o.volume && file == o.file; }
};
std::optional<FileIdentity> IdentityOf(const std::string& name);

// Creates name as a new, empty file, failing if anything of that name is
// there: 0, or the errno-style reason (for std::strerror).
int CreateNewFile(const std::string& name);
// Opens name for writing, empty, as a binary stdio stream; null when it
// failed (errno says why).
std::FILE* OpenForWriting(const std::string& name);
// Whether standard error goes to a terminal (a console on Windows) that
// shows a progress line as it is rewritten.
bool StandardErrorIsTerminal();
// That terminal's width in columns, 0 when it cannot tell.
int StandardErrorColumns();
// Moves from onto to, replacing a file there in one step: 0 or the reason.
int MoveReplacing(const std::string& from, const std::string& to);

} // namespace host
