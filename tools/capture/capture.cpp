#include "capture.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "png_writer.h"
#include "sequencer.h"
#include "sound_driver.h"
#include "textscreen_png.h"
#include "video.h"
#include "wav_recorder.h"

namespace fs = std::filesystem;

namespace {

bool ParseNumber(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stoll(text);
    return true;
}

// Changes the working directory for the life of the object.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const fs::path& dir) : old_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    fs::path old_;
};

} // namespace

bool ParseFrameList(const std::string& text, std::set<int>& frames) {
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto dash = item.find('-');
        int64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseNumber(item, first)) return false;
            last = first;
        } else if (!ParseNumber(item.substr(0, dash), first) ||
                   !ParseNumber(item.substr(dash + 1), last) || last < first ||
                   last - first > 10'000'000) {
            return false;
        }
        if (last > INT32_MAX) return false;
        for (int64_t i = first; i <= last; ++i) frames.insert(static_cast<int>(i));
    }
    return !text.empty() && text.back() != ',';
}

std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args,
                                                    std::string& error) {
    CaptureOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--data") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.dataDir = *v;
        } else if (arg == "--out") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.outDir = *v;
        } else if (arg == "--keys") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.keys = *v;
        } else if (arg == "--video") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.video = *v;
        } else if (arg == "--wav") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.wav = *v;
        } else if (arg == "--textscreen") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.textScreen = *v;
        } else if (arg == "--size") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            const auto x = v->find('x');
            int64_t w = 0, h = 0;
            if (x == std::string::npos || !ParseNumber(v->substr(0, x), w) ||
                !ParseNumber(v->substr(x + 1), h) || w < 16 || h < 16 || w > 7680 || h > 4320 ||
                w % 2 || h % 2) {
                error = "malformed size \"" + *v + "\" (expected even WxH, e.g. 1280x960)";
                return std::nullopt;
            }
            options.videoWidth = static_cast<int>(w);
            options.videoHeight = static_cast<int>(h);
        } else if (arg == "--gallery") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.gallery = *v;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--frames") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            if (*v == "all") {
                options.allFrames = true;
            } else if (!ParseFrameList(*v, options.frames)) {
                error = "malformed frame list \"" + *v + "\" (expected e.g. 0,5,100-460 or all)";
                return std::nullopt;
            }
        } else if (arg == "--until") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            if (!ParseNumber(*v, options.untilMs)) {
                error = "malformed time \"" + *v + "\" for --until";
                return std::nullopt;
            }
        } else {
            error = "unknown option \"" + arg + "\"";
            return std::nullopt;
        }
    }
    std::string keyError;
    if (options.keys && !ParseKeySchedule(*options.keys, keyError)) {
        error = "--keys: " + keyError;
        return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_directory(options.dataDir, ec)) {
        error = "data directory \"" + options.dataDir + "\" does not exist";
        return std::nullopt;
    }
    return options;
}

namespace {

ScheduledKey KeyAt(int64_t timeMs, uint8_t value) {
    ScheduledKey key;
    key.timeMs = timeMs;
    key.values = {value};
    return key;
}

// What the demo is doing, told from the present points: waits in text mode,
// picture waits, fades and cycles, and the shows as runs of copies.
class StageTracker {
  public:
    void Presented(const PresentRecord& r) {
        const int show = shows_.Presented(r);
        if (r.blocking) ++pictureWaits_;
        if (CurrentVideoMode() == VideoMode::Text)
            stage_ = "text";
        else if (show)
            stage_ = show <= 4 ? "wireframe show " + std::to_string(show)
                               : "formation show " + std::to_string(show - 4);
        else if (r.kind == PresentKind::Fade)
            stage_ = "fade";
        else if (r.kind == PresentKind::Cycle)
            stage_ = "colour cycle";
        else
            stage_ = r.blocking ? "picture" : "pause";
        show_ = show;
    }
    const std::string& Stage() const { return stage_; }

