#include "data_folder.h"

#include <algorithm>
#include <system_error>

#include "host_file.h"
#include "host_path.h"

#ifndef TARNWICK_INSTALLED_DATA_DIR
#error "TARNWICK_INSTALLED_DATA_DIR must be defined by the build"
#endif
#ifndef TARNWICK_DATA_HINT
#error "TARNWICK_DATA_HINT must be defined by the build"
#endif
#ifndef TARNWICK_DATA_FROM_BIN
#error "TARNWICK_DATA_FROM_BIN must be defined by the build"
#endif

namespace fs = std::filesystem;

const char* const DataFileNames[5] = {"tarnwick.001", "tarnwick.002", "tarnwick.004",
                                      "tarnwick.005", "tarnwick.006"};

namespace {

fs::path Absolute(const fs::path& p) {
    std::error_code error;
    const fs::path absolute = fs::absolute(p, error);
    return (error ? p : absolute).lexically_normal();
}

// Whether the demo would find something of that name: its own open, which
// never waits, so that a FIFO, a device or a folder there counts as present
// here and is refused by the demo with its own error, on every system.
bool Present(const fs::path& file) {
    const host::ReadOnlyFile opened(host::Utf8Name(file).c_str());
    return opened.IsOpen() || (opened.OpenError() != 2 && opened.OpenError() != 3);
}

bool HoldsNone(const fs::path& folder) {
    return std::none_of(std::begin(DataFileNames), std::end(DataFileNames),
                        [&](const char* name) { return Present(folder / name); });
}

// What keeps folder from being searched for the files, or "" when nothing
// does.
std::string Unusable(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) return host::Utf8Name(folder) + " does not exist";
    if (!fs::is_directory(folder, error)) return host::Utf8Name(folder) + " is not a folder";
    // A folder that cannot be searched cannot tell which files it holds.
    (void)fs::status(folder / DataFileNames[0], error);
    if (error && error != std::errc::no_such_file_or_directory)
        return host::Utf8Name(folder) + " cannot be read: " + error.message();
    return {};
}

// What keeps folder from being a whole data folder, or "" when nothing does.
std::string Lack(const fs::path& folder) {
    if (std::string unusable = Unusable(folder); !unusable.empty()) return unusable;
    const char* missing = MissingDataFile(folder);
    if (!missing) return {};
    return host::Utf8Name(folder) + " lacks " + missing +
           (HoldsNone(folder) ? " (it holds none of the five)" : "");
}

} // namespace

const char* MissingDataFile(const fs::path& folder) {
    for (const char* name : DataFileNames)
        if (!Present(folder / name)) return name;
    return nullptr;
}

std::vector<fs::path> DataFolderCandidates(const fs::path& current, const fs::path& installed,
                                           const fs::path& programDir) {
    std::vector<fs::path> places{current, installed};
    if (!programDir.empty()) {
        places.push_back(programDir / TARNWICK_DATA_FROM_BIN);
        places.push_back(programDir / "data");
    }
    std::vector<fs::path> unique;
    for (const fs::path& p : places) {
        if (p.empty()) continue;
        const fs::path normal = Absolute(p);
        if (std::find(unique.begin(), unique.end(), normal) == unique.end())
            unique.push_back(normal);
    }
    return unique;
}

DataSearch FindDataFolder(const std::vector<fs::path>& candidates) {
    std::string why;
    for (const fs::path& folder : candidates) {
        const std::string lack = Lack(folder);
        if (lack.empty()) return {folder, {}};
        why += (why.empty() ? "" : ", ") + lack;
    }
    // No place holds all five: the first that holds some is the data folder,
    // and the demo meets the missing ones by its own rules (no music, or a
    // run-time error when a picture is reached).
    for (const fs::path& folder : candidates)
        if (Unusable(folder).empty() && !HoldsNone(folder)) return {folder, {}};
    return {std::nullopt, "no data folder found (" + why + "); " TARNWICK_DATA_HINT};
}

DataSearch CheckDataFolder(const fs::path& given) {
    const fs::path folder = Absolute(given);
    // Only a folder with none of the files is surely the wrong one.
    const std::string why = Unusable(folder).empty() && !HoldsNone(folder) ? "" : Lack(folder);
    if (why.empty()) return {folder, {}};
    return {std::nullopt, "the data folder " + why};
}

DataSearch LocateDataFolder(const fs::path& given) {
    if (!given.empty()) return CheckDataFolder(given);
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return FindDataFolder(DataFolderCandidates(error ? fs::path{} : current,
                                               TARNWICK_INSTALLED_DATA_DIR, ProgramFolder()));
}
