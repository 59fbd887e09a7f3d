#include "screenshot_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "png_writer.h"

namespace {

constexpr int MaxNumber = 9999;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and says whether the close went well.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string ScreenshotName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "tarnwick-%04d.png", n);
    return name;
}

std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The temporary file: one without a name where the file system has them,
// else a hidden name of our own, created new (never an existing file or link).
int OpenTemporary(int dir, std::string& hiddenName) {
    // The unnamed file is named through /proc later: without it, a hidden one.
    if (::access("/proc/self/fd", F_OK) == 0) {
        const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".tarnwick-screenshot-%08x", random());
        const int made =
            ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (made >= 0) {
            hiddenName = name;
            return made;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the written file the name, unless something has that name already
// (EEXIST then). An unnamed file is linked through /proc, which needs no
// privilege; a hidden one is renamed, or linked where the file system
// cannot rename without replacing.
bool LinkAs(int dir, int fd, const std::string& hiddenName, const std::string& name) {
    if (hiddenName.empty()) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        return ::linkat(AT_FDCWD, self, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (::renameat2(dir, hiddenName.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::linkat(dir, hiddenName.c_str(), dir, name.c_str(), 0) != 0) return false;
    ::unlinkat(dir, hiddenName.c_str(), 0);
    return true;
}

} // namespace

std::string SaveScreenshotFile(const std::string& folder, const uint8_t* pixels,
                               const uint8_t palette[256][3], std::string& error, bool followLink,
                               const ScreenshotShape& shape) {
    const std::string where = folder.empty() ? "." : folder;
    Descriptor dir(
        ::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
    if (dir.get() < 0) {
        // Refused with O_NOFOLLOW, a link fails as ELOOP or as not a folder.
        const int failed = errno;
        struct stat st {};
        error = !followLink && ::lstat(where.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                    ? "is a link, which is not followed"
                    : std::strerror(failed);
        return {};
    }
    std::string hiddenName;
    Descriptor file(OpenTemporary(dir.get(), hiddenName));
    if (file.get() < 0) {
        error = Reason("cannot create a file");
        return {};
    }
    // From here on a failure takes the hidden file away again; an unnamed one
    // goes by itself with its descriptor.
    struct Cleanup {
        int dir;
        std::string& name;
        ~Cleanup() {
            if (!name.empty()) ::unlinkat(dir, name.c_str(), 0);
        }
    } cleanup{dir.get(), hiddenName};

    // Every write checked, and the data on the disk before the file gets its
    // name (a full disk may only tell at that point).
    if (!WriteIndexedPngToFd(file.get(), shape.width, shape.height, pixels, palette, error,
                             shape.pixelAspect))
        return {};
    if (::fdatasync(file.get()) != 0) {
        error = Reason("cannot write the file");
        return {};
    }
    for (int n = 1; n <= MaxNumber; ++n) {
        const std::string name = ScreenshotName(n);
        if (!LinkAs(dir.get(), file.get(), hiddenName, name)) {
            if (errno == EEXIST) continue;
            error = Reason("cannot name the file");
            return {};
        }
        hiddenName.clear(); // renamed or unlinked by LinkAs
        if (!file.Close()) {
            error = Reason(name.c_str());
            ::unlinkat(dir.get(), name.c_str(), 0);
            return {};
        }
        return name;
    }
    error = "every name up to " + ScreenshotName(MaxNumber) + " is taken";
    return {};
}
