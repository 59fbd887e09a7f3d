/*
 * Turns the tarnwick command line into WindowMachineOptions and readies the process for the run.
 * ParseProgramOptions declares the options with CLI11, whose validators reject bad values during
 * the parse; it then copies the accepted strings into paths, enums and numbers, and help, version
 * or a usage error ends the program there. PrepareProgram passes it argv without the program's
 * name, loads any replay, locates the data folder, makes the relative output paths absolute, and
 * checks that the record file can be written. Only after all that does it enter the data folder,
 * so every name the user gave is still read from the folder they started in.
 */
#include "program_options.h"

#include "host_file.h"
#include "host_folder.h"
#include "host_path.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <regex>
#include <system_error>

#include "build_commit.h"
#include "data_folder.h"
#include "help_notes.h"
#include "icon.h"
#include "option_help.h"

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must be defined by the build"
#endif
#ifndef TARNWICK_APP_ID
#error "TARNWICK_APP_ID must be defined by the build"
#endif

namespace fs = std::filesystem;

namespace {

// The window's icon: large enough for a task bar on a dense screen.
constexpr int IconSize = 64;

// A validator whose range or kind the help does not repeat (the option's
// own words say it).
CLI::Validator Quiet(CLI::Validator validator) {
    // With the description cleared, the help line for the option holds only the option's own
    // words; the validator still rejects values outside its range.
    validator.description("");
    return validator;
}

// CLI11's messages may run over several lines; a usage error is one.
std::string OneLine(std::string text) {
    // Example: "--sound: 1 required N|none missing" matches the whole pattern and becomes "--sound
    // needs a value: N|none". The trailing spaces left over from replaced newlines are stripped
    // first, because regex_match must cover the entire text.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The parser's own words for an option given without its value.
    static const std::regex noValue("(--?[A-Za-z0-9-]+): [0-9]+ required (.*) missing");
    if (std::smatch m; std::regex_match(text, m, noValue))
        return m[1].str() + " needs a value: " + m[2].str();
    return text;
}

} // namespace

ParsedOptions ParseProgramOptions(const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err) {
    ProgramOptions options;
    WindowMachineOptions& m = options.machine;

    // The description is empty because --help is written by OptionHelp, which is given its own
    // usage line and summary in the CallForHelp handler.
    CLI::App app{"", "tarnwick"};
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version", "tarnwick " TARNWICK_VERSION " (" TARNWICK_BUILT_FROM ")",
                         "show the version and exit");

    std::string data;
    app.add_option("--data", data,
                   "the folder that holds the five data files (default: searched, see below)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& dir) -> std::string {
                // CLI11's own check would read the UTF-8 name in the code page.
                std::error_code error;
                const fs::path folder = host::Utf8Path(dir);
                // The error_code overloads do not throw: a folder that cannot be examined makes
                // exists return false, so it is reported as missing.
                if (!fs::exists(folder, error))
                    return "the data folder \"" + dir + "\" does not exist";
                if (!fs::is_directory(folder, error))
                    return "the data folder \"" + dir + "\" is a file, not a folder";
                // CLI11 treats an empty string from a validator as "valid"; any other string
                // becomes the error message.
                return {};
            },
            "", "DIR"));
    std::string screenshots;
    app.add_option("--screenshots", screenshots,
                   "where F12 saves screenshots (default: a Tarnwick folder in the pictures "
                   "folder); made when missing")
        ->type_name("DIR");
    app.add_flag("--fullscreen", m.fullscreen, "start with the window filling the screen");
    // When the option is not given, m.windowScale keeps the default that WindowMachineOptions
    // sets.
    app.add_option("--window-scale", m.windowScale,
                   "the window as N times 320x240, N from 1 to 16 (default: the largest that "
                   "fits)")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1, 16)));
    std::string sound;
    app.add_option("--sound", sound,
                   "answer the sound driver's question ahead of time: 1 to 9, the output's "
                   "number as the driver lists them, or 0 or none for no sound")
        ->type_name("N|none")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // Only "none" or a single digit is accepted, so "10" is rejected; "0" and "none"
                // both mean no sound later on.
                if (value == "none" || (value.size() == 1 && value[0] >= '0' && value[0] <= '9'))
                    return {};
                return "expected a number from 0 to 9, or none";
            },
            "", "SOUND"));
    std::string record;
    app.add_option("--record", record,
                   "write the run as a replay into FILE when it ends: the sound answer, the keys "
                   "and a check of every frame (tarnwick --replay plays it)")
        ->type_name("FILE");
    std::string trail;
    app.add_option("--trail", trail,
                   "with --record, how the replay checks the run: sparse (a check of each "
                   "stretch of ten seconds, and of the whole run; the default) or full (a check "
                   "of each frame, to pin the one that differs)")
        ->type_name("sparse|full")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // Because of needs("--record"), giving --trail without --record is a parse error.
                return value == "sparse" || value == "full" ? "" : "expected sparse or full";
            },
            "", "TRAIL"))
        ->needs("--record");
    std::string replay, replayFile;
    // The pointer is kept so the positional file can exclude it: naming a replay both ways is a
    // usage error.
    CLI::Option* replayOption =
        app.add_option("--replay", replay,
                       "play the run recorded in the replay FILE, with its music, checking "
                       "every frame; the keys do not steer it (F11, F12 and Ctrl+C still work)")
            ->type_name("FILE");
    app.add_option("file", replayFile,
                   "a replay to play, as with --replay (a file dropped on the program)")
        ->type_name("FILE.replay")
        ->excludes(replayOption);
    std::string scaling;
    app.add_option("--scaling", scaling,
                   "how the picture is enlarged: sharp (even and smooth; the default) or pixel "
                   "(blocky: each pixel a block of whole screen pixels)")
        ->type_name("sharp|pixel")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return value == "sharp" || value == "pixel" ? "" : "expected sharp or pixel";
            },
            "", "SCALING"));
    app.add_flag("--scanlines", m.scanlines,
                 "show each picture row as a bright and a darker line, as a tube does");

    try {
        // CLI11 takes the arguments last to first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << OptionHelp(app, "tarnwick [OPTION]... [FILE.replay]",
                          "Plays Tarnwick, a real-time VGA demo, in a window with its music; "
                          "or plays the run a replay file holds.",
                          ProgramHelpNotes());
        // No options and exit code 0: main ends after the help without error.
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        err << "tarnwick: " << OneLine(e.what()) << " (see tarnwick --help)\n";
        // The reason is flattened to a single line so that the whole complaint fits on one line of
        // err.
        return {std::nullopt, UsageExitCode};
    }

    if (!data.empty()) options.dataFolder = host::Utf8Path(data);
    if (!screenshots.empty()) m.screenshotFolder = host::Utf8Path(screenshots);
    if (!record.empty()) m.recordFile = host::Utf8Path(record);
    // An empty value or "sparse" leaves recordTrail at its default.
    if (trail == "full") m.recordTrail = ReplayTrail::Full;
    // The two options exclude each other, so at most one is non-empty and the other is the empty
    // string.
    options.replayFile = !replay.empty() ? replay : replayFile;
    // This check runs after the parse because the replay can come from either --replay or the
    // positional file.
    if (!sound.empty() && !options.replayFile.empty()) {
        // The replay's run answers the sound question as the recorded one did.
        err << "tarnwick: --sound cannot be given with a replay: it plays with the sound "
               "answer it was recorded with (see tarnwick --help)\n";
        return {std::nullopt, UsageExitCode};
    }
    if (!scaling.empty()) m.scaling = scaling == "pixel" ? Scaling::Pixel : Scaling::Sharp;
    // A digit d becomes d through sound[0] - '0'; for example "7" gives 7. When --sound is absent,
    // soundChoice is left untouched.
    if (sound == "none")
        m.soundChoice = 0;
    else if (!sound.empty())
        m.soundChoice = sound[0] - '0';
    return {std::move(options), 0};
}

