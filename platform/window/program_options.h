// The tarnwick program's command line. All of it happens before the machine
// opens anything: a bad option or a data folder that cannot be used ends the
// program with a one-line message and exit code 2, with no window shown and
// the terminal untouched.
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
    // --replay FILE, or the one file named without an option (a replay
    // dropped on the program, opened from a file manager): read by
    // PrepareProgram into machine.replay.
    std::string replayFile;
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

// Everything main does before the demo starts: reads the arguments, finds
// the data folder (data_folder.h) and makes it the current directory, and
// fills in the machine's folders, window class and icon. Returns the exit
// code when the program ends here.
std::optional<int> PrepareProgram(int argc, char** argv, WindowMachineOptions& machine);
