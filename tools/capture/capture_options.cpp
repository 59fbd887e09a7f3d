#include "capture_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "host_path.h"
#include "option_help.h"

namespace {

// Up to 12 decimal digits, nothing else.
bool ParseNumber(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The longest recording, in virtual milliseconds, whose WAV stays within limit bytes.
int64_t LongestWavMs(uint64_t limit) {
    return static_cast<int64_t>(limit / (48000 * 4) * 1000);
}

// One line, printable: a message may quote what was typed.
std::string OneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// A CLI11 check from a function that returns "" for a good value, else why not.
CLI::Validator Check(std::function<std::string(const std::string&)> why) {
    return CLI::Validator([why](std::string& value) { return why(value); }, "");
}

} // namespace

FrameList FrameList::All() {
    FrameList list;
    list.all_ = true;
    return list;
}

bool FrameList::Parse(const std::string& text, FrameList& list) {
    if (text == "all") {
        list = All();
        return true;
    }
    if (text.empty() || text.back() == ',') return false;
    std::vector<std::pair<int, int>> ranges;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        const auto dash = item.find('-');
        int64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseNumber(item, first)) return false;
            last = first;
        } else if (!ParseNumber(item.substr(0, dash), first) ||
                   !ParseNumber(item.substr(dash + 1), last) || last < first) {
            return false;
        }
        if (last > INT_MAX) return false;
        ranges.emplace_back(static_cast<int>(first), static_cast<int>(last));
    }
    std::sort(ranges.begin(), ranges.end());
    FrameList merged;
    for (const auto& r : ranges) {
        auto& out = merged.ranges_;
        if (!out.empty() && static_cast<int64_t>(r.first) <= int64_t{out.back().second} + 1)
            out.back().second = std::max(out.back().second, r.second);
        else
            out.push_back(r);
    }
    list = std::move(merged);
    return true;
}

bool FrameList::Contains(int index) const {
    if (all_) return true;
    // The first range that ends at or after index.
    const auto at = std::lower_bound(ranges_.begin(), ranges_.end(), index,
                                     [](const auto& r, int i) { return r.second < i; });
    return at != ranges_.end() && at->first <= index;
}

bool ParseVideoSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x), w) ||
        !ParseNumber(text.substr(x + 1), h) || w < 16 || h < 16 || w > 7680 || h > 4320 || w % 2 ||
        h % 2)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

