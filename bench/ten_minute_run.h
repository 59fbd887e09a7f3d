// Ten minutes of the demo played headless and recorded, for measuring seeks
// in a replay: a key moving on from each part after 66 s, a zoom key every
// 1.39 s in the wireframe shows, some 200 keys.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include "headless.h"
#include "replay.h"
#include "sequencer.h"

inline const Replay& TenMinuteRun() {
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
