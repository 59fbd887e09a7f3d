// Where F12's screenshots go on Windows (screenshot_folder.h): the folder
// the program was started from when it can be written and is not the data
// folder, else the user's Pictures folder as Windows names it (the known
// folder, wherever the user moved it).

#include "screenshot_folder.h"

#include <shlobj.h>
#include <system_error>
#include <windows.h>

#include "windows_text.h"

namespace fs = std::filesystem;

namespace {

std::string KnownPicturesFolder() {
    PWSTR path = nullptr;
    std::string found;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path))) {
        const std::u8string utf8 = fs::path(path).u8string();
        found.assign(utf8.begin(), utf8.end());
    }
    CoTaskMemFree(path);
    return found;
}

bool Writable(const fs::path& folder) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return false;
    // A folder marked read-only still takes new files on Windows; what tells
    // is whether a file can be made there.
    const fs::path probe = folder / ".tarnwick-probe";
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, error);
}

} // namespace

ScreenshotPlaces ScreenshotPlacesFromEnvironment(fs::path start, fs::path data) {
    ScreenshotPlaces places{std::move(start), std::move(data), {}, {}, {}};
    places.picturesEnv = KnownPicturesFolder();
    return places;
}

fs::path PicturesFolder(const ScreenshotPlaces& places) {
    if (places.picturesEnv.empty()) return {};
    return host::Utf8Path(places.picturesEnv);
}

fs::path ChooseScreenshotFolder(const ScreenshotPlaces& places) {
    if (Writable(places.start) && !SameFolder(places.start, places.data)) return places.start;
    const fs::path pictures = PicturesFolder(places);
    if (pictures.empty() || SameFolder(pictures, places.data)) return {};
    std::error_code error;
    fs::create_directories(pictures, error);
    return Writable(pictures) ? pictures : fs::path{};
}
