// The screenshot folders on Linux and other systems with the XDG user
// folders: the pictures folder from the environment or user-dirs.dirs, else
// ~/Pictures; folders made with the permissions the umask leaves.
#include "screenshot_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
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
    fs::path config;
    if (!places.configHome.empty() && places.configHome[0] == '/')
        config = places.configHome;
    else if (!places.home.empty() && places.home[0] == '/')
        config = fs::path(places.home) / ".config";
    else
        return {};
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

std::string Reason(int error) {
    return std::strerror(error);
}

} // namespace

ScreenshotPlaces ScreenshotPlacesFromEnvironment(fs::path chosen, fs::path start, fs::path data) {
    return {std::move(chosen), std::move(start),       std::move(data),
            Env("HOME"),       Env("XDG_CONFIG_HOME"), Env("XDG_PICTURES_DIR")};
}

std::vector<fs::path> PicturesFolders(const ScreenshotPlaces& places) {
    std::vector<fs::path> folders;
    const auto add = [&](const fs::path& folder) {
        if (folder.empty() || !folder.is_absolute()) return;
        const fs::path normal = folder.lexically_normal();
        for (const fs::path& f : folders)
            if (f == normal) return;
        folders.push_back(normal);
    };
    add(places.picturesEnv);
    add(PicturesFromUserDirs(places));
    if (!places.home.empty()) add(fs::path(places.home) / "Pictures");
    return folders;
}

bool PrepareScreenshotFolder(const ScreenshotFolder& folder, std::string& why) {
    const char* path = folder.path.c_str();
    struct stat st {};
    if (::lstat(path, &st) != 0 && folder.make) {
        std::error_code error;
        fs::create_directories(folder.path.parent_path(), error);
        if (error) {
            why = "cannot be made: " + error.message();
            return false;
        }
        // Made now unless something else made it meanwhile: then it is
        // looked at as any existing one.
        if (::mkdir(path, 0777) != 0 && errno != EEXIST) {
            why = "cannot be made: " + Reason(errno);
            return false;
        }
    }
    if (::lstat(path, &st) != 0) {
        why = Reason(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!folder.followLink) {
            why = "is a link, which is not followed";
            return false;
        }
        if (::stat(path, &st) != 0) {
            why = Reason(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "is not a folder";
        return false;
    }
    return true;
}
