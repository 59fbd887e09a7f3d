// The system's half of the screenshot folder on Windows (screenshot_folder.h):
// the pictures folder is the one Windows names (the known folder, wherever
// the user moved it); HOME and the XDG variables mean nothing here.

#include "screenshot_folder.h"

#include <shlobj.h>
#include <system_error>
#include <windows.h>

#include "host_path.h"

namespace fs = std::filesystem;

namespace {

// Its name even when the folder is missing (the system would otherwise
// give none, and the screenshots would go to the start folder without a
// word): the first screenshot makes it, as on Linux.
fs::path KnownPicturesFolder() {
    PWSTR path = nullptr;
    fs::path found;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        found = path;
    CoTaskMemFree(path);
    return found;
}

} // namespace

ScreenshotPlaces ScreenshotPlacesFromEnvironment(fs::path chosen, fs::path start, fs::path data) {
    ScreenshotPlaces places{std::move(chosen), std::move(start), std::move(data), {}, {}, {}};
    places.picturesEnv = host::Utf8Name(KnownPicturesFolder());
    return places;
}

std::vector<fs::path> PicturesFolders(const ScreenshotPlaces& places) {
    if (places.picturesEnv.empty()) return {};
    const fs::path folder = host::Utf8Path(places.picturesEnv);
    if (!folder.is_absolute()) return {};
    return {folder.lexically_normal()};
}

bool PrepareScreenshotFolder(const ScreenshotFolder& folder, std::string& why) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder.path, error);
    if (!fs::exists(status) && folder.make) {
        fs::create_directories(folder.path, error);
        if (error) {
            why = "cannot be made: " + error.message();
            return false;
        }
    }
    const fs::file_status now = fs::symlink_status(folder.path, error);
    if (error) {
        why = error.message();
        return false;
    }
    // A link in the made folder's place is not followed.
    if (fs::is_symlink(now) && !folder.followLink) {
        why = "is a link, which is not followed";
        return false;
    }
    if (!fs::is_directory(folder.path, error)) {
        why = "is not a folder";
        return false;
    }
    return true;
}