    // The name of the gallery picture this present point makes, if any: each
    // picture when its wait begins, each show at an angle where it looks good.
    std::string GalleryName() const {
        static const char* const pictures[3] = {"title", "mood", "closing"};
        if (stage_ == "picture" && pictureWaits_ >= 1 && pictureWaits_ <= 3)
            return pictures[pictureWaits_ - 1];
        if (show_ >= 1 && show_ <= 4 && shows_.FrameInShow() == 40)
            return "wireframe-" + std::to_string(show_);
        if (show_ > 4 && show_ <= 7 && shows_.FrameInShow() == 20)
            return "formation-" + std::to_string(show_ - 4);
        return {};
    }

  private:
    ShowTracker shows_;
    int show_ = 0;
    int pictureWaits_ = 0;
    std::string stage_ = "text";
};

} // namespace

void DefaultTour::Presented(const PresentRecord& r) {
    const int64_t now = r.timeMs;
    if (r.kind == PresentKind::Wait && r.blocking) {
        // A picture wait: the first title has already shown for a second.
        ++waits_;
        ScheduleKey(KeyAt(now + (waits_ == 1 ? 6000 : 7000), ' '));
    }
    const int show = shows_.Presented(r);
    if (show == 0 || shows_.FrameInShow() != 1) return;
    if (show <= 4) {
        // A wireframe turn is 360 frames, 5.1 s: show about one and three quarters, and zoom
        // in and out on the way, coming back to where it started.
        const char* zooms[4] = {"++--", "--++", "+++---", "-+-+"};
        int64_t at = now + 1200;
        for (const char* z = zooms[show - 1]; *z; ++z, at += 500)
            ScheduleKey(KeyAt(at, static_cast<uint8_t>(*z)));
        ScheduleKey(KeyAt(now + 9000, ' '));
    } else {
        // A formation turn is 180 frames, 2.6 s: show three and a half.
        ScheduleKey(KeyAt(now + 9000, ' '));
    }
}