std::optional<std::vector<ScheduledKey>> ParseCaptureKeys(const std::string& text,
                                                          std::string& error) {
    auto keys = ParseKeySchedule(text, error);
    if (keys && !keys->empty() && keys->back().timeMs > MaxVirtualMs) {
        error = "key time " + std::to_string(keys->back().timeMs) + " ms is beyond " +
                std::to_string(MaxVirtualMs) + " ms (24 hours)";
        return std::nullopt;
    }
    return keys;
}

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    CaptureOptions& o = line.options;
    std::string keys, frames, size, until;

    CLI::App app("", "tarnwick-capture");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version", std::string("tarnwick-capture ") + TARNWICK_VERSION,
                         "show the version and exit");
    app.add_option("--data", o.dataDir,
                   "the folder that holds the five data files (default: searched, see below)")
        ->type_name("DIR")
        ->check(Check([](const std::string& dir) -> std::string {
            std::error_code ec;
            if (std::filesystem::is_directory(host::Utf8Path(dir), ec)) return {};
            return "data directory \"" + dir + "\" does not exist";
        }));
    app.add_option(
           "--keys", keys,
           "keys pressed at virtual times T in milliseconds, e.g. \"3000:a 6000:space 9000:f1\"")
        ->type_name("\"T:KEY ...\"")
        ->check(Check([](const std::string& text) {
            std::string error;
            return ParseCaptureKeys(text, error) ? std::string() : error;
        }));
    app.add_option("--frames", frames,
                   "which present points to save as frame-NNNNNN.png: all, or numbers and ranges "
                   "such as 0,5,100-460")
        ->type_name("LIST")
        ->check(Check([](const std::string& text) {
            FrameList list;
            return FrameList::Parse(text, list)
                       ? std::string()
                       : "malformed frame list \"" + text + "\" (expected e.g. 0,5,100-460 or all)";
        }));
    app.add_option("--out", o.outDir, "the folder to write into (default: capture/)")
        ->type_name("DIR");
    app.add_option("--until", until,
                   "stop at this virtual time in milliseconds, at most 86400000 (24 hours)")
        ->type_name("MS")
        ->check(Check([](const std::string& text) -> std::string {
            int64_t ms = 0;
            if (!ParseNumber(text, ms)) return "malformed time \"" + text + "\"";
            if (ms > MaxVirtualMs)
                return "time " + text + " ms is beyond " + std::to_string(MaxVirtualMs) +
                       " ms (24 hours)";
            return {};
        }));
    app.add_option("--video", o.video,
                   "write the demo as an MP4 video (H.264 and AAC, through ffmpeg), with the music")
        ->type_name("FILE");
    app.add_option("--size", size,
                   "the video's size, even numbers from 16x16 to 7680x4320 (default 1280x960, 4:3)")
        ->type_name("WxH")
        ->check(Check([](const std::string& text) {
            int w = 0, h = 0;
            return ParseVideoSize(text, w, h)
                       ? std::string()
                       : "malformed size \"" + text + "\" (expected even WxH, e.g. 1280x960)";
        }));
    app.add_option("--wav", o.wav, "write the music as a 48 kHz 16-bit stereo WAV")
        ->type_name("FILE");
    app.add_option("--textscreen", o.textScreen,
                   "write the final text screen as a 720x400 PNG, in the VGA font")
        ->type_name("FILE.png");
    app.add_option("--gallery", o.gallery, "write one picture of each part of the demo into DIR")
        ->type_name("DIR");
    app.add_flag("--quiet", o.quiet, "print no progress line");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.outcome = CommandLine::Help;
        line.text = OptionHelp(
            app, "tarnwick-capture [OPTION]...",
            "Runs the Tarnwick demo without a display, on a virtual clock, and writes what it "
            "showed.",
            {"Without --data, the data files are looked for in the current directory, then in "
             "the installed data folder, then in the build tree beside the program.",
             "Without --keys it plays a tour of the whole demo, about 90 virtual seconds. A KEY "
             "is a printable character, or space enter esc tab backspace up down left right "
             "home end pgup pgdn ins del f1 to f10, alt-a to alt-z, ctrl-c.",
             "It always writes presents.tsv, textscreen.bin and console.txt into the --out "
             "folder; every file appears whole when the run has succeeded."});
        return line;
    } catch (const CLI::CallForVersion& version) {
        line.outcome = CommandLine::Version;
        line.text = std::string(version.what()) + "\n";
        return line;
    } catch (const CLI::ParseError& e) {
        line.text = OneLine(e.what());
        return line;
    }

    // The values were checked above; here they are only converted.
    std::string error;
    if (app.count("--keys")) {
        o.keys = keys;
        o.schedule = *ParseCaptureKeys(keys, error);
    }
    if (app.count("--frames")) FrameList::Parse(frames, o.frames);
    if (app.count("--size")) ParseVideoSize(size, o.videoWidth, o.videoHeight);
    if (app.count("--until")) ParseNumber(until, o.untilMs);

    // A recording that would pass the WAV format's size is refused now, not
    // after gigabytes: the run lasts at least until --until or the last key.
    if (!o.wav.empty() || !o.video.empty()) {
        const int64_t end = o.untilMs >= 0        ? o.untilMs
                            : !o.schedule.empty() ? o.schedule.back().timeMs
                                                  : 0;
        if (end > LongestWavMs(o.wavLimitBytes)) {
            line.text = std::string(o.wav.empty() ? "--video" : "--wav") + ": a recording of " +
                        std::to_string(end) + " ms would pass the WAV format's 4 GiB (at most " +
                        std::to_string(LongestWavMs(o.wavLimitBytes)) + " ms)";
            return line;
        }
    }
    line.outcome = CommandLine::Run;
    return line;
}

std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args,
                                                    std::string& error) {
    CommandLine line = ReadCommandLine(args);
    if (line.outcome == CommandLine::Run) return std::move(line.options);
    error = line.outcome == CommandLine::Error ? line.text : "nothing to run";
    return std::nullopt;
}
