/*
 * Turns the capture tool's arguments into a CaptureOptions, or into help text, version text or a
 * one-line error. ReadCommandLine declares every option with CLI11, and the checks attached to
 * each option run the same parsers used later (ParseNumber, FrameList::Parse, ParseVideoSize,
 * VideoFormatOf, ParseCaptureKeys). Once parsing succeeds, it only converts the raw strings. It
 * then applies the defaults that depend on the video format, and refuses combinations that no
 * single option can check. ParseCaptureArguments wraps it for callers that only run.
 */
#include "capture_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <regex>

#include "build_commit.h"
#include "host_path.h"
#include "option_help.h"

namespace {

// Up to 12 decimal digits, nothing else.
bool ParseNumber(const std::string& text, int64_t& value) {
    // The 12-digit cap keeps the value at most 999999999999, so the int64_t never overflows.
    // Signs, spaces and an empty string are refused.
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
    // Each second of 48 kHz 16-bit stereo is 48000 * 4 = 192000 bytes, and the division truncates
    // to whole seconds. For MaxWavDataBytes, 4294967259 / 192000 = 22369, which gives 22369000 ms.
    return static_cast<int64_t>(limit / (48000 * 4) * 1000);
}

// One line, printable: a message may quote what was typed.
std::string OneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Control characters and DEL become '?', so a quoted argument cannot break the line or move
    // the terminal's cursor.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    // The parser's own words for an option given without its value.
    static const std::regex noValue("(--?[A-Za-z0-9-]+): [0-9]+ required (.*) missing");
    // For example, "--until: 1 required MS missing" becomes "--until needs a value: MS". Any other
    // message is kept as it is.
    if (std::smatch m; std::regex_match(text, m, noValue))
        return m[1].str() + " needs a value: " + m[2].str();
    return text;
}

// "" for a virtual time the run can reach, else why not.
std::string CheckTime(const std::string& text) {
    int64_t ms = 0;
    // A value that is not a number is reported before the range check, so "-5" reads as malformed
    // rather than too small.
    if (!ParseNumber(text, ms)) return "malformed time \"" + text + "\"";
    if (ms > MaxVirtualMs)
        return "time " + text + " ms is beyond " + std::to_string(MaxVirtualMs) + " ms (24 hours)";
    return {};
}

// A CLI11 check from a function that returns "" for a good value, else why not.
CLI::Validator Check(std::function<std::string(const std::string&)> why) {
    // CLI11 treats an empty returned string as success. The empty description keeps the check out
    // of the help text.
    return CLI::Validator([why](std::string& value) { return why(value); }, "");
}

} // namespace

FrameList FrameList::All() {
    FrameList list;
    list.all_ = true;
    return list;
}

// Items are kept as inclusive ranges, sorted and merged. For example, "100-460,0,5,6" becomes
// [0,0], [5,6], [100,460].
bool FrameList::Parse(const std::string& text, FrameList& list) {
    if (text == "all") {
        list = All();
        return true;
    }
    // A trailing comma is refused here because the loop below would never see an empty last item.
    // A leading comma or ",," reaches ParseNumber as "" and fails there.
    if (text.empty() || text.back() == ',') return false;
    std::vector<std::pair<int, int>> ranges;
    std::size_t start = 0;
    // The last item ends at text.size(), and start then becomes size + 1, which ends the loop.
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
        // first <= last has been checked, so bounding last is enough for both values to fit in an
        // int.
        if (last > INT_MAX) return false;
        ranges.emplace_back(static_cast<int>(first), static_cast<int>(last));
    }
    std::sort(ranges.begin(), ranges.end());
    FrameList merged;
    for (const auto& r : ranges) {
        auto& out = merged.ranges_;
        // Ranges that touch are merged as well as ones that overlap: [1,3] and [4,6] become [1,6].
        // The widening to int64_t keeps last + 1 from overflowing at INT_MAX.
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
    // This relies on ranges_ being disjoint and ascending, so their ends ascend as well. For
    // ranges [0,0], [5,6], [100,460] and index 50, the search stops at [100,460], and 100 > 50
    // gives false.
    return at != ranges_.end() && at->first <= index;
}