std::optional<int> PrepareProgram(int argc, char** argv, WindowMachineOptions& machine) {
    // argv + min(argc, 1) skips the program's name; when argc is 0 the range is empty.
    const ParsedOptions parsed =
        ParseProgramOptions({argv + std::min(argc, 1), argv + argc}, std::cout, std::cerr);
    // The options are missing after --help, --version or a usage error; the code that
    // ParseProgramOptions chose is passed on to main.
    if (!parsed.options) return parsed.exitCode;
    machine = parsed.options->machine;

    std::error_code error;
    // Taken before the directory changes further down; on failure the error_code overload returns
    // an empty path.
    const fs::path start = fs::current_path(error);
    // The replay is read before the data folder becomes the current
    // directory: its name is the user's, from where they started.
    if (const std::string& path = parsed.options->replayFile; !path.empty()) {
        // This string shadows the error_code above and receives LoadReplay's message.
        std::string error;
        std::optional<Replay> replay = LoadReplay(path, error);
        if (!replay) {
            ShowErrorMessage("tarnwick: " + error + "\n");
            return UsageExitCode;
        }
        machine.replay = std::make_shared<const Replay>(std::move(*replay));
    }
    // An empty path stands for "--data not given".
    const DataSearch data = LocateDataFolder(parsed.options->dataFolder.value_or(fs::path{}));
    if (!data.found) {
        ShowErrorMessage("tarnwick: " + data.message + "\n");
        return UsageExitCode;
    }
    // The demo reads its files from the current directory; a relative
    // screenshot folder stays where it was meant.
    if (!machine.screenshotFolder.empty())
        machine.screenshotFolder = fs::absolute(machine.screenshotFolder, error);
    if (!machine.recordFile.empty()) {
        // A replay that could not be written is refused before the run: the
        // file is written beside its name and then moved over it, which a
        // folder or a device in its place would refuse only at the end.
        machine.recordFile = fs::absolute(machine.recordFile, error);
        const std::string name = host::Utf8Name(machine.recordFile);
        const auto refuse = [&](const std::string& why) {
            ShowErrorMessage("tarnwick: cannot write the replay " + name + ": " + why + "\n");
            return UsageExitCode;
        };
        const fs::file_status status = fs::status(machine.recordFile, error);
        // A path with no file name, such as "out/", is treated as a folder even if nothing exists
        // there yet.
        if (!machine.recordFile.has_filename() || fs::is_directory(status))
            return refuse("it is a folder");
        // This catches something that exists but is not a regular file, such as a device or a
        // pipe.
        if (fs::exists(status) && !fs::is_regular_file(status)) return refuse("it is not a file");
        const std::string part = name + ".part";
        // This is a trial write: the .part name is opened and then removed, and errno gives the
        // reason if the open fails.
        std::FILE* file = host::OpenForWriting(part);
        if (!file) return refuse(std::strerror(errno));
        std::fclose(file);
        std::remove(part.c_str());
    }
    // The directory changes last, once every user-given path has been read or made absolute.
    fs::current_path(*data.found, error);
    if (error) {
        ShowErrorMessage("tarnwick: cannot enter the data folder " + host::Utf8Name(*data.found) +
                         "\n");
        return UsageExitCode;
    }
    // startFolder is the directory captured before the change, so later code can still resolve
    // names against where the user started.
    machine.startFolder = start;
    machine.dataFolder = *data.found;
    machine.windowClass = TARNWICK_APP_ID;
    machine.icon = icon::DrawIcon(IconSize);
    machine.iconSize = IconSize;
    return std::nullopt;
}
