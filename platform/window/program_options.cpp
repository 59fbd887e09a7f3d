#include "program_options.h"

#include "host_folder.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <system_error>

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must be defined by the build"
#endif
#ifndef TARNWICK_INSTALLED_DATA_DIR
#error "TARNWICK_INSTALLED_DATA_DIR must be defined by the build"
#endif
#ifndef TARNWICK_DATA_FROM_BIN
#error "TARNWICK_DATA_FROM_BIN must be defined by the build"
#endif

namespace fs = std::filesystem;

const char* const DataFileNames[5] = {"tarnwick.001", "tarnwick.002", "tarnwick.004",
                                      "tarnwick.005", "tarnwick.006"};

namespace {

constexpr const char* Footer =
    R"(Without --data, the data files are looked for in the current directory,
then in the installed data folder, then in the build tree beside the program.

The picture is scaled by the processor into the window's surface, at every
size and in every mode: only the parts of a frame that changed are drawn.

Keys: any key moves to the next part; + and - zoom the wireframes;
Alt+Enter or F11 toggles fullscreen; F12 saves a screenshot (in the folder
tarnwick was started from, or in the pictures folder when that one cannot be
written); Ctrl+C ends the demo.
)";

// A validator whose range or kind the help does not repeat (the option's
// own words say it).
CLI::Validator Quiet(CLI::Validator validator) {
    validator.description("");
    return validator;
}

// CLI11's messages may run over several lines; a usage error is one.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

ParsedOptions ParseProgramOptions(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
    ProgramOptions options;
    WindowMachineOptions& m = options.machine;

    CLI::App app{"Tarnwick: a real-time VGA demo, in a window with its music.", "tarnwick"};
    app.footer(Footer);
    app.set_version_flag("--version", "tarnwick " TARNWICK_VERSION, "Show the version and exit");

    std::string data;
    app.add_option("--data", data, "The folder that holds the five data files")
        ->type_name("DIR")
        ->check(Quiet(CLI::ExistingDirectory));
    app.add_flag("--fullscreen", m.fullscreen, "Start with the window filling the screen");
    app.add_option("--window-scale", m.windowScale,
                   "The window as N times 320x240 (default: the largest that fits)")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1, 16)));
    std::string sound;
    app.add_option("--sound", sound,
                   "Answer the sound driver's question ahead of time: the output's number "
                   "(1-9, as the driver lists them) or none")
        ->type_name("N|none")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (value == "none" || (value.size() == 1 && value[0] >= '0' && value[0] <= '9'))
                    return {};
                return "expected a number from 1 to 9, or none";
            },
            "", "SOUND"));
    std::string scaling;
    app.add_option("--scaling", scaling,
                   "How the picture is enlarged: sharp (every pixel its exact share, edges "
                   "blended; the default) or pixel (each pixel repeated to whole window pixels)")
        ->type_name("sharp|pixel")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return value == "sharp" || value == "pixel" ? "" : "expected sharp or pixel";
            },
            "", "SCALING"));
    app.add_flag("--scanlines", m.scanlines,
                 "Show each picture row as a bright and a darker line, as a tube does");

    try {
        // CLI11 takes the arguments last to first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        err << "tarnwick: " << OneLine(e.what()) << " (see tarnwick --help)\n";
        return {std::nullopt, UsageExitCode};
    }

    if (!data.empty()) options.dataFolder = data;
    if (!scaling.empty()) m.scaling = scaling == "pixel" ? Scaling::Pixel : Scaling::Sharp;
    if (sound == "none")
        m.soundChoice = 0;
    else if (!sound.empty())
        m.soundChoice = sound[0] - '0';
    return {std::move(options), 0};
}

bool HoldsDataFiles(const fs::path& folder) {
    std::error_code error;
    return std::all_of(std::begin(DataFileNames), std::end(DataFileNames),
                       [&](const char* name) { return fs::is_regular_file(folder / name, error); });
}

std::vector<fs::path> DataFolderCandidates(const fs::path& current, const fs::path& installed,
                                           const fs::path& programDir) {
    std::vector<fs::path> places{current, installed};
    if (!programDir.empty()) {
        places.push_back((programDir / TARNWICK_DATA_FROM_BIN).lexically_normal());
        places.push_back(programDir / "data");
    }
    std::vector<fs::path> unique;
    for (const fs::path& p : places) {
        if (p.empty()) continue;
        const fs::path normal = p.lexically_normal();
        if (std::find(unique.begin(), unique.end(), normal) == unique.end())
            unique.push_back(normal);
    }
    return unique;
}

DataSearch FindDataFolder(const std::vector<fs::path>& candidates) {
    for (const fs::path& folder : candidates)
        if (HoldsDataFiles(folder)) return {folder, {}};
    std::string where;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) where += i + 1 == candidates.size() ? " or " : ", ";
        where += candidates[i].string();
    }
    return {std::nullopt, "tarnwick: the data files (tarnwick.001 and the others) are not in " +
                              where + "; give their folder with --data DIR"};
}

std::optional<int> PrepareProgram(int argc, char** argv, WindowMachineOptions& machine) {
    const ParsedOptions parsed =
        ParseProgramOptions({argv + std::min(argc, 1), argv + argc}, std::cout, std::cerr);
    if (!parsed.options) return parsed.exitCode;
    machine = parsed.options->machine;

    std::error_code error;
    const fs::path start = fs::current_path(error);
    fs::path data;
    if (parsed.options->dataFolder) {
        data = fs::absolute(*parsed.options->dataFolder, error);
    } else {
        const std::string program = host::ProgramPath();
        const DataSearch search = FindDataFolder(
            DataFolderCandidates(start, TARNWICK_INSTALLED_DATA_DIR,
                                 program.empty() ? fs::path{} : fs::path(program).parent_path()));
        if (!search.found) {
            std::cerr << search.message << "\n";
            return UsageExitCode;
        }
        data = *search.found;
    }
    // The demo reads its files from the current directory.
    fs::current_path(data, error);
    if (error) {
        std::cerr << "tarnwick: cannot enter the data folder " << data.string() << "\n";
        return UsageExitCode;
    }
    machine.startFolder = start;
    machine.dataFolder = data;
    return std::nullopt;
}
