/*
 * Writes each output of a capture through a sink that the run feeds with present points, clock
 * advances, mode changes, the hold and the finish. Each sink writes to a temporary path but names
 * the final path in its CaptureFailure messages, so an error names the file the user asked for.
 * StageTracker turns present points into a stage name, and the gallery and the progress line each
 * keep their own tracker. The WAV and video sinks wrap WavRecorder and VideoEncoder and turn their
 * errors into CaptureFailure. ProgressText builds the terminal line that ProgressLine redraws at
 * most every 250 ms.
 */
#include "capture_sinks.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "capture.h"
#include "capture_signals.h"
#include "host_file.h"
#include "host_path.h"
#include "png_writer.h"
#include "staged_outputs.h"
#include "video.h"
#include "wav_recorder.h"

namespace fs = std::filesystem;

namespace {

// A file written through stdio with every write and the close checked.
class CheckedFile {
  public:
    // The file is opened at the temporary path, but a failure is reported against final_, the name
    // the user gave.
    CheckedFile(const fs::path& temp, fs::path final) : final_(std::move(final)) {
        file_ = host::OpenForWriting(host::Utf8Name(temp));
        if (!file_) ThrowWriteFailure(final_, errno);
    }
    ~CheckedFile() {
        // Only a file left unclosed reaches this, for instance when a write threw before Close;
        // the result of this close is not checked.
        if (file_) std::fclose(file_);
    }
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    void Write(const void* data, std::size_t size) {
        // A zero-size write is skipped; otherwise fwrite must take every byte, and a short write
        // is reported with errno.
        if (size && std::fwrite(data, 1, size, file_) != size) ThrowWriteFailure(final_, errno);
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Close() {
        // file_ is cleared before fclose, so the destructor does not close the file a second time
        // even when this fclose fails and throws.
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) ThrowWriteFailure(final_, errno);
    }

  private:
    fs::path final_;
    std::FILE* file_ = nullptr;
};

// What the demo is doing, told from the present points: waits in text mode,
// picture waits, fades and cycles, and the shows as runs of copies.
class StageTracker {
  public:
    void Presented(const PresentRecord& r) {
        // The show number is 0 outside a show. From the branches below, 1 to 4 are wireframe shows
        // and higher numbers are formation shows, so show 6 reads "formation show 2".
        const int show = shows_.Presented(r);
        // Every blocking present point is counted, in any mode. GalleryName uses this count only
        // when the stage is "picture".
        if (r.blocking) ++pictureWaits_;
        // Text mode outranks everything else, even a show in progress.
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
        // Only the first three picture waits have names; a fourth blocking picture gives no
        // gallery picture.
        if (stage_ == "picture" && pictureWaits_ >= 1 && pictureWaits_ <= 3)
            return pictures[pictureWaits_ - 1];
        // A wireframe show gives its picture at frame 40 and a formation show at frame 20; shows
        // past 7 give none.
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

void WriteScreen(const fs::path& temp, const fs::path& final) {
    // errno is read right after the writer fails, so the message carries the system's reason when
    // one was set.
    if (!WriteScreenPng(host::Utf8Name(temp))) ThrowWriteFailure(final, errno);
}

class PresentsSink final : public CaptureSink {
  public:
    PresentsSink(const fs::path& temp, const fs::path& final) : file_(temp, final) {
        // The header is written at construction, so a run with no present points still leaves a
        // table with its column names.
        file_.Write("index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32\n");
    }
    void Presented(const PresentRecord& r) override {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%d\t%lld\t%s\t%08x\t%08x\n", r.index,
                                    static_cast<long long>(r.timeMs), PresentKindName(r.kind),
                                    r.screenCrc, r.paletteCrc);
        // Only the n formatted bytes are written. A record reads like the test's first one: index
        // 0, 0 ms, wait, then two 8-digit hex CRCs, tab-separated.
        file_.Write(line, static_cast<std::size_t>(n));
    }
    // Closing in Finish rather than in the destructor lets a failed close throw CaptureFailure.
    void Finish(const HeadlessResult&) override { file_.Close(); }

  private:
    CheckedFile file_;
};

class FramesSink final : public CaptureSink {
  public:
    FramesSink(const FrameList& frames, fs::path folder, fs::path finalFolder, int64_t* written)
        : frames_(frames), folder_(std::move(folder)), final_(std::move(finalFolder)),
          written_(written) {}
    void Presented(const PresentRecord& r) override {
        // Present points outside the list are skipped before any PNG is made, so the list "0,2-3"
        // gives three files.
        if (!frames_.Contains(r.index)) return;
        char name[32];
        // The index is zero-padded to six digits, so index 2 becomes frame-000002.png, and names
        // up to 999999 sort in frame order.
        std::snprintf(name, sizeof name, "frame-%06d.png", r.index);
        WriteScreen(folder_ / name, final_ / name);
        // written may be null; when it is given, it is raised once for each PNG written.
        if (written_) ++*written_;
    }