int RunCapture(const CaptureOptions& options) {
    // The music comes from the driver built into the program.
    RegisterBuiltInSoundDriver();
    HeadlessOptions run;
    if (options.keys) {
        std::string keyError;
        run.keys = *ParseKeySchedule(*options.keys, keyError);
    }
    run.untilMs = options.untilMs;

    // Everything that can be refused is checked before anything is written.
    std::optional<ConsoleFont> font;
    if (!options.video.empty() || !options.textScreen.empty() || !options.gallery.empty()) {
        std::string error;
        font = LoadConsoleFont(DefaultConsoleFontPath(), error);
        if (!font) {
            std::cerr << "tarnwick-capture: " << error
                      << " (the Debian package console-data has it)\n";
            return 2;
        }
    }
    if (!options.video.empty() && !FfmpegAvailable()) {
        std::cerr << "tarnwick-capture: --video needs ffmpeg, which was not found "
                     "(the Debian package ffmpeg has it)\n";
        return 2;
    }

    const fs::path out = fs::absolute(options.outDir);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::cerr << "tarnwick-capture: cannot create " << out << ": " << ec.message() << "\n";
        return 2;
    }
    const fs::path videoPath = options.video.empty() ? fs::path{} : fs::absolute(options.video);
    const fs::path silentVideo =
        videoPath.empty() ? fs::path{} : fs::path(videoPath.string() + ".part.mp4");
    const fs::path textScreenPath =
        options.textScreen.empty() ? fs::path{} : fs::absolute(options.textScreen);
    const fs::path gallery = options.gallery.empty() ? fs::path{} : fs::absolute(options.gallery);
    if (!gallery.empty()) fs::create_directories(gallery, ec);

    std::ofstream presents(out / "presents.tsv");
    presents << "index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32\n";
    bool writeFailed = false;

    // The music, rendered in step with the virtual clock: into the WAV asked
    // for, or into a scratch file that the video takes as its sound track.
    const fs::path wavPath = !options.wav.empty() ? fs::absolute(options.wav)
                             : !videoPath.empty() ? fs::path(videoPath.string() + ".part.wav")
                                                  : fs::path{};
    std::unique_ptr<WavRecorder> recorder;
    if (!wavPath.empty()) {
        recorder = std::make_unique<WavRecorder>(wavPath.string());
        if (!recorder->ok()) {
            std::cerr << "tarnwick-capture: cannot write " << recorder->error() << "\n";
            return 2;
        }
    }

    std::unique_ptr<VideoEncoder> video;
    if (!videoPath.empty()) {
        video = std::make_unique<VideoEncoder>(silentVideo.string(), options.videoWidth,
                                               options.videoHeight);
        if (!video->Started()) {
            std::cerr << "tarnwick-capture: could not start ffmpeg\n";
            return 2;
        }
    }

    DefaultTour tour;
    StageTracker stage;
    // On a terminal one line that keeps changing; elsewhere a line now and then.
    const bool terminal = isatty(2);
    auto lastProgress = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    const auto progress = [&](int64_t timeMs, bool force) {
        if (options.quiet) return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastProgress < (terminal ? std::chrono::milliseconds(250)
                                                     : std::chrono::milliseconds(5000)))
            return;
        lastProgress = now;
        char line[160];
        std::snprintf(
            line, sizeof line, "%starnwick-capture: %7.1f s  %-18s %8lld frames%s",
            terminal ? "\r" : "", static_cast<double>(timeMs) / 1000.0, stage.Stage().c_str(),
            static_cast<long long>(video ? video->FramesWritten() : 0), terminal ? "" : "\n");
        std::cerr << line << std::flush;
    };

    run.onPresent = [&](const PresentRecord& r) {
        char line[96];
        std::snprintf(line, sizeof line, "%d\t%lld\t%s\t%08x\t%08x\n", r.index,
                      static_cast<long long>(r.timeMs), PresentKindName(r.kind), r.screenCrc,
                      r.paletteCrc);
        presents << line;
        if (options.allFrames || options.frames.count(r.index)) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", r.index);
            if (!WriteScreenPng(out / name)) writeFailed = true;
        }
        if (video) video->ShownGraphics(Screen, DacRegisters);
        stage.Presented(r);
        if (!gallery.empty()) {
            if (const std::string name = stage.GalleryName(); !name.empty())
                if (!WriteScreenPng(gallery / (name + ".png"))) writeFailed = true;
        }
        if (!options.keys) tour.Presented(r);
        progress(r.timeMs, false);
    };
    run.onModeChange = [&](VideoMode mode) {
        if (!video) return;
        if (mode == VideoMode::Text)
            video->ShownText(TextScreen, *font);
        else
            video->ShownGraphics(Screen, DacRegisters);
    };
    run.onAdvance = [&](int64_t fromNs, int64_t toNs) {
        // Text written to the console shows at once; graphics at present points.
        if (video && CurrentVideoMode() == VideoMode::Text) video->ShownText(TextScreen, *font);
        if (video) video->Advance(fromNs, toNs);
        if (recorder) recorder->Advance(fromNs, toNs);
    };

    HeadlessResult result;
    {
        WorkingDirectory in(options.dataDir);
        result = RunHeadless([] { RunDemo(); }, std::move(run));
    }
    progress(result.endMs, true);
    if (!options.quiet && terminal) std::cerr << "\n";

    std::ofstream(out / "textscreen.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(result.textScreen), TextScreenBytes);
    std::ofstream(out / "console.txt", std::ios::binary) << result.console;
    presents.close();
    if (!textScreenPath.empty() && !WriteTextScreenPng(textScreenPath, result.textScreen, *font))
        writeFailed = true;
    if (!gallery.empty() &&
        !WriteTextScreenPng(gallery / "textscreen.png", result.textScreen, *font))
        writeFailed = true;
    if (recorder) {
        std::string error;
        if (!recorder->Finish(error)) {
            std::cerr << "tarnwick-capture: " << error << "\n";
            writeFailed = true;
        }
        recorder.reset();
    }
    if (video) {
        const bool encoded = video->Finish();
        fs::remove(videoPath, ec);
        if (!encoded || !MuxAudio(silentVideo, wavPath, videoPath)) writeFailed = true;
        fs::remove(silentVideo, ec);
        if (options.wav.empty()) fs::remove(wavPath, ec);
    }
    if (writeFailed || !presents) {
        std::cerr << "tarnwick-capture: could not write all files in " << out << "\n";
        return 2;
    }
    std::cerr << result.message;
    return result.exitCode;
}
