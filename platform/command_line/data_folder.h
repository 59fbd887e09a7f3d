// Where the programs find the five data files, the same way for tarnwick and
// tarnwick-capture: the folder given with --data, else the first of the
// current directory, the installed data folder (as compiled in, then as
// found from the program's own place, for an installed tree that was moved)
// and the build tree's data folder beside the program. A folder that lacks
// some of the files is still the data folder when no place holds all five;
// the demo then meets the missing file by its own rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The five files the demo reads.
extern const char* const DataFileNames[5];

// The first of the five files that folder lacks (not there, or a link to
// nothing), or nullptr when it holds them all. A file that is there but
// cannot be read is left for the demo to report as it reads it.
const char* MissingDataFile(const std::filesystem::path& folder);

// The places looked in when --data is not given, in order, duplicates
// dropped. programDir may be empty (the program's place is unknown).
std::vector<std::filesystem::path> DataFolderCandidates(const std::filesystem::path& current,
                                                        const std::filesystem::path& installed,
                                                        const std::filesystem::path& programDir);

struct DataSearch {
    std::optional<std::filesystem::path> found; // absolute
    std::string message; // when nothing was found: one line, without the program's name
};

// The first candidate that holds all five files, else the first that holds
// any of them; otherwise a message that names each place and what it lacks.
DataSearch FindDataFolder(const std::vector<std::filesystem::path>& candidates);

// The folder given with --data, checked: it must exist and hold at least one
// of the five.
DataSearch CheckDataFolder(const std::filesystem::path& given);

// Either of the above for this process: the folder given (when not empty),
// else the search from the current directory, the installed folder and
// the program's own place.
DataSearch LocateDataFolder(const std::filesystem::path& given);

// The folder the running program's file is in; empty when unknown.
std::filesystem::path ProgramFolder();
