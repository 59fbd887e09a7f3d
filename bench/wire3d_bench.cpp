// One wireframe frame (draw, copy to Screen, erase, key test) for each show,
// on a machine whose present point returns at once, next to a plain copy of a
// whole frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "display.h"
#include "machine.h"
#include "wire3d.h"

namespace {

// Presents cost nothing; after a set number of frames a key arrives so that
// the show returns.
class UnpacedMachine final : public Machine {
  public:
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {
        if (--framesLeft_ == 0) PushKey('q');
    }
    void Delay(unsigned) override {}
    void WaitForKey() override { PushKey('q'); }
    void PollInput() override {}
    void Shutdown() override {}

    void RunFor(int frames) { framesLeft_ = frames; }

  private:
    int framesLeft_ = 0;
};

UnpacedMachine machine;
uint8_t frame[ScreenBytes];

void Prepare() {
    InstallMachine(&machine);
    ResetMachineState();
    BackBuffer = frame;
    std::memset(frame, 0, sizeof frame);
    BuildTrigTables();
    Zoom = 1.0;
}

// Each iteration is one whole turn; the rate counter gives the time per frame.
template <void (*Show)()> void BM_WireframeTurn(benchmark::State& state) {
    Prepare();
    Zoom = static_cast<double>(state.range(0)) / 10.0;
    for (auto _ : state) {
        machine.RunFor(360);
        Show();
        benchmark::DoNotOptimize(Screen);
    }
    state.counters["frame"] = benchmark::Counter(
        360, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_TEMPLATE(BM_WireframeTurn, WireframeShow1)->Arg(10)->Arg(15);
BENCHMARK_TEMPLATE(BM_WireframeTurn, WireframeShow2)->Arg(10)->Arg(15);
BENCHMARK_TEMPLATE(BM_WireframeTurn, WireframeShow3)->Arg(10)->Arg(15);
BENCHMARK_TEMPLATE(BM_WireframeTurn, WireframeShow4)->Arg(10)->Arg(15);

void BM_Memcpy64000(benchmark::State& state) {
    std::vector<uint8_t> from(ScreenBytes, 1), to(ScreenBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), ScreenBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * ScreenBytes);
}
BENCHMARK(BM_Memcpy64000);

// One line as the box draws it, on its own.
void BM_DrawLine(benchmark::State& state) {
    Prepare();
    PenColor = 15;
    for (auto _ : state) {
        DrawLine(136, 66, 196, 77);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawLine);

} // namespace
