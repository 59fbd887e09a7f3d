#include "capture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>

#include "capture_signals.h"
#include "capture_sinks.h"
#include "driver_gate.h"
#include "host_file.h"
#include "host_folder.h"
#include "host_path.h"
#include "pull_output.h"
#include "replay.h"
#include "sequencer.h"
#include "sound_driver.h"
#include "staged_outputs.h"
#include "video.h"

namespace fs = std::filesystem;

namespace {

// The files the demo reads from its data directory.
const char* const DataFiles[] = {"tarnwick.001", "tarnwick.002", "tarnwick.004", "tarnwick.005",
                                 "tarnwick.006"};

// The longest stretch of virtual time the sinks are given in one step, so
// that a signal stops even a run that jumps hours ahead.
constexpr int64_t LongestStepNs = 1'000'000'000;

// Changes the working directory for the life of the object and comes back,
// even when the old folder was deleted meanwhile.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& dir) {
        if (const int error = folder_.Enter(dir))
            throw CaptureFailure("cannot enter the data directory " + dir + ": " +
                                 std::strerror(error));
    }

  private:
    host::WorkingFolder folder_;
};

ScheduledKey KeyAt(int64_t timeMs, uint8_t value) {
    ScheduledKey key;
    key.timeMs = timeMs;
    key.values = {value};
    return key;
}

fs::path Absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(host::Utf8Path(path), ec);
    if (ec)
        throw CaptureFailure(
            "cannot tell where " + path + " is: " + ec.message() +
            (host::Utf8Path(path).is_relative() ? " (was the current directory removed?)" : ""));
    return p.lexically_normal();
}

Replay ReadReplay(const std::string& path) {
    std::string error;
    std::optional<Replay> replay = LoadReplay(path, error);
    if (!replay) throw CaptureFailure(error);
    return std::move(*replay);
}

// Whether path is folder or lies below it, links followed as far as the
// path exists. A file output's own name is not followed: it is replaced,
// never written through.
bool Within(const fs::path& path, const fs::path& folder, bool isFolder) {
    std::error_code ec;
    fs::path inner = isFolder ? fs::weakly_canonical(path, ec)
                              : fs::weakly_canonical(path.parent_path(), ec) / path.filename();
    if (ec) inner = path;
    fs::path outer = fs::weakly_canonical(folder, ec);
    if (ec) outer = folder;
    const auto [end, at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    // A trailing separator leaves an empty last element.
    return end == outer.end() || (std::next(end) == outer.end() && end->empty());
}

// The output folders a capture made: a capture that fails or is stopped
// takes them away again, as far as they are empty (the files it was writing
// are gone by then), unless Keep was called.
class MadeFolders {
  public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        std::error_code ec;
        for (auto made = made_.rbegin(); made != made_.rend(); ++made) fs::remove(*made, ec);
    }

    fs::path Make(const std::string& path) {
        const fs::path folder = Absolute(path);
        // The folders that are not there yet, outermost first.
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            missing.insert(missing.begin(), p);
            if (p == p.parent_path()) break;
        }
        fs::create_directories(folder, ec);
        if (ec)
            throw CaptureFailure("cannot create " + host::Utf8Name(folder) + ": " + ec.message());
        made_.insert(made_.end(), missing.begin(), missing.end());
        return folder;
    }
    void Keep() { made_.clear(); }

  private:
    std::vector<fs::path> made_;
};