bool ParseVideoSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    int64_t w = 0, h = 0;
    // "4k" is taken as 2160p, which gives 2880x2160.
    const std::string named = text == "4k" ? "2160p" : text;
    // The "Hp" form is tried only when the text has no 'x'. For example, "1080p" gives a width of
    // 1080 * 4 / 3 = 1440.
    if (x == std::string::npos && !named.empty() && named.back() == 'p') {
        if (!ParseNumber(named.substr(0, named.size() - 1), h)) return false;
        // The 4:3 picture of that height; an odd width gives way to the even
        // one below, and the scaler centres the picture in it.
        w = h * 4 / 3 / 2 * 2;
    } else if (x == std::string::npos || !ParseNumber(text.substr(0, x), w) ||
               !ParseNumber(text.substr(x + 1), h)) {
        return false;
    }
    // An odd height is refused even in the "Hp" form, so "721p" fails. "718p" passes, with 957
    // rounded down to 956.
    if (w < 16 || h < 16 || w > 7680 || h > 4320 || w % 2 || h % 2) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

std::optional<VideoFormat> VideoFormatOf(const std::string& path) {
    // The last dot, slash or backslash has to be a dot, so a dot in a folder's name never counts
    // as the extension: "out.d/video" has none.
    const auto dot = path.find_last_of("./\\");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    std::string ext = path.substr(dot + 1);
    // The extension is compared in lower case, so "DEMO.MP4" is Mp4.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return VideoFormat::Mp4;
    if (ext == "mkv") return VideoFormat::Mkv;
    if (ext == "gif") return VideoFormat::Gif;
    if (ext == "webp") return VideoFormat::Webp;
    return std::nullopt;
}

