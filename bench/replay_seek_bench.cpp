// What a seek in a replay costs: the recorded run played on the headless
// machine, drawn nowhere, from its start up to a moment of a ten-minute run,
// every present point checked against the replay as it goes. A viewer who
// seeks waits this long for the run to get there (natively; the page's
// WebAssembly is slower by its own factor). Counters: the moment reached,
// and how many times faster than real time the run got there.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "headless.h"
#include "replay.h"
#include "sequencer.h"

namespace {

// Ten minutes of the demo: a key moving on from each part after 66 s, a
// zoom key every 1.39 s in the wireframe shows, some 200 keys.
const Replay& TenMinuteRun() {
    static const Replay replay = [] {
        std::filesystem::current_path(TARNWICK_DATA_DIR);
        const auto moveOn = [](int i) { return 1700 + 66'000 * int64_t{i}; };
        std::vector<ScheduledKey> keys;
        for (int i = 1; i <= 9; ++i) {
            if (i == 2)
                for (int64_t at = moveOn(1) + 1500, n = 0; at < moveOn(5) - 1000; at += 1390, ++n)
                    keys.push_back({at, {static_cast<uint8_t>(n % 3 == 2 ? '-' : '+')}, false});
            keys.push_back({moveOn(i), {' '}, false});
        }
        std::sort(keys.begin(), keys.end(),
                  [](const ScheduledKey& a, const ScheduledKey& b) { return a.timeMs < b.timeMs; });
        ReplayRecorder recorder;
        InstallReplayRecorder(&recorder);
        HeadlessOptions options;
        options.keys = std::move(keys);
        options.keepPresents = false;
        RunHeadless([] { RunDemo(); }, std::move(options));
        InstallReplayRecorder(nullptr);
        return recorder.Recorded();
    }();
    return replay;
}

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
