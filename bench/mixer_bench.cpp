// The sound driver's mixing cost: one second of the demo's music at 48 kHz,
// mixed by libxmp and scaled by the volume word, in 1024-frame buffers as
// the audio device asks for them. "core_share" is the share of one core the
// music takes while it plays.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "pull_output.h"
#include "sound_driver.h"

namespace {

void MixOneSecond(benchmark::State& state) {
    PullOutput output;
    SoundDriver& driver = SoundDriver::Instance();
    driver.SetOutput(&output);
    driver.OpenDevice();
    uint16_t error = 0;
    if (!driver.LoadModule(TARNWICK_DATA_DIR "/tarnwick.002", error)) {
        state.SkipWithError("the music module does not load");
        return;
    }
    alignas(2) uint16_t volume = static_cast<uint16_t>(state.range(0));
    driver.UseVolumeWord(&volume);
    driver.Start();
    std::vector<int16_t> buffer(DriverBufferFrames * DriverChannels);
    for (auto _ : state) {
        for (int frame = 0; frame < DriverSampleRate; frame += DriverBufferFrames) {
            output.Pull(buffer.data(), std::min(DriverBufferFrames, DriverSampleRate - frame));
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    driver.SetOutput(nullptr);
}

} // namespace

// Full volume (no scaling) and a fading volume.
BENCHMARK(MixOneSecond)->Arg(63)->Arg(40)->Unit(benchmark::kMillisecond);
