// What a video costs: tarnwick-capture writing 1080p MP4 against the
// encoder's floor, the same ffmpeg command fed the same frames, already
// scaled, from a file. Both run side by side in each round, so that a
// shared machine's load falls on both alike; the counters give each one's
// wall time, their ratio and the capture's speed against real time.
//
// The floor needs the raw frames on disk (6.2 MB each at 1440x1080), so it
// is measured over a stretch of the tour: the title picture, its fade out
// and the first wireframe show. The whole tour is measured through the
// capture alone, and the run without a video shows what the demo and the
// music cost by themselves.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host_process.h"
#include "video.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t StretchFromMs = 15000, StretchToMs = 21000;
constexpr int64_t TourLengthMs = 92170;

const fs::path& Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "tarnwick-video-bench";
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Runs a program to its end; its wall time in seconds, or -1 when it failed.
double Timed(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    host::ChildProcess child(args, false);
    if (!child.Started()) return -1;
    const host::ChildProcess::Ending e = child.Wait([] { return false; });
    if (!e.exited || e.code != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        if (Timed(Capture(args)) < 0 ||
            Timed({"ffmpeg", "-y", "-loglevel", "error", "-i", mkv.string(), "-map", "0:v", "-f",
                   "rawvideo", "-pix_fmt", "bgr0", frames.string()}) < 0)
            return fs::path{};
        return frames;
    }();
    return raw;
}

void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

// The stretch to 1080p MP4: the capture, then the encoder alone.
void BM_StretchCaptureAgainstFloor(benchmark::State& state) {
    if (!FfmpegAvailable()) return Fail(state, "ffmpeg is not installed");
    const fs::path& frames = StretchFrames();
    if (frames.empty()) return Fail(state, "the stretch's frames could not be made");
    VideoSettings settings; // 1440x1080, 70 frames a second, MP4
    const std::vector<std::string> floor =
        EncoderArguments(settings, frames.string(), (Scratch() / "floor.mp4").string());
    std::vector<std::string> args = Stretch();
    args.insert(args.end(), {"--video", (Scratch() / "stretch.mp4").string()});
    double capture = 0, encoder = 0;
    for (auto _ : state) {
        const double c = Timed(Capture(args)), f = Timed(floor);
        if (c < 0 || f < 0) return Fail(state, "a run failed");
        capture += c;
        encoder += f;
        state.SetIterationTime(c + f);
    }
    const double n = static_cast<double>(state.iterations());
    const double seconds = static_cast<double>(StretchToMs - StretchFromMs) / 1000.0;
    state.counters["capture_s"] = capture / n;
    state.counters["floor_s"] = encoder / n;
    state.counters["ratio"] = capture / encoder;
    state.counters["capture_x_real_time"] = capture / n / seconds;
    state.counters["floor_x_real_time"] = encoder / n / seconds;
}
BENCHMARK(BM_StretchCaptureAgainstFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The whole tour: without a video (the demo and the presents), and to
// 1080p MP4 with its music.
void BM_Tour(benchmark::State& state) {
    const bool video = state.range(0) != 0;
    if (video && !FfmpegAvailable()) return Fail(state, "ffmpeg is not installed");
    std::vector<std::string> args;
    if (video) args = {"--video", (Scratch() / "tour.mp4").string()};
    double total = 0;
    for (auto _ : state) {
        const double s = Timed(Capture(args));
        if (s < 0) return Fail(state, "the capture failed");
        total += s;
        state.SetIterationTime(s);
    }
    state.SetLabel(video ? "1080p mp4" : "no video");
    state.counters["x_real_time"] =
        total / static_cast<double>(state.iterations()) / (TourLengthMs / 1000.0);
}
BENCHMARK(BM_Tour)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
