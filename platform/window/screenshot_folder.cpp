#include "screenshot_folder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool Writable(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder, error) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, error);
}

// A value as user-dirs.dirs writes it: "$HOME/..." or an absolute path, in
// double quotes. Anything else is not taken.
fs::path ExpandUserDir(std::string value, const std::string& home) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value == "$HOME") return home;
    if (value.rfind("$HOME/", 0) == 0)
        return home.empty() ? fs::path{} : fs::path(home + value.substr(5));
    if (!value.empty() && value[0] == '/') return value;
    return {};
}

fs::path PicturesFromUserDirs(const ScreenshotPlaces& places) {
    const fs::path config = !places.configHome.empty() && places.configHome[0] == '/'
                                ? fs::path(places.configHome)
                                : fs::path(places.home) / ".config";
    if (places.home.empty() && places.configHome.empty()) return {};
    std::ifstream file(config / "user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=";
    std::string line;
    fs::path found;
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        found = ExpandUserDir(value, places.home); // the last one counts, as in a shell
    }
    return found;
}

} // namespace

ScreenshotPlaces ScreenshotPlacesFromEnvironment(fs::path start, fs::path data) {
    return {std::move(start), std::move(data), Env("HOME"), Env("XDG_CONFIG_HOME"),
            Env("XDG_PICTURES_DIR")};
}

fs::path PicturesFolder(const ScreenshotPlaces& places) {
    if (!places.picturesEnv.empty() && places.picturesEnv[0] == '/') return places.picturesEnv;
    if (fs::path fromFile = PicturesFromUserDirs(places); !fromFile.empty()) return fromFile;
    if (places.home.empty()) return {};
    return fs::path(places.home) / "Pictures";
}

fs::path ChooseScreenshotFolder(const ScreenshotPlaces& places) {
    if (Writable(places.start) && !SameFolder(places.start, places.data)) return places.start;
    const fs::path pictures = PicturesFolder(places);
    if (pictures.empty() || SameFolder(pictures, places.data)) return {};
    std::error_code error;
    fs::create_directories(pictures, error);
    return Writable(pictures) ? pictures : fs::path{};
}