std::optional<std::vector<ScheduledKey>> ParseCaptureKeys(const std::string& text,
                                                          std::string& error) {
    auto keys = ParseKeySchedule(text, error);
    // Only the last key's time is compared against MaxVirtualMs.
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
    // Every option whose value needs conversion is first read as raw text here. It is converted
    // only after all the checks have passed.
    std::string keys, frames, size, until, scaling, fps, from, to, hold;

    CLI::App app("", "tarnwick-capture");
    // An option given more than once keeps its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version",
                         std::string("tarnwick-capture ") + TARNWICK_VERSION + " (" +
                             TARNWICK_BUILT_FROM + ")",
                         "show the version and exit");
    // Checking with an error_code means a path the system cannot examine gives a message instead
    // of an exception.
    app.add_option("--data", o.dataDir,
                   "the folder that holds the five data files (default: searched, see below)")
        ->type_name("DIR")
        ->check(Check([](const std::string& dir) -> std::string {
            std::error_code ec;
            if (std::filesystem::is_directory(host::Utf8Path(dir), ec)) return {};
            if (std::filesystem::exists(host::Utf8Path(dir), ec))
                return "the data folder \"" + dir + "\" is a file, not a folder";
            return "data directory \"" + dir + "\" does not exist";
        }));
    // The pointer is kept so that --replay can exclude --keys. Giving both becomes a parse error.
    CLI::Option* keysOption = app.add_option("--keys", keys,
                                             "keys pressed at virtual times T in milliseconds, "
                                             "e.g. \"3000:a 6000:space 9000:f1\"")
                                  ->type_name("\"T:KEY ...\"")
                                  ->check(Check([](const std::string& text) {
                                      std::string error;
                                      return ParseCaptureKeys(text, error) ? std::string() : error;
                                  }));
    app.add_option("--replay", o.replay,
                   "play a run recorded with tarnwick --record and check every present against "
                   "its trail")
        ->type_name("FILE")
        ->excludes(keysOption);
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
        ->check(Check(CheckTime));
    app.add_option("--video", o.video,
                   "write the demo as a video, its format chosen by the name: .mp4 (H.264 and "
                   "AAC), .mkv (lossless FFV1 and FLAC), .gif or .webp (animated, looping, "
                   "silent); through ffmpeg")
        ->type_name("FILE")
        ->check(Check([](const std::string& name) -> std::string {
            if (VideoFormatOf(name)) return {};
            return "the video's name \"" + name + "\" must end in .mp4, .mkv, .gif or .webp";
        }));
    app.add_option("--size", size,
                   "the video's size: even numbers from 16x16 to 7680x4320, or 720p, 1080p, "
                   "1440p, 4k, the 4:3 picture of that height; the picture is 4:3, centred "
                   "(default 1080p, 1440x1080; 640x480 for .gif and .webp)")
        ->type_name("WxH")
        ->check(Check([](const std::string& text) {
            int w = 0, h = 0;
            return ParseVideoSize(text, w, h)
                       ? std::string()
                       : "malformed size \"" + text +
                             "\" (expected even WxH from 16x16 to 7680x4320, e.g. 1440x1080, "
                             "or 1080p)";
        }));
    app.add_option("--scaling", scaling,
                   "how the video is scaled, as the window does: sharp (every row and column its "
                   "exact share, edges blended) or pixel (nearest pixels) (default sharp)")
        ->type_name("MODE")
        ->check(Check([](const std::string& text) -> std::string {
            if (text == "sharp" || text == "pixel") return {};
            return "unknown scaling \"" + text + "\" (expected sharp or pixel)";
        }));
    app.add_flag("--scanlines", o.scanlines,
                 "show the video's rows as a monitor's scanlines, bright and dark halves");
    app.add_option("--fps", fps,
                   "the video's frames a second, 1 to 70; 70 is one frame per 70.086 Hz retrace, "
                   "exactly; each frame is what the display showed at its instant (default 70; "
                   "50, the most, for .gif)")
        ->type_name("N")
        ->check(Check([](const std::string& text) -> std::string {
            int64_t n = 0;
            if (ParseNumber(text, n) && n >= 1 && n <= RetraceFps) return {};
            return "malformed rate \"" + text + "\" (expected 1 to 70 frames a second)";
        }));
    app.add_option("--from", from,
                   "begin the video and the WAV at this virtual time in milliseconds; the run "
                   "still starts at 0, its keys counted from there")
        ->type_name("MS")
        ->check(Check(CheckTime));
    app.add_option("--to", to,
                   "end the video and the WAV, and the run, at this virtual time in milliseconds")
        ->type_name("MS")
        ->check(Check(CheckTime));
    app.add_option("--hold", hold,
                   "after the demo has ended, keep its closing screen in the video and silence "
                   "in the WAV this many milliseconds, as the window keeps it until a key; 0 "
                   "for none (default: as long as a replay's run held it, else 5000)")
        ->type_name("MS")
        ->check(Check(CheckTime));
    app.add_option("--wav", o.wav, "write the music as a 48 kHz 16-bit stereo WAV")
        ->type_name("FILE");
    app.add_option("--textscreen", o.textScreen,
                   "write the final text screen as a 720x400 PNG, in the VGA font")
        ->type_name("FILE.png");
    app.add_option("--gallery", o.gallery, "write one picture of each part of the demo into DIR")
        ->type_name("DIR");
    app.add_flag("--quiet", o.quiet,
                 "print no progress line (it shows only when standard error is a terminal)");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // The checks attached above run during this call. Any failing check ends up in the
        // ParseError handler.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.outcome = CommandLine::Help;
        line.text = OptionHelp(
            app, "tarnwick-capture [OPTION]...",
            "Runs the Tarnwick demo without a display, on a virtual clock, and writes what it "
            "showed.",
            {"Without --data, the data files are looked for in the current directory, then in "
             "the installed data folder, then in that folder found from the program's own "
             "place, then in data/ beside the program.",
             "Without --keys it plays a tour of the whole demo, about 90 virtual seconds. A KEY "
             "is a printable character, or space enter esc tab backspace up down left right "
             "home end pgup pgdn ins del f1 to f10, alt-a to alt-z, ctrl-c.",
             "It always writes presents.tsv, textscreen.bin and console.txt into the --out "
             "folder; every file appears whole when the run has succeeded.",
             "With --replay it ends saying \"replay exact: N presents match\", or names the "
             "first stretch of the run that differs with its time range (with a full trail, "
             "the first present) and exits with 10.",
             "A video is scaled here as the window scales the picture, text mode at 720x400 "
             "like graphics, and ffmpeg only encodes it. A .gif keeps each frame's exact "
             "colours when the frame has at most 256 (pixel scaling gives no others); a .webp "
             "is lossless. With --from, a video begins at its first frame at or after that "
             "time, and its sound with it."});
        return line;
    } catch (const CLI::CallForVersion& version) {
        line.outcome = CommandLine::Version;
        line.text = std::string(version.what()) + "\n";
        return line;
    } catch (const CLI::ParseError& e) {
        // outcome stays at its default, Error.
        line.text = OneLine(e.what());
        return line;
    }

    // The values were checked above; here they are only converted.
    std::string error;
    if (app.count("--keys")) {
        o.keys = keys;
        // The check has already accepted this text, so it parses again here without failing.
        o.schedule = *ParseCaptureKeys(keys, error);
    }
    if (app.count("--frames")) FrameList::Parse(frames, o.frames);
    // The return values are ignored because every check has passed. An option that was not given
    // keeps its default, and -1 means no limit.
    if (app.count("--until")) ParseNumber(until, o.untilMs);
    if (app.count("--from")) ParseNumber(from, o.fromMs);
    if (app.count("--to")) ParseNumber(to, o.toMs);
    if (app.count("--hold")) {
        ParseNumber(hold, o.holdMs);
        o.holdGiven = true;
    }
    if (app.count("--scaling")) o.scaling = scaling == "pixel" ? Scaling::Pixel : Scaling::Sharp;
    if (!o.video.empty()) o.videoFormat = *VideoFormatOf(o.video);
    const bool animation = o.videoFormat == VideoFormat::Gif || o.videoFormat == VideoFormat::Webp;
    // The 640x480 default for animations is set before --size is read, so an explicit size still
    // wins.
    if (animation) {
        o.videoWidth = 640;
        o.videoHeight = 480;
    }
    if (app.count("--size")) ParseVideoSize(size, o.videoWidth, o.videoHeight);
    // The GIF rate of 50 is likewise set before --fps, which overrides it. That is why the check
    // below is needed: "--fps 70" with a .gif is refused.
    if (o.videoFormat == VideoFormat::Gif) o.fps = MaxGifFps;
    if (app.count("--fps")) {
        int64_t n = 0;
        ParseNumber(fps, n);
        o.fps = static_cast<int>(n);
    }
    if (o.videoFormat == VideoFormat::Gif && o.fps > MaxGifFps) {
        line.text = "--fps " + fps +
                    ": a GIF's frame delays are whole hundredths of a second, "
                    "so it has at most 50 frames a second";
        return line;
    }
    // --from and --to only cut the outputs, so they are meaningless without one of them.
    if ((app.count("--from") || app.count("--to")) && o.video.empty() && o.wav.empty()) {
        line.text = "--from and --to cut the video or the WAV: give --video or --wav";
        return line;
    }
    // toMs of -1 means --to was not given. Equal values are refused too: --from 5000 --to 5000
    // would leave nothing.
    if (o.toMs >= 0 && o.fromMs >= o.toMs) {
        line.text = "--from " + from + " is not before --to " + to;
        return line;
    }
    // This is checked only when --from was given, because fromMs defaults to 0.
    if (o.untilMs >= 0 && app.count("--from") && o.fromMs >= o.untilMs) {
        line.text = "--from " + from + " is not before --until " + until;
        return line;
    }

    // A recording that would pass the WAV format's size is refused now, not
    // after gigabytes: the run lasts at least until --until or the last key.
    if (!o.wav.empty() || !o.video.empty()) {
        // With --to, only the cut part is recorded: --from 10000 --to 60000 gives 50000 ms.
        // Without --to, --until or the last key's time bounds the run. With the default tour and
        // neither option, end is 0 and nothing is refused here.
        const int64_t end = o.toMs >= 0           ? o.toMs - o.fromMs
                            : o.untilMs >= 0      ? o.untilMs
                            : !o.schedule.empty() ? o.schedule.back().timeMs
                                                  : 0;
        if (end > LongestWavMs(o.wavLimitBytes)) {
            // The message names --wav whenever a WAV is asked for, even if a video is asked for as
            // well.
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
    // Help and version also produce no options here; they report "nothing to run".
    error = line.outcome == CommandLine::Error ? line.text : "nothing to run";
    return std::nullopt;
}