  private:
    FrameList frames_;
    fs::path folder_, final_;
    int64_t* written_;
};

class GallerySink final : public CaptureSink {
  public:
    GallerySink(fs::path folder, fs::path finalFolder)
        : folder_(std::move(folder)), final_(std::move(finalFolder)) {}
    void Presented(const PresentRecord& r) override {
        // The tracker must see every present point, including those that give no picture, or its
        // wait count and show frames would drift.
        stage_.Presented(r);
        if (const std::string name = stage_.GalleryName(); !name.empty())
            WriteScreen(folder_ / (name + ".png"), final_ / (name + ".png"));
    }
    void Finish(const HeadlessResult& result) override {
        // The closing screen is drawn from the result's text screen, not from live state.
        if (!WriteTextScreenPng(host::Utf8Name(folder_ / "textscreen.png"), result.textScreen))
            ThrowWriteFailure(final_ / "textscreen.png", errno);
    }

  private:
    fs::path folder_, final_;
    StageTracker stage_;
};

class TextScreenSink final : public CaptureSink {
  public:
    TextScreenSink(fs::path folder, fs::path finalFolder, fs::path pngTemp, fs::path pngFinal)
        : folder_(std::move(folder)), final_(std::move(finalFolder)), pngTemp_(std::move(pngTemp)),
          pngFinal_(std::move(pngFinal)) {}
    void Finish(const HeadlessResult& result) override {
        // Each file is closed before the next one opens, so a failed close names the right file.
        CheckedFile text(folder_ / "textscreen.bin", final_ / "textscreen.bin");
        // The screen's TextScreenBytes bytes are written raw; the test expects the file to be 4000
        // bytes.
        text.Write(result.textScreen, TextScreenBytes);
        text.Close();
        CheckedFile console(folder_ / "console.txt", final_ / "console.txt");
        console.Write(result.console);
        console.Close();
        // An empty pngTemp means no PNG of the text screen was asked for.
        if (!pngTemp_.empty() && !WriteTextScreenPng(host::Utf8Name(pngTemp_), result.textScreen))
            ThrowWriteFailure(pngFinal_, errno);
    }

