// The screen's CRC at each present point of a recorded run, over the frames
// of a wireframe show: read whole at every frame, and read from what changed
// since the frame before (what the recorder does).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crc32.h"
#include "display.h"
#include "machine.h"
#include "wire3d.h"

namespace {

// Keeps a copy of each frame the show presents; a key ends it after a turn.
class FrameKeeper final : public Machine {
  public:
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {
        frames.emplace_back(Screen, Screen + ScreenBytes);
        if (frames.size() == 360) PushKey('q');
    }
    void Delay(unsigned) override {}
    void WaitForKey() override { PushKey('q'); }
    void PollInput() override {}
    void Shutdown() override {}

    std::vector<std::vector<uint8_t>> frames;
};

const std::vector<std::vector<uint8_t>>& ShowFrames() {
    static FrameKeeper keeper;
    static uint8_t back[ScreenBytes];
    if (keeper.frames.empty()) {
        InstallMachine(&keeper);
        ResetMachineState();
        BackBuffer = back;
        BuildTrigTables();
        Zoom = 1.0;
        WireframeShow1();
    }
    return keeper.frames;
}

// Each frame is put on a screen of its own first, out of the timing: the
// recorder reads the screen while it is in the cache.
template <typename Read> void ReadEachFrame(benchmark::State& state, Read read) {
    const auto& frames = ShowFrames();
    static uint8_t screen[ScreenBytes];
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(screen, frames[i].data(), ScreenBytes);
        i = (i + 1) % frames.size();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read(screen));
    }
}

void BM_WholeScreenCrc(benchmark::State& state) {
    ReadEachFrame(state, [](const uint8_t* screen) { return Crc32Bytes(screen, ScreenBytes); });
}
BENCHMARK(BM_WholeScreenCrc);

void BM_ChangedScreenCrc(benchmark::State& state) {
    FrameCrc32 crc(ScreenWidth, ScreenHeight);
    ReadEachFrame(state, [&crc](const uint8_t* screen) { return crc.Of(screen); });
}
BENCHMARK(BM_ChangedScreenCrc);

} // namespace
