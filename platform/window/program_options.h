// The tarnwick program's command line, and where it finds its data files.
// All of it happens before the machine opens anything: a bad option or a
// missing data folder ends the program with a one-line message and exit
// code 2, with no window shown and the terminal untouched.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "window_machine.h"

inline constexpr int UsageExitCode = 2;

struct ProgramOptions {
    WindowMachineOptions machine;
    std::optional<std::filesystem::path> dataFolder; // --data
};

// Reads the arguments (without the program's name). Returns the options, or
// the exit code when the program ends here: 0 after --help or --version
// (written to out), UsageExitCode after one line on err.
struct ParsedOptions {
    std::optional<ProgramOptions> options;
    int exitCode = 0;
};
ParsedOptions ParseProgramOptions(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err);

// The five files the demo reads.
extern const char* const DataFileNames[5];
bool HoldsDataFiles(const std::filesystem::path& folder);

// The places looked in for the data files when --data is not given, in
// order: the current directory, the installed data folder (as compiled in,
// then as found from the program's own place, for an install that was
// moved), and the build tree's data folder beside the program. Duplicates
// are dropped.
std::vector<std::filesystem::path> DataFolderCandidates(const std::filesystem::path& current,
                                                        const std::filesystem::path& installed,
                                                        const std::filesystem::path& programDir);

struct DataSearch {
    std::optional<std::filesystem::path> found;
    std::string message; // when nothing was found: where it looked
};
DataSearch FindDataFolder(const std::vector<std::filesystem::path>& candidates);

// Everything main does before the demo starts: reads the arguments, finds
// the data folder and makes it the current directory, and fills in the
// machine's start and data folders. Returns the exit code when the program
// ends here.
std::optional<int> PrepareProgram(int argc, char** argv, WindowMachineOptions& machine);