  private:
    fs::path folder_, final_, pngTemp_, pngFinal_;
};

class WavFile final : public WavSink {
  public:
    WavFile(fs::path temp, fs::path final, uint64_t limitBytes, int64_t startNs,
            const fs::path& video, bool keep)
        : temp_(std::move(temp)), final_(std::move(final)), limit_(limitBytes),
          firstFrame_(WavRecorder::FrameAt(startNs)),
          recorder_(host::Utf8Name(temp_), startNs,
                    video.empty() ? std::string() : "Video " + host::Utf8Name(video.filename()),
                    keep) {
        if (!recorder_.ok()) Fail(recorder_.error());
    }
    void Advanced(int64_t fromNs, int64_t toNs) override {
        // Refused before a byte past the format's limit is written.
        if (static_cast<uint64_t>(std::max<int64_t>(WavRecorder::FrameAt(toNs) - firstFrame_, 0)) *
                4 >
            limit_)
            throw CaptureFailure("cannot write " + Name() + ": the recording would pass " +
                                 (limit_ == MaxWavDataBytes ? std::string("4 GiB")
                                                            : std::to_string(limit_) + " bytes") +
                                 ", the most a WAV file holds");
        recorder_.Advance(fromNs, toNs);
        if (!recorder_.ok()) Fail(recorder_.error());
    }
    void Finish(const HeadlessResult&) override {
        std::string error;
        if (!recorder_.Finish(error)) Fail(error);
    }
    // The temporary path is returned, which is where the WAV is being written.
    const fs::path& Path() const override { return temp_; }

  private:
    std::string Name() const {
        // An empty final name means the WAV is only the video's sound, so messages call it that.
        return final_.empty() ? "the video's sound" : host::Utf8Name(final_);
    }
    [[noreturn]] void Fail(const std::string& error) {
        throw CaptureFailure("cannot write " + Name() + ": " + error);
    }

    fs::path temp_, final_;
    uint64_t limit_;
    int64_t firstFrame_;
    WavRecorder recorder_;
};

class VideoFile final : public VideoSink {
  public:
    VideoFile(fs::path temp, fs::path final, const VideoSettings& settings, const fs::path& sound,
              const fs::path& errorLog)
        : final_(std::move(final)),
          encoder_(host::Utf8Name(temp), settings, host::Utf8Name(errorLog),
                   sound.empty() ? std::string() : host::Utf8Name(sound)) {
        // A failed start throws during construction, before any picture is sent.
        if (!encoder_.Started()) throw CaptureFailure("could not start ffmpeg");
    }
    void Presented(const PresentRecord&) override {
        // The encoder is given the graphics screen and palette as they stand at this present
        // point.
        encoder_.Picture().ShowGraphics(Screen, DacRegisters);
    }
    void ModeChanged(VideoMode mode) override {
        // A switch to text shows the text screen at once; a switch to graphics shows the reset
        // screen without waiting for the next present point.
        if (mode == VideoMode::Text)
            encoder_.Picture().ShowText(TextScreen, ConsoleCursor());
        else
            encoder_.Picture().ShowGraphics(Screen, DacRegisters);
    }
    void Holding(const HeadlessResult& result) override {
        holding_ = true;
        if (result.finalMode == VideoMode::Text)
            encoder_.Picture().ShowText(result.textScreen, result.cursor);
    }
    void Advanced(int64_t fromNs, int64_t toNs) override {
        // Text written to the console shows at once; graphics at present points.
        if (!holding_ && CurrentVideoMode() == VideoMode::Text)
            encoder_.Picture().ShowText(TextScreen, ConsoleCursor());
        encoder_.Advance(fromNs, toNs);
        // An encoder failure while a signal is pending is not raised here, so a stop by signal is
        // not turned into a failure that names the video.
        if (encoder_.Failed() && !PendingSignal()) Fail(encoder_.Stop());
    }
    void Finish(const HeadlessResult& result) override {
        // No frames and no encoder failure means the run ended before the video's first frame.
        // That case gets its own message, which gives the end time.
        if (encoder_.FramesWritten() == 0 && !encoder_.Failed())
            Fail("the run ended at " + std::to_string(result.endMs) +
                 " ms, before the video's first frame (--from)");
        // Finish returns an empty string on success; any other text becomes the failure.
        if (std::string error = encoder_.Finish(); !error.empty()) Fail(error);
    }
    int64_t FramesWritten() const override { return encoder_.FramesWritten(); }

  private:
    [[noreturn]] void Fail(const std::string& error) {
        throw CaptureFailure("cannot write " + host::Utf8Name(final_) + ": " + error);
    }