int Capture(const CaptureOptions& o) {
    // Everything that can be refused is checked before anything is written.
    std::vector<fs::path> inputs;
    std::optional<ReplayPlayer> player;
    if (!o.replay.empty()) {
        player.emplace(ReadReplay(o.replay));
        inputs.push_back(Absolute(o.replay));
    }
    // The program has found the folder; a caller that gives none means here.
    const std::string dataName = o.dataDir.empty() ? "." : o.dataDir;
    const fs::path dataDir = Absolute(dataName);
    for (const char* name : DataFiles) inputs.push_back(dataDir / name);
    // Nothing is written into the data folder (it may be the installed
    // package's): checked before the output folders are made.
    for (const auto& [output, isFolder] : {std::pair{o.outDir, true},
                                           {o.gallery, true},
                                           {o.video, false},
                                           {o.wav, false},
                                           {o.textScreen, false}})
        if (!output.empty() && Within(Absolute(output), dataDir, isFolder))
            throw CaptureFailure("refusing to write " + output + ": it is inside the data folder " +
                                 host::Utf8Name(dataDir));
    MadeFolders made;
    const fs::path out = made.Make(o.outDir);
    const fs::path gallery = o.gallery.empty() ? fs::path{} : made.Make(o.gallery);
    const fs::path video = o.video.empty() ? fs::path{} : Absolute(o.video);
    const fs::path wav = o.wav.empty() ? fs::path{} : Absolute(o.wav);
    const fs::path textScreen = o.textScreen.empty() ? fs::path{} : Absolute(o.textScreen);
    std::vector<fs::path> outputs = {out / "presents.tsv", out / "textscreen.bin",
                                     out / "console.txt"};
    for (const fs::path& p : {video, wav, textScreen})
        if (!p.empty()) outputs.push_back(p);
    if (!gallery.empty()) outputs.push_back(gallery / "textscreen.png");
    CheckOutputs(outputs, inputs);

    // Declared before the sinks, so that ffmpeg has ended before its files go.
    StagedOutputs staged;
    const fs::path outTemp = staged.Folder(out);
    // A missing ffmpeg, or one without an encoder the video needs, is found
    // out at the start, not after the run (the folders made so far are taken
    // away). The check (a start of ffmpeg: a fifth of a second of loading)
    // runs beside the music's run and the video's first frames; each step of
    // a run looks for its answer, and every ending waits for it before any
    // failure or success is told.
    std::future<EncoderCheck> encoders;
    if (!video.empty())
        encoders =
            std::async(std::launch::async, CheckEncoders, o.videoFormat, HasSound(o.videoFormat),
                       host::Utf8Name(staged.File(out / "ffmpeg-encoders.txt", true)));
    const auto heedEncoders = [&](bool wait) {
        if (!encoders.valid() ||
            (!wait && encoders.wait_for(std::chrono::seconds(0)) != std::future_status::ready))
            return;
        const EncoderCheck ffmpeg = encoders.get();
        if (!ffmpeg.found)
            throw CaptureFailure("--video needs ffmpeg, which was not found "
#ifdef _WIN32
                                 "(put ffmpeg.exe beside tarnwick-capture.exe or in a folder on "
                                 "PATH; ffmpeg's own download page, "
                                 "https://ffmpeg.org/download.html, links to builds for Windows)");
#else
                                 "(the Debian package ffmpeg has it)");
#endif
        if (!ffmpeg.missing.empty())
            throw CaptureFailure("cannot write " + host::Utf8Name(video) + ": " + ffmpeg.missing);
    };
    // The video's first frame is on its rate's grid, at or after --from; the
    // sound begins with it.
    VideoSettings look{o.videoFormat, o.videoWidth, o.videoHeight,       o.scaling,
                       o.scanlines,   o.fps,        o.fromMs * 1'000'000};
    const int64_t startNs = video.empty()
                                ? look.fromNs
                                : FrameInstantNs(o.fps, FirstFrameAtOrAfter(o.fps, look.fromNs));
    // The music, rendered in step with the virtual clock: into the WAV asked
    // for, or into a scratch file that the video takes as its sound. A
    // video with sound gives ffmpeg the music whole beside its frames, so
    // the music is written first, by a run of its own (a small share of the
    // cost: the demo is the same run each time, and it runs far faster than
    // a video encodes); the video's run renders it again, written nowhere,
    // so that the sound driver sees what it saw.
    const bool sound = !video.empty() && HasSound(o.videoFormat);
    const bool musicRecorded = !wav.empty() || sound;
    const fs::path musicFile = !wav.empty() ? staged.File(wav)
                               : sound      ? staged.File(fs::path(video) += ".part.wav", true)
                                            : fs::path{};
    const auto music = [&](bool keep) {
        return wav.empty() ? Wav(musicFile, {}, o.wavLimitBytes, startNs, video, keep)
                           : Wav(musicFile, wav, o.wavLimitBytes, startNs, {}, keep);
    };
    // The run stops at --until or --to, whichever comes first.
    const int64_t until = o.toMs < 0      ? o.untilMs
                          : o.untilMs < 0 ? o.toMs
                                          : std::min(o.untilMs, o.toMs);
    // A replay's run held its closing screen until a key: as long, unless
    // --hold says otherwise.
    const int64_t holdMs =
        !o.holdGiven && player && player->Played().heldMs >= 0 ? player->Played().heldMs : o.holdMs;
    const bool holds = !video.empty() || musicRecorded;

    // One run of the demo into these sinks, and the hold after it: every
    // step goes to every sink; a sink's failure or a signal ends the demo.
    struct Walked {
        HeadlessResult result;
        int64_t endNs = 0, heldNs = 0;
    };
    const auto walk = [&](std::vector<std::unique_ptr<CaptureSink>>& sinks,
                          ReplayPlayer* played) -> Walked {
        // A question answered by keys needs an output to ask about; without a
        // recording of the music, one that nobody listens to.
        std::optional<PullOutput> unheard;
        if (played && played->PersonAtKeyboard() && !musicRecorded) {
            unheard.emplace(std::vector<std::string>{"No recording"});
            SoundDriver::Instance().SetOutput(&*unheard);
        }
        std::string failure;
        const auto step = [&](const auto& each) {
            try {
                heedEncoders(false);
                for (auto& sink : sinks) each(*sink);
            } catch (const CaptureFailure& f) {
                failure = f.what();
                throw ProgramEnded{2, {}};
            }
            if (PendingSignal()) throw ProgramEnded{2, {}};
        };
        HeadlessOptions run;
        run.keys = o.schedule;
        run.untilMs = until;
        if (played) {
            run.soundChoice = played->SoundChoice();
            run.personAtKeyboard = played->PersonAtKeyboard();
        }
        run.keepPresents = false;
        run.onPresent = [&](const PresentRecord& r) {
            step([&](CaptureSink& s) { s.Presented(r); });
        };
        run.onModeChange = [&](VideoMode mode) {
            step([&](CaptureSink& s) { s.ModeChanged(mode); });
        };
        Walked w;
        run.onAdvance = [&](int64_t fromNs, int64_t toNs) {
            w.endNs = toNs;
            for (int64_t a = fromNs; a < toNs;) {
                const int64_t b = std::min(toNs, a + LongestStepNs);
                step([&](CaptureSink& s) { s.Advanced(a, b); });
                a = b;
            }
        };
        if (!PendingSignal()) {
            WorkingDirectory in(dataName);
            ReplayPlayerInstalled playing(played);
            w.result = RunHeadless([] { RunDemo(); }, std::move(run));
        }
        if (unheard) SoundDriver::Instance().SetOutput(nullptr);
        if (!failure.empty()) throw CaptureFailure(failure);
        // The window keeps the closing screen of a run that ended well until a
        // key; the video and the music go on for the hold (to --to at most).
        if (holds && !PendingSignal() && w.result.exitCode == 0 && !w.result.stopped &&
            !w.result.starved && w.result.finalMode == VideoMode::Text && holdMs > 0) {
            int64_t holdEnd = w.endNs + holdMs * 1'000'000;
            if (o.toMs >= 0) holdEnd = std::min(holdEnd, o.toMs * 1'000'000);
            w.heldNs = std::max<int64_t>(holdEnd - w.endNs, 0);
            for (auto& sink : sinks) sink->Holding(w.result);
            for (int64_t a = w.endNs; a < holdEnd && !PendingSignal();) {
                const int64_t b = std::min(holdEnd, a + LongestStepNs);
                for (auto& sink : sinks) sink->Advanced(a, b);
                a = b;
            }
        }
        if (!PendingSignal()) {
            for (auto& sink : sinks) sink->Finish(w.result);
            sinks.clear(); // every file closed, ffmpeg gone
        }
        return w;
    };

    Walked w;
    try {
        if (sound) {
            std::vector<std::unique_ptr<CaptureSink>> first;
            first.push_back(music(true));
            if (!o.keys && !player) first.push_back(Tour());
            // The replay played afresh: the video's run is the one checked.
            std::optional<ReplayPlayer> again;
            if (player) again.emplace(player->Played());
            walk(first, again ? &*again : nullptr);
            ResetMachineState();
            // Said once, after the video's run.
            TakeSoundDriverNotice();
        }

        std::vector<std::unique_ptr<CaptureSink>> sinks;
        sinks.push_back(PresentsFile(outTemp / "presents.tsv", out / "presents.tsv"));
        int64_t pictures = 0;
        if (!o.frames.Empty()) sinks.push_back(Frames(o.frames, outTemp, out, &pictures));
        if (!gallery.empty()) sinks.push_back(Gallery(staged.Folder(gallery), gallery));
        sinks.push_back(TextScreenFiles(
            outTemp, out, textScreen.empty() ? fs::path{} : staged.File(textScreen), textScreen));
        if (musicRecorded) sinks.push_back(music(!sound));
        std::unique_ptr<VideoSink> film;
        if (!video.empty())
            film =
                Video(staged.File(video), video, look, sound ? musicFile : fs::path{},
                      // Beside the run's other files: the video's own disk may be full.
                      staged.File(out / (host::Utf8Name(video.filename()) + ".ffmpeg.log"), true));
        const VideoSink* filmView = film.get();
        if (film) sinks.push_back(std::move(film));
        // The progress line's end, where it is known: the stop, a replay's last
        // present, or the tour's length.
        int64_t end = until;
        const int64_t held = holds ? holdMs : 0;
        if (end < 0 && player && player->Presents() > 0)
            end = player->Played().LastPresentMs() + held;
        else if (end < 0 && !o.keys && !player)
            end = TourMs + held;
        if (!o.quiet)
            sinks.push_back(Progress(filmView, o.frames.Empty() ? nullptr : &pictures, end));
        if (!o.keys && !player) sinks.push_back(Tour());
        w = walk(sinks, player ? &*player : nullptr);
    } catch (const CaptureFailure&) {
        // ffmpeg's trouble is told as the check found it, where it did.
        if (!PendingSignal()) heedEncoders(true);
        throw;
    }
    if (!PendingSignal()) heedEncoders(true);
    const HeadlessResult& result = w.result;
    const int64_t endNs = w.endNs, heldNs = w.heldNs;
    if (const int sig = PendingSignal()) {
        if (!o.quiet && host::StandardErrorIsTerminal())
            std::cerr << "\n"; // after the progress line
        return 128 + sig;      // the files go with the sinks and staged
    }
    {
        BlockedSignals whole;
        staged.Commit();
        made.Keep();
    }
    // A music file the driver could not play: the demo ran silent.
    if (const std::string notice = TakeSoundDriverNotice(); !notice.empty())
        std::cerr << "tarnwick-capture: " << notice << "\n";
    std::cerr << result.message;
    // A clip asked to go on past the run's end ends with the run (and its hold).
    if (o.toMs >= 0 && !result.stopped && holds && endNs + heldNs < o.toMs * 1'000'000)
        std::cerr << "tarnwick-capture: the run ended at " << result.endMs << " ms"
                  << (heldNs ? " and its closing screen was held " +
                                   std::to_string(heldNs / 1'000'000) + " ms"
                             : std::string())
                  << ", before --to " << o.toMs << ": the recording ends there\n";
    if (player) {
        // Stopped by --until, the run is compared as far as it went.
        const std::optional<ReplayDifference> d = player->Difference();
        const bool differs = d && (!result.stopped || d->index < player->Compared());
        if (result.stopped && !differs)
            std::cout << "replay stopped at " << until << " ms: " << player->Compared() << " of "
                      << player->Presents() << " presents match\n";
        else
            std::cout << player->Verdict() << "\n";
        std::cout.flush();
        if (differs) return ReplayDiffersExitCode;
    }
    return result.exitCode;
}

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
    CaptureSignals signals;
    int code = 2;
    try {
        code = Capture(options);
    } catch (const CaptureFailure& f) {
        // A failure that a signal caused (ffmpeg stopped with us) is told as the signal.
        if (!PendingSignal()) std::cerr << "tarnwick-capture: " << f.what() << "\n";
    } catch (const fs::filesystem_error& e) {
        std::cerr << "tarnwick-capture: " << e.what() << "\n";
    }
    // Every temporary file is gone by now.
    if (const int sig = PendingSignal()) {
        std::cerr << "tarnwick-capture: stopped by " << SignalName(sig)
                  << "; the files it was writing were removed\n";
        return 128 + sig;
    }
    return code;
}
