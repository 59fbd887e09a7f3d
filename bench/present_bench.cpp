// What one present costs the window: the 320x200 frame through the palette
// and scaled into a 32-bit window surface, here a plain buffer. Two kinds of
// frame: a wireframe turning by a degree (only the changed tiles are drawn)
// and a full change (a fade step: new palette, whole picture), in each mode.

#include <benchmark/benchmark.h>

#include <vector>

#include "display.h"
#include "frame_scaler.h"
#include "headless.h"
#include "wire3d.h"
#include "wireframe_setup.h"

namespace {

struct Mode {
    Scaling scaling;
    bool scanlines;
};
constexpr Mode Modes[] = {{Scaling::Sharp, false}, {Scaling::Pixel, false}, {Scaling::Sharp, true}};

// The demo's box, as its first wireframe show draws it.
void DrawBox(uint8_t* frame, int angle) {
    static const int16_t edges[12][6] = {
        {-30, -30, -1, 30, -30, -1}, {-30, -30, -1, -30, 30, -1}, {30, -30, -1, 30, 30, -1},
        {-30, 30, -1, 30, 30, -1},   {-30, -30, 30, 30, -30, 30}, {-30, -30, 30, -30, 30, 30},
        {30, -30, 30, 30, 30, 30},   {-30, 30, 30, 30, 30, 30},   {-30, -30, 30, -30, -30, -1},
        {30, -30, 30, 30, -30, -1},  {30, 30, 30, 30, 30, -1},    {-30, 30, 30, -30, 30, -1},
    };
    BackBuffer = frame;
    PenColor = 15;
    for (const auto& e : edges)
        DrawSegment3D(e[0], e[1], e[2], e[3], e[4], e[5], static_cast<int16_t>(angle),
                      static_cast<int16_t>(angle), static_cast<int16_t>(angle));
}

struct Setup {
    FrameScaler scaler;
    std::vector<uint32_t> target;
    int pitch;
    uint8_t rgb[256][3];
    Setup(benchmark::State& state) {
        const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
        const Mode mode = Modes[state.range(2)];
        pitch = w;
        target.resize(static_cast<std::size_t>(w) * h);
        scaler.Configure(w, h, mode.scaling, mode.scanlines);
        for (int i = 0; i < 256; ++i) {
            rgb[i][0] = static_cast<uint8_t>(i);
            rgb[i][1] = static_cast<uint8_t>(i * 3);
            rgb[i][2] = static_cast<uint8_t>(255 - i);
        }
        scaler.SetPalette(rgb, PixelFormat{});
        state.SetLabel(mode.scaling == Scaling::Pixel ? "pixel"
                       : mode.scanlines               ? "sharp+scanlines"
                                                      : "sharp");
    }
};

// A wireframe frame: the box at the next degree, found by comparing with the
// frame shown, drawn tile rectangle by tile rectangle.
void BM_PresentWireframe(benchmark::State& state) {
    Setup s(state);
    BuildTrigTables();
    Zoom = 1.0;
    static uint8_t frames[360][ScreenBytes];
    for (int a = 0; a < 360; ++a) DrawBox(frames[a], a + 1);
    static uint8_t shown[ScreenBytes];
    std::memcpy(shown, frames[0], ScreenBytes);
    s.scaler.DrawFrame(shown, s.target.data(), s.pitch);
    std::vector<SourceRect> changed;
    int angle = 0;
    for (auto _ : state) {
        angle = (angle + 1) % 360;
        UpdateChangedTiles(shown, frames[angle], changed);
        for (const SourceRect& c : changed)
            s.scaler.DrawRegion(shown, s.target.data(), s.pitch, c.y, c.y + c.h, c.x, c.x + c.w);
        benchmark::DoNotOptimize(s.target.data());
        benchmark::ClobberMemory();
    }
}

// The demo's four wireframe shows as the window gets them: every frame kept
// as the pixels that differ from the one before (about 440 of 64000).
struct ShowFrames {
    uint8_t first[ScreenBytes] = {};
    std::vector<std::vector<std::pair<uint16_t, uint8_t>>> changes;
};

const ShowFrames& WireframeShowFrames() {
    static const ShowFrames shows = [] {
        ShowFrames s;
        static uint8_t last[ScreenBytes];
        bool started = false;
        HeadlessOptions options;
        options.keepPresents = false;
        options.onPresent = [&](const PresentRecord&) {
            if (CurrentVideoMode() != VideoMode::Graphics) return;
            if (!started) {
                std::memcpy(s.first, Screen, ScreenBytes);
                started = true;
            } else {
                auto& frame = s.changes.emplace_back();
                for (int i = 0; i < ScreenBytes; ++i)
                    if (Screen[i] != last[i])
                        frame.emplace_back(static_cast<uint16_t>(i), Screen[i]);
            }
            std::memcpy(last, Screen, ScreenBytes);
        };
        RunHeadless(
            [] {
                PrepareWireframeShows();
                WireframeShow1();
                WireframeShow2();
                WireframeShow3();
                WireframeShow4();
                ExitProgram(0);
            },
            options);
        return s;
    }();
    return shows;
}

// The shows frame by frame, as the window draws them: the changed parts
// found and drawn again. Counters: the source pixels and rectangles drawn
// a frame (each rectangle is one request to the display).
void BM_PresentWireframeShows(benchmark::State& state) {
    Setup s(state);
    const ShowFrames& shows = WireframeShowFrames();
    static uint8_t shown[ScreenBytes], now[ScreenBytes];
    std::size_t next = 0;
    int64_t frames = 0, area = 0, rects = 0;
    std::vector<SourceRect> changed;
    for (auto _ : state) {
        if (next == 0) {
            state.PauseTiming();
            std::memcpy(now, shows.first, ScreenBytes);
            std::memcpy(shown, now, ScreenBytes);
            s.scaler.DrawFrame(shown, s.target.data(), s.pitch);
            state.ResumeTiming();
        }
        for (auto [at, value] : shows.changes[next]) now[at] = value;
        next = (next + 1) % shows.changes.size();
        UpdateChangedTiles(shown, now, changed);
        for (const SourceRect& c : changed) {
            s.scaler.DrawRegion(shown, s.target.data(), s.pitch, c.y, c.y + c.h, c.x, c.x + c.w);
            area += c.w * c.h;
        }
        rects += static_cast<int64_t>(changed.size());
        ++frames;
        benchmark::DoNotOptimize(s.target.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(area) / static_cast<double>(frames);
    state.counters["rects"] = static_cast<double>(rects) / static_cast<double>(frames);
}

// A full change: a fade step gives a new palette and the whole picture is
// drawn again; the picture is busy (a different colour every pixel).
void BM_PresentFullChange(benchmark::State& state) {
    Setup s(state);
    static uint8_t screen[ScreenBytes];
    for (int i = 0; i < ScreenBytes; ++i) screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 64;
        for (auto& entry : s.rgb) entry[0] = static_cast<uint8_t>(entry[0] ^ (step & 1));
        s.scaler.SetPalette(s.rgb, PixelFormat{});
        s.scaler.DrawFrame(screen, s.target.data(), s.pitch);
        benchmark::DoNotOptimize(s.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.target.size()) * 4);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1280, 960}, {1920, 1440}, {2880, 2160}})
        for (int m = 0; m < 3; ++m) b->Args({w, h, m});
    b->ArgNames({"w", "h", "mode"});
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PresentWireframe)->Apply(Sizes);
BENCHMARK(BM_PresentWireframeShows)->Apply(Sizes);
BENCHMARK(BM_PresentFullChange)->Apply(Sizes);

} // namespace
