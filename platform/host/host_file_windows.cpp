// Files on Windows (host_file.h): the wide calls, with UTF-8 names
// converted at this edge. The DOS error numbers 2 to 5 are Windows' own.

#include "host_file.h"

#include <algorithm>
#include <cerrno>
#include <windows.h>

#include "windows_text.h"

namespace host {

namespace {

int DosError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
        return 3;
    case ERROR_TOO_MANY_OPEN_FILES:
        return 4;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return 8;
    default:
        return 5; // access denied, sharing violations and the rest
    }
}

int Errno(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EACCES;
    }
}

HANDLE Handle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const char* name)
    : handle_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {
    // Others may read, write or delete meanwhile, as on Linux. Without
    // FILE_FLAG_BACKUP_SEMANTICS a directory is refused as access denied;
    // a pipe that is busy fails at once instead of waiting.
    const HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = DosError(GetLastError());
        return;
    }
    // Only a file on a disk: NUL, CON, COM1, pipes and the like are refused.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        error_ = 5;
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (error_ == 0) CloseHandle(Handle(handle_));
}

int64_t ReadOnlyFile::Size() const {
    LARGE_INTEGER size{};
    if (error_ != 0 || !GetFileSizeEx(Handle(handle_), &size)) return -1;
    return size.QuadPart;
}

int ReadOnlyFile::Seek(int64_t position, bool fromEnd) {
    if (error_ != 0) return 6;
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!SetFilePointerEx(Handle(handle_), to, nullptr, fromEnd ? FILE_END : FILE_BEGIN))
        return DosError(GetLastError());
    return 0;
}

int64_t ReadOnlyFile::Read(void* buffer, std::size_t n) {
    if (error_ != 0) return -6;
    std::size_t got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (got < n) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        DWORD r = 0;
        if (!ReadFile(Handle(handle_), out + got, ask, &r, nullptr))
            return -DosError(GetLastError());
        if (r == 0) break;
        got += r;
    }
    return static_cast<int64_t>(got);
}

int64_t FileSize(const char* name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(name).c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<FileIdentity> IdentityOf(const std::string& name) {
    // Opened for no access at all, so that even a file open elsewhere without
    // sharing, or a directory (backup semantics), tells who it is.
    const HANDLE h =
        CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info);
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!known) return std::nullopt;
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.regular = disk && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    return id;
}

int CreateNewFile(const std::string& name) {
    const HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Errno(GetLastError());
    CloseHandle(h);
    return 0;
}

std::FILE* OpenForWriting(const std::string& name) {
    // Not inherited by child processes (N), as on Linux with O_CLOEXEC.
    return _wfopen(Wide(name).c_str(), L"wbN");
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int MoveReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return Errno(GetLastError());
}

} // namespace host