    fs::path final_;
    VideoEncoder encoder_;
    bool holding_ = false;
};

} // namespace

// The progress line's text for a terminal of the given width: the longest
// of its forms that leaves the last column free (a line that filled it
// would take the cursor to the next row), down to a bare percent.
std::string ProgressText(const ProgressState& p, int columns) {
    // A width of 0 or 1 counts as unknown and is treated as 80 columns, giving 79 characters; 120
    // columns allow 119.
    const int width = columns > 1 ? columns - 1 : 79;
    // count, share and left start empty, so join drops them when there is nothing to count or no
    // known end.
    char time[32], count[48] = "", share[16] = "", speed[16], left[24] = "";
    std::snprintf(time, sizeof time, "%.1f s", static_cast<double>(p.timeMs) / 1000.0);
    if (p.videoFrames >= 0)
        std::snprintf(count, sizeof count, "%lld video frames",
                      static_cast<long long>(p.videoFrames));
    else if (p.pictures >= 0)
        std::snprintf(count, sizeof count, "%lld pictures", static_cast<long long>(p.pictures));
    std::snprintf(speed, sizeof speed, "%.1fx", p.speed);
    // A negative percent means the end is unknown, so neither the share nor the time left is
    // shown. For example, 75 seconds left reads "1:15 left".
    if (p.percent >= 0) {
        std::snprintf(share, sizeof share, "%d%%", p.percent);
        std::snprintf(left, sizeof left, "%d:%02d left", p.secondsLeft / 60, p.secondsLeft % 60);
    }
    const auto join = [](std::initializer_list<std::string> parts) {
        std::string line;
        for (const std::string& part : parts) {
            // Empty parts are skipped and the others are joined by two spaces, so a missing stage
            // or count leaves no gap.
            if (part.empty()) continue;
            if (!line.empty()) line += "  ";
            line += part;
        }
        return line;
    };
    // The forms run from longest to shortest. The program's name goes first, then the stage and
    // the speed, then the count, then the time, leaving the share and the time left.
    const std::string forms[] = {
        "tarnwick-capture: " + join({time, p.stage, count, share, speed, left}),
        join({time, p.stage, count, share, speed, left}),
        join({time, count, share, left}),
        join({time, share, left}),
        join({share, left}),
        join({share}),
    };
    // The first form that fits and is not empty is used; empty forms are skipped so that an
    // unknown end never gives a blank line.
    for (const std::string& form : forms)
        if (static_cast<int>(form.size()) <= width && !form.empty()) return form;
    // When no form fits, the percent is cut to the width, or the time is cut when no percent is
    // known.
    return forms[5].empty() ? std::string(time).substr(0, static_cast<std::size_t>(width))
                            : forms[5].substr(0, static_cast<std::size_t>(width));
}

namespace {

class ProgressLine final : public CaptureSink {
  public:
    ProgressLine(const VideoSink* video, const int64_t* pictures, int64_t endMs)
        : video_(video), pictures_(pictures), endMs_(endMs) {}
    void Presented(const PresentRecord& r) override {
        // The stage is updated before Show, so the line carries this point's stage.
        stage_.Presented(r);
        Show(r.timeMs, false);
    }
    // Advanced gives nanoseconds, while the line counts milliseconds.
    void Advanced(int64_t, int64_t toNs) override { Show(toNs / 1'000'000, false); }
    void Finish(const HeadlessResult&) override {
        // Off a terminal nothing was ever drawn, so there is no line to end.
        if (!terminal_) return;
        // The line as it ends, and the shell's prompt below it.
        Show(lastMs_, true);
        std::fputs("\n", stderr);
    }

