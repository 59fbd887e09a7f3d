// What a seek in a replay costs: the recorded run played on the headless
// machine, drawn nowhere, from its start up to a moment of a ten-minute run,
// every present point checked against the replay as it goes. A viewer who
// seeks waits this long for the run to get there (natively; the page's
// WebAssembly is slower by its own factor). Counters: the moment reached,
// and how many times faster than real time the run got there.

#include <benchmark/benchmark.h>

#include "headless.h"
#include "replay.h"
#include "sequencer.h"
#include "ten_minute_run.h"

namespace {

void BM_ReplaySeek(benchmark::State& state) {
    const Replay& run = TenMinuteRun();
    const int64_t toMs = state.range(0) * 1000;
    uint64_t presents = 0;
    for (auto _ : state) {
        ReplayPlayer player(run);
        ReplayPlayerInstalled playing(&player);
        HeadlessOptions options;
        options.untilMs = toMs;
        options.keepPresents = false;
        options.soundChoice = player.SoundChoice();
        options.personAtKeyboard = player.PersonAtKeyboard();
        RunHeadless([] { RunDemo(); }, std::move(options));
        presents = player.Compared();
        if (player.Difference() && player.Difference()->index < presents)
            state.SkipWithError("the replay differs");
    }
    state.counters["run_s"] = static_cast<double>(run.LastPresentMs()) / 1000;
    state.counters["presents"] = static_cast<double>(presents);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(toMs) / 1000 *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplaySeek)->Arg(60)->Arg(300)->Arg(595)->Unit(benchmark::kMillisecond);

} // namespace
