// The order of the screenshot folders and the save into the first that
// takes the picture; the same on every system.
#include "screenshot_folder.h"

#include <algorithm>
#include <system_error>

#include "host_path.h"
#include "screenshot_file.h"

namespace fs = std::filesystem;

namespace {

// The name the program's own folder has inside a pictures folder.
constexpr const char* OwnFolderName = "Tarnwick";

// folder is data, or inside it (as far as links can be resolved).
bool InsideDataFolder(const fs::path& folder, const fs::path& data) {
    if (data.empty()) return false;
    std::error_code error;
    const fs::path inside = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path root = fs::weakly_canonical(data, error);
    if (error) return false;
    auto [r, i] = std::mismatch(root.begin(), root.end(), inside.begin(), inside.end());
    // A trailing separator leaves an empty last element behind.
    return r == root.end() || (std::next(r) == root.end() && r->empty());
}

} // namespace

std::vector<ScreenshotFolder> ScreenshotFolders(const ScreenshotPlaces& places) {
    if (!places.chosen.empty()) return {{places.chosen, true, true}};
    std::vector<ScreenshotFolder> folders;
    for (const fs::path& pictures : PicturesFolders(places))
        folders.push_back({pictures / OwnFolderName, true, false});
    if (!places.start.empty()) folders.push_back({places.start, false, true});
    return folders;
}

SavedScreenshot SaveScreenshot(const ScreenshotPlaces& places, const uint8_t* pixels,
                               const uint8_t palette[256][3], const ScreenshotShape& shape) {
    std::string tried;
    for (const ScreenshotFolder& folder : ScreenshotFolders(places)) {
        std::string why;
        if (InsideDataFolder(folder.path, places.data)) {
            why = "the data folder is never written";
        } else if (PrepareScreenshotFolder(folder, why)) {
            const std::string name = SaveScreenshotFile(host::Utf8Name(folder.path), pixels,
                                                        palette, why, folder.followLink, shape);
            // Saved; where it could not go first is said too.
            if (!name.empty())
                return {folder.path / host::Utf8Path(name),
                        "screenshot saved as " + host::Utf8Name(folder.path / name) +
                            (tried.empty() ? "" : " (" + tried + ")")};
        }
        tried += (tried.empty() ? "" : "; ") + host::Utf8Name(folder.path) + ": " + why;
    }
    if (tried.empty()) tried = "there is no folder to put it in (HOME is not set)";
    return {{}, "the screenshot could not be saved: " + tried};
}
