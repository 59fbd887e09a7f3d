// What one present costs the window: the 320x200 frame through the palette
// and scaled into a 32-bit window surface, here a plain buffer.

#include <benchmark/benchmark.h>

#include <vector>

#include "frame_scaler.h"

namespace {

void DrawInto(benchmark::State& state, int width, int height) {
    static uint8_t screen[ScreenBytes];
    for (int i = 0; i < ScreenBytes; ++i) screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    std::vector<uint32_t> target(static_cast<std::size_t>(width) * height);
    const FrameLayout layout = ComputeFrameLayout(width, height);
    for (auto _ : state) {
        DrawScaledFrame(screen, palette, 0xFF000000u, target.data(), width, layout);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(target.size()) * 4);
}

// The first window on a 1920x1080 desktop.
void BM_Present1280x960(benchmark::State& state) {
    DrawInto(state, 1280, 960);
}
BENCHMARK(BM_Present1280x960);

// Desktop fullscreen on the same screen: 1440x1080 with bars.
void BM_Present1920x1080(benchmark::State& state) {
    DrawInto(state, 1920, 1080);
}
BENCHMARK(BM_Present1920x1080);

} // namespace
