// Files on Linux and other POSIX systems (host_file.h).

#include "host_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Maps an errno value onto the DOS numbers listed in the header. Any value not named here falls to
// 5, so an unexpected failure reads as access denied rather than as not found.
int DosError(int error) {
    switch (error) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case ENOMEM:
        return 8;
    default:
        return 5; // access denied: EACCES, EPERM, EISDIR and the rest
    }
}

int Fd(intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

// handle_ stays -1 until every check has passed. The destructor, Size, Seek and Read all test
// handle_ < 0, so a failed open is never closed or used.
ReadOnlyFile::ReadOnlyFile(const char* name) : handle_(-1) {
    // O_NONBLOCK: a FIFO would otherwise hold the open until a writer came.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error_ = DosError(errno);
        return;
    }
    struct stat st {};
    // fstat runs on the descriptor just opened, not on the name, so the type tested is that of the
    // file actually held. A FIFO, socket, device or directory is closed before error_ is set, so
    // no descriptor leaks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error_ = 5;
        return;
    }
    handle_ = fd;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) ::close(Fd(handle_));
}

int64_t ReadOnlyFile::Size() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(Fd(handle_), &st) != 0) return -1;
    return st.st_size;
}

int ReadOnlyFile::Seek(int64_t position, bool fromEnd) {
    if (handle_ < 0) return 6;
    if (::lseek(Fd(handle_), static_cast<off_t>(position), fromEnd ? SEEK_END : SEEK_SET) < 0)
        return DosError(errno);
    return 0;
}

// read may return fewer bytes than asked, so the loop continues until n bytes or a 0 read at end
// of file. An error after some bytes have arrived returns only the negated code: those bytes stay
// in buffer but their count is not reported.
int64_t ReadOnlyFile::Read(void* buffer, std::size_t n) {
    if (handle_ < 0) return -6;
    std::size_t got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (got < n) {
        const ssize_t r = ::read(Fd(handle_), out + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -DosError(errno);
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<int64_t>(got);
}

// stat follows symbolic links, so a link to a directory also gives 0.
int64_t FileSize(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    return st.st_size;
}

// Device and inode together name one file, and stat follows links, so a symbolic link and its
// target compare equal.
std::optional<FileIdentity> IdentityOf(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    id.regular = S_ISREG(st.st_mode);
    return id;
}

int CreateNewFile(const std::string& name) {
    // O_CREAT with O_EXCL fails with EEXIST when the name already exists, so creation and the
    // existence check are one step. The mode 0666 is then narrowed by the umask.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::FILE* OpenForWriting(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // errno is saved around close so the caller sees fdopen's reason, not close's.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool StandardErrorIsTerminal() {
    return ::isatty(2) == 1;
}

int StandardErrorColumns() {
    winsize size{};
    // The ioctl fails when descriptor 2 is not a terminal, giving 0.
    return ::ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int MoveReplacing(const std::string& from, const std::string& to) {
    // rename replaces an existing target as one step on POSIX.
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace host
