// The formation shows' frames without pacing: each iteration runs one whole
// turn (180 frames: fill, sprite draws, copy, key test) of a show on a machine
// whose present point does nothing and which types a key after the last
// frame. A plain 64000-byte copy runs beside them for scale.

#include <benchmark/benchmark.h>

#include <cstring>

#include "display.h"
#include "machine.h"
#include "sprites.h"
#include "wire3d.h"

namespace {

constexpr int FramesPerTurn = 180;

class UnpacedMachine final : public Machine {
  public:
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {
        if (++frames_ == FramesPerTurn) PushKey(' ');
    }
    void Delay(unsigned) override {}
    void WaitForKey() override {}
    void PollInput() override {}
    void Shutdown() override {}
    void Restart() { frames_ = 0; }

  private:
    int frames_ = 0;
};

uint8_t frame[ScreenBytes];

void RunTurns(benchmark::State& state, void (*show)()) {
    UnpacedMachine machine;
    InstallMachine(&machine);
    ClearKeyboard();
    BackBuffer = frame;
    std::memset(frame, 0, sizeof frame);
    BuildTrigTables();
    for (auto _ : state) {
        machine.Restart();
        show();
        benchmark::DoNotOptimize(Screen);
    }
    InstallMachine(nullptr);
    // Items are frames: items_per_second is the frame rate, per_frame its inverse.
    state.SetItemsProcessed(state.iterations() * FramesPerTurn);
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * FramesPerTurn),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FormationShow1Turn(benchmark::State& state) {
    RunTurns(state, FormationShow1);
}
void BM_FormationShow2Turn(benchmark::State& state) {
    RunTurns(state, FormationShow2);
}
void BM_FormationShow3Turn(benchmark::State& state) {
    RunTurns(state, FormationShow3);
}

void BM_Copy64000(benchmark::State& state) {
    static uint8_t from[ScreenBytes], to[ScreenBytes];
    uint8_t* source = from;
    uint8_t* target = to;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        benchmark::DoNotOptimize(target);
        std::memcpy(target, source, ScreenBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{ScreenBytes});
}

BENCHMARK(BM_FormationShow1Turn);
BENCHMARK(BM_FormationShow2Turn);
BENCHMARK(BM_FormationShow3Turn);
BENCHMARK(BM_Copy64000);

} // namespace