  private:
    // One line on a terminal, written again in place a few times a second.
    void Show(int64_t timeMs, bool force) {
        // lastMs_ is kept even off a terminal or when the redraw is skipped, so Finish can draw
        // the furthest time reached.
        lastMs_ = std::max(lastMs_, timeMs);
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        // last_ starts 10 s before start_, so the first call always draws.
        if (!force && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        ProgressState p;
        p.timeMs = timeMs;
        p.stage = stage_.Stage();
        p.videoFrames = video_ ? video_->FramesWritten() : -1;
        p.pictures = pictures_ ? *pictures_ : -1;
        const double wall = std::chrono::duration<double>(now - start_).count();
        // For example, 43.2 virtual seconds in 3.456 real seconds gives a speed of 12.5x.
        p.speed = wall > 0 ? static_cast<double>(timeMs) / 1000.0 / wall : 0;
        if (endMs_ > 0) {
            // Times past endMs_ are held at the end so the percent stops at 100. For example, with
            // endMs_ 10000 and 4600 ms reached, the line shows 46%; at 2x speed, the 5.4 s left
            // become 2.7 s and round to 3.
            const int64_t at = std::min(timeMs, endMs_);
            const double left =
                p.speed > 0 ? static_cast<double>(endMs_ - at) / 1000.0 / p.speed : 0;
            p.percent = static_cast<int>(at * 100 / endMs_);
            p.secondsLeft = static_cast<int>(left + 0.5);
        }
        // Asked each time: the terminal may have been resized. \x1b[K clears
        // what a longer line before left.
        std::fprintf(stderr, "\r%s\x1b[K", ProgressText(p, host::StandardErrorColumns()).c_str());
        std::fflush(stderr);
    }

    const VideoSink* video_;
    const int64_t* pictures_;
    int64_t endMs_;
    int64_t lastMs_ = 0;
    StageTracker stage_;
    const bool terminal_ = host::StandardErrorIsTerminal();
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // start_ is declared before last_, so it is already set when last_ is computed from it.
    std::chrono::steady_clock::time_point last_ = start_ - std::chrono::seconds(10);
};

class TourSink final : public CaptureSink {
  public:
    // DefaultTour sees only present points; it gets no clock, mode or finish calls.
    void Presented(const PresentRecord& r) override { tour_.Presented(r); }

  private:
    DefaultTour tour_;
};

} // namespace

// The factories keep the sink classes private to this file; callers hold the sinks only through
// their base types.
std::unique_ptr<CaptureSink> PresentsFile(const fs::path& temp, const fs::path& final) {
    return std::make_unique<PresentsSink>(temp, final);
}
std::unique_ptr<CaptureSink> Frames(const FrameList& frames, const fs::path& folder,
                                    const fs::path& finalFolder, int64_t* written) {
    return std::make_unique<FramesSink>(frames, folder, finalFolder, written);
}
std::unique_ptr<CaptureSink> Gallery(const fs::path& folder, const fs::path& finalFolder) {
    return std::make_unique<GallerySink>(folder, finalFolder);
}
std::unique_ptr<CaptureSink> TextScreenFiles(const fs::path& folder, const fs::path& finalFolder,
                                             const fs::path& pngTemp, const fs::path& pngFinal) {
    return std::make_unique<TextScreenSink>(folder, finalFolder, pngTemp, pngFinal);
}
std::unique_ptr<WavSink> Wav(const fs::path& temp, const fs::path& final, uint64_t limitBytes,
                             int64_t startNs, const fs::path& video, bool keep) {
    return std::make_unique<WavFile>(temp, final, limitBytes, startNs, video, keep);
}
std::unique_ptr<VideoSink> Video(const fs::path& temp, const fs::path& final,
                                 const VideoSettings& settings, const fs::path& sound,
                                 const fs::path& errorLog) {
    return std::make_unique<VideoFile>(temp, final, settings, sound, errorLog);
}
std::unique_ptr<CaptureSink> Progress(const VideoSink* video, const int64_t* pictures,
                                      int64_t endMs) {
    return std::make_unique<ProgressLine>(video, pictures, endMs);
}
std::unique_ptr<CaptureSink> Tour() {
    return std::make_unique<TourSink>();
}
