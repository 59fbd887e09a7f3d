// Screenshots as files on Windows (screenshot_file.h): the picture goes into
// a new hidden file in the folder, flushed to the disk, and is then moved to
// the first free "tarnwick-NNNN.png" without replacing anything there (a
// move that would replace fails, and the next number is tried).

#include "screenshot_file.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <random>
#include <system_error>
#include <windows.h>

#include "windows_text.h"

#include "platform.h"
#include "png_writer.h"

namespace fs = std::filesystem;

namespace {

// Numbers run from 0001 to 9999, so the four-digit name always fits.
constexpr int MaxNumber = 9999;

std::string ScreenshotName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "tarnwick-%04d.png", n);
    return name;
}

// The default argument reads GetLastError at the call, so a caller must make no other system call
// in between. Otherwise it passes the code itself.
std::string Reason(const std::string& what, DWORD error = GetLastError()) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? host::Utf8(text) : "error " + std::to_string(error);
    LocalFree(text);
    // Trailing line breaks, spaces and the final period are removed, so "Access is denied.\r\n"
    // becomes "Access is denied" and fits the one-line message.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return what + ": " + reason;
}

} // namespace

std::string SaveScreenshotFile(const std::string& folder, const uint8_t* pixels,
                               const uint8_t palette[256][3], std::string& error, bool followLink,
                               const ScreenshotShape& shape) {
    const fs::path where = host::Utf8Path(folder.empty() ? "." : folder);
    std::error_code status;
    // symlink_status does not follow the link, and the error_code form does not throw on a missing
    // folder. A missing folder then fails later, at file creation.
    if (!followLink && fs::is_symlink(fs::symlink_status(where, status))) {
        error = "is a link, which is not followed";
        return {};
    }
    std::random_device random;
    fs::path hidden;
    HANDLE h = INVALID_HANDLE_VALUE;
    // CREATE_NEW fails when the name exists. Only that failure tries another random name, up to
    // 100 times, and any other failure stops at once.
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".tarnwick-screenshot-%08x", random());
        hidden = where / name;
        h = CreateFileW(hidden.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create a file in " + host::Utf8Name(where));
        return {};
    }
    // The C library's descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(hidden.c_str());
        error = "cannot create a file";
        return {};
    }
    // Every write checked, and the data on the disk before the file gets its name.
    bool written = WriteIndexedPngToFd(fd, shape.width, shape.height, pixels, palette, error,
                                       shape.pixelAspect);
    // h is still valid here, since the descriptor closes it only at _close.
    if (written && !FlushFileBuffers(h)) {
        error = Reason("cannot write the file");
        written = false;
    }
    // A failure to close is reported only when nothing failed before it, so the first reason is
    // the one kept.
    if (_close(fd) != 0 && written) {
        error = "cannot write the file";
        written = false;
    }
    if (!written) {
        DeleteFileW(hidden.c_str());
        return {};
    }
    for (int n = 1; n <= MaxNumber; ++n) {
        const std::string name = ScreenshotName(n);
        // Without MOVEFILE_REPLACE_EXISTING, a move onto an existing name fails instead of
        // replacing it. MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
        if (MoveFileExW(hidden.c_str(), (where / name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            // The file was created hidden; under its final name it becomes an ordinary file.
            SetFileAttributesW((where / name).c_str(), FILE_ATTRIBUTE_NORMAL);
            return name;
        }
        const DWORD failure = GetLastError();
        if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) continue;
        error = Reason("cannot name the file", failure);
        DeleteFileW(hidden.c_str());
        return {};
    }
    // Every name is taken, so the hidden file is removed instead of being left behind.
    DeleteFileW(hidden.c_str());
    error = "every name up to " + ScreenshotName(MaxNumber) + " is taken";
    return {};
}
