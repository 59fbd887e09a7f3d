// What a video costs: tarnwick-capture writing 1080p MP4 against the
// encoder's floor, the same ffmpeg command fed the same frames, already
// scaled, from a file, and the same music from a WAV: the same video made
// by ffmpeg alone. They run side by side in each round, so that a shared
// machine's load falls on both alike; the counters give each one's wall and
// processor time (of all the processes each starts), their ratios and the
// speed against real time. A second floor encodes the frames alone
// (frames_only_*): what the pictures cost without the sound's encoding.
//
// The floor needs the raw frames on disk (4.7 MB each at 1440x1080), so it
// is measured over a stretch of the tour: the title picture, its fade out
// and the first wireframe show. The whole tour is measured through the
// capture alone, and the run without a video shows what the demo and the
// music cost by themselves.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

#include "host_process.h"
#include "video.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t StretchFromMs = 15000, StretchToMs = 21000;
constexpr int64_t TourLengthMs = 92170;

// A scratch folder for the run's files (gigabytes of raw frames), removed
// when the program ends.
class ScratchFolder {
  public:
    ScratchFolder() : path_(fs::temp_directory_path() / "tarnwick-video-bench") {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

const fs::path& Scratch() {
    static const ScratchFolder folder;
    return folder.Path();
}

// The processor time of the children waited for so far (user and system),
// which moves less than wall time with a shared machine's load; 0 where the
// system does not say.
double ChildrenCpuSeconds() {
#if __has_include(<sys/resource.h>)
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
#else
    return 0;
#endif
}

struct Spent {
    double wall = -1, cpu = 0; // seconds; wall -1: the program failed
};

// Runs a program (and what it starts) to its end.
Spent Timed(const std::vector<std::string>& args) {
    const double cpu = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    host::ChildProcess child(args, false);
    if (!child.Started()) return {};
    const host::ChildProcess::Ending e = child.Wait([] { return false; });
    if (!e.exited || e.code != 0) return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ChildrenCpuSeconds() - cpu};
}

std::vector<std::string> Capture(std::vector<std::string> more) {
    std::vector<std::string> args = {TARNWICK_CAPTURE, "--data", TARNWICK_DATA_DIR,
                                     "--quiet",        "--out",  (Scratch() / "capture").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> Stretch() {
    return {"--from", std::to_string(StretchFromMs), "--to", std::to_string(StretchToMs)};
}

// The stretch's frames as the capture scales them, raw, made once: its
// lossless video decoded.
const fs::path& StretchFrames() {
    static const fs::path raw = [] {
        const fs::path mkv = Scratch() / "stretch.mkv", frames = Scratch() / "stretch.raw";
        std::vector<std::string> args = Stretch();
        args.insert(args.end(), {"--video", mkv.string()});
        if (Timed(Capture(args)).wall < 0 ||
            Timed({"ffmpeg", "-y", "-loglevel", "error", "-i", mkv.string(), "-map", "0:v", "-f",
                   "rawvideo", "-pix_fmt", "rgb24", frames.string()})
                    .wall < 0)
            return fs::path{};
        return frames;
    }();
    return raw;
}

// The stretch's music, as the capture renders it for the video.
const fs::path& StretchSound() {
    static const fs::path wav = [] {
        const fs::path made = Scratch() / "stretch.wav";
        std::vector<std::string> args = Stretch();
        args.insert(args.end(), {"--wav", made.string()});
        return Timed(Capture(args)).wall < 0 ? fs::path{} : made;
    }();
    return wav;
}

void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

// The stretch to 1080p MP4: the capture, then the encoder alone, with the
// music and without.
void BM_StretchCaptureAgainstFloor(benchmark::State& state) {
    if (!FfmpegAvailable()) return Fail(state, "ffmpeg is not installed");
    const fs::path& frames = StretchFrames();
    const fs::path& sound = StretchSound();
    if (frames.empty() || sound.empty())
        return Fail(state, "the stretch's frames or music could not be made");
    VideoSettings settings; // 1440x1080, 70 frames a second, MP4
    const std::vector<std::string> floor = EncoderArguments(
        settings, frames.string(), (Scratch() / "floor.mp4").string(), sound.string());
    const std::vector<std::string> framesOnly =
        EncoderArguments(settings, frames.string(), (Scratch() / "frames.mp4").string());
    std::vector<std::string> args = Stretch();
    args.insert(args.end(), {"--video", (Scratch() / "stretch.mp4").string()});
    Spent capture{0, 0}, encoder{0, 0}, pictures{0, 0};
    for (auto _ : state) {
        const Spent c = Timed(Capture(args)), f = Timed(floor), p = Timed(framesOnly);
        if (c.wall < 0 || f.wall < 0 || p.wall < 0) return Fail(state, "a run failed");
        capture = {capture.wall + c.wall, capture.cpu + c.cpu};
        encoder = {encoder.wall + f.wall, encoder.cpu + f.cpu};
        pictures = {pictures.wall + p.wall, pictures.cpu + p.cpu};
        state.SetIterationTime(c.wall + f.wall + p.wall);
    }
    const double n = static_cast<double>(state.iterations());
    const double seconds = static_cast<double>(StretchToMs - StretchFromMs) / 1000.0;
    state.counters["capture_s"] = capture.wall / n;
    state.counters["floor_s"] = encoder.wall / n;
    state.counters["ratio"] = capture.wall / encoder.wall;
    state.counters["cpu_ratio"] = encoder.cpu > 0 ? capture.cpu / encoder.cpu : 0;
    state.counters["capture_cpu_s"] = capture.cpu / n;
    state.counters["floor_cpu_s"] = encoder.cpu / n;
    state.counters["capture_x_real_time"] = capture.wall / n / seconds;
    state.counters["floor_x_real_time"] = encoder.wall / n / seconds;
    state.counters["frames_only_s"] = pictures.wall / n;
    state.counters["frames_only_ratio"] = capture.wall / pictures.wall;
    state.counters["frames_only_cpu_ratio"] = pictures.cpu > 0 ? capture.cpu / pictures.cpu : 0;
}
BENCHMARK(BM_StretchCaptureAgainstFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The whole tour: without a video (the demo and the presents), and to
// 1080p MP4 with its music.
void BM_Tour(benchmark::State& state) {
    const bool video = state.range(0) != 0;
    if (video && !FfmpegAvailable()) return Fail(state, "ffmpeg is not installed");
    std::vector<std::string> args;
    if (video) args = {"--video", (Scratch() / "tour.mp4").string()};
    Spent total{0, 0};
    for (auto _ : state) {
        const Spent s = Timed(Capture(args));
        if (s.wall < 0) return Fail(state, "the capture failed");
        total = {total.wall + s.wall, total.cpu + s.cpu};
        state.SetIterationTime(s.wall);
    }
    state.SetLabel(video ? "1080p mp4" : "no video");
    const double n = static_cast<double>(state.iterations()), tour = TourLengthMs / 1000.0;
    state.counters["x_real_time"] = total.wall / n / tour;
    state.counters["cpu_s"] = total.cpu / n;
    // What the time would be with both processors to itself.
    state.counters["cpu_x_real_time_2_cores"] = total.cpu / n / 2 / tour;
}
BENCHMARK(BM_Tour)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
