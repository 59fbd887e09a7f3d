// The whole demo on the headless machine, walked with key schedules.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "display.h"
#include "headless.h"
#include "sequencer.h"
#include "wire3d.h"

namespace fs = std::filesystem;

namespace {

// Runs the demo in dir with the given key schedule.
HeadlessResult RunDemoWith(const std::string& keys, HeadlessOptions options = {},
                           const fs::path& dir = TARNWICK_DATA_DIR) {
    std::string error;
    auto schedule = ParseKeySchedule(keys, error);
    EXPECT_TRUE(schedule) << error;
    options.keys = schedule.value_or(std::vector<ScheduledKey>{});
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    HeadlessResult r = RunHeadless([] { RunDemo(); }, std::move(options));
    fs::current_path(old);
    return r;
}

// One key for each picture wait and each show, well apart.
const char* const Walk = "3000:a 8000:b 14000:c 20000:d 26000:e 32000:f 38000:g 44000:h "
                         "50000:i 56000:j";

TEST(Script, WritesTheConsoleTextsInOrder) {
    const HeadlessResult r = RunDemoWith(Walk);
    EXPECT_EQ(r.console.substr(0, 56 + 71 + 52 + 5),
              "During the demo, press a key to move to the next part...\n"
              "Also, during the 3d part, use the \"+\" & \"-\" keys to control zoomfactor.\n"
              "\n"
              "Welcome to Tarnwick! Tell us about your soundsystem.\n"
              "\n");
}

TEST(Script, WalksToTheEndInTextModeWithTheClosingScreen) {
    const HeadlessResult r = RunDemoWith(Walk);
    EXPECT_EQ(r.exitCode, 0) << r.message;
    EXPECT_TRUE(r.message.empty()) << r.message;
    EXPECT_EQ(r.finalMode, VideoMode::Text);
    EXPECT_EQ(std::memcmp(r.textScreen, ClosingScreenImage, TextScreenBytes), 0);
    EXPECT_EQ(r.cursor.row, 0);
    EXPECT_EQ(r.cursor.column, 0);
    // Seven shows, each a run of copies.
    ShowTracker shows;
    for (const PresentRecord& p : r.presents) shows.Presented(p);
    EXPECT_EQ(shows.Shows(), 7);
}

TEST(Script, ColourOfTheWireframesIsGreyThenRed) {
    // Entry 15 is written white, then faded one step with the black palette,
    // then written red before the last wireframe show.
    std::vector<std::array<uint8_t, 3>> firstColour;
    ShowTracker shows;
    HeadlessOptions options;
    options.onPresent = [&](const PresentRecord& r) {
        const int show = shows.Presented(r);
        if (show > static_cast<int>(firstColour.size()))
            firstColour.push_back({DacRegisters[15][0], DacRegisters[15][1], DacRegisters[15][2]});
    };
    const HeadlessResult r = RunDemoWith(Walk, options);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    ASSERT_GE(firstColour.size(), 4u);
    for (int show = 0; show < 3; ++show)
        EXPECT_EQ(firstColour[show], (std::array<uint8_t, 3>{62, 62, 62})) << "show " << show + 1;
    EXPECT_EQ(firstColour[3], (std::array<uint8_t, 3>{63, 0, 0}));
    EXPECT_EQ(Zoom, 1.0); // no zoom key in this walk
}

TEST(Script, FirstTitleTurnsItsColourBandOnceThenFadesToBlack) {
    const HeadlessResult r = RunDemoWith(Walk);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    std::vector<PresentRecord> steps;
    for (const PresentRecord& p : r.presents)
        if (p.kind == PresentKind::Cycle) steps.push_back(p);
    ASSERT_EQ(steps.size(), 8u);
    // The pause before the turn shows the picture with its own palette; seven
    // steps show other palettes and the eighth brings it back.
    const PresentRecord& picture = r.presents[steps[0].index - 1];
    EXPECT_EQ(picture.kind, PresentKind::Wait);
    for (std::size_t i = 0; i < 8; i++) {
        EXPECT_EQ(steps[i].screenCrc, picture.screenCrc);
        EXPECT_EQ(steps[i].paletteCrc == picture.paletteCrc, i == 7) << i;
    }
    // Then the key wait, and the fade: a pass per retrace until it is black.
    std::size_t fade = steps[7].index;
    while (r.presents[fade].kind != PresentKind::Fade) ++fade;
    EXPECT_TRUE(r.presents[fade - 1].blocking);
    int passes = 0;
    for (; r.presents[fade + passes].kind == PresentKind::Fade; ++passes) {
        if (passes > 0) {
            EXPECT_NEAR(r.presents[fade + passes].timeMs - r.presents[fade + passes - 1].timeMs,
                        14.3, 0.8);
        }
    }
    EXPECT_GT(passes, 30);
    EXPECT_LE(passes, 63);
}

TEST(Script, EveryShowTurns) {
    // Within each show, consecutive frames keep changing: the object or formation
    // turns (neighbouring angles may round to the same columns).
    std::vector<int> changes(8, 0), frames(8, 0);
    ShowTracker shows;
    uint32_t previous = 0;
    HeadlessOptions options;
    options.onPresent = [&](const PresentRecord& r) {
        const int show = shows.Presented(r);
        if (show == 0 || show > 7) return;
        if (shows.FrameInShow() > 1 && r.screenCrc != previous) ++changes[show];
        ++frames[show];
        previous = r.screenCrc;
    };
    const HeadlessResult r = RunDemoWith(Walk, options);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    for (int show = 1; show <= 7; ++show) {
        EXPECT_GT(frames[show], 100) << "show " << show;
        EXPECT_GT(changes[show], frames[show] / 4) << "show " << show;
    }
}

TEST(Script, AKeyWithoutACharacterEndsTwoPictureWaits) {
    // "up" gives 0 and 72: the first ends the first title's wait, the second
    // the second title's, which then does not block at all.
    auto blockingWaits = [](const HeadlessResult& r) {
        int n = 0;
        for (const PresentRecord& p : r.presents) n += p.blocking;
        return n;
    };
    const HeadlessResult plain = RunDemoWith(Walk);
    const HeadlessResult twoValue =
        RunDemoWith("3000:up 14000:c 20000:d 26000:e 32000:f 38000:g 44000:h 50000:i 56000:j");
    ASSERT_EQ(plain.exitCode, 0) << plain.message;
    ASSERT_EQ(twoValue.exitCode, 0) << twoValue.message;
    EXPECT_EQ(blockingWaits(plain), 3);
    EXPECT_EQ(blockingWaits(twoValue), 2);
    EXPECT_EQ(LastKey, 'j');
}

TEST(Script, KeysPendingBeforeAWaitEndItAtOnce) {
    // Two keys typed during the first second: the first wait takes one, the
    // second wait the other; neither blocks.
    const HeadlessResult r = RunDemoWith("200:a 300:b 14000:c 20000:d 26000:e 32000:f 38000:g "
                                         "44000:h 50000:i 56000:j");
    ASSERT_EQ(r.exitCode, 0) << r.message;
    int blocking = 0;
    for (const PresentRecord& p : r.presents) blocking += p.blocking;
    EXPECT_EQ(blocking, 1); // only the closing picture waits
}

TEST(Script, BreakDuringAPictureWaitEndsWith255) {
    const HeadlessResult r = RunDemoWith("3000:ctrl-c");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.console.find("^C\n"), std::string::npos);
    EXPECT_EQ(r.finalMode, VideoMode::Graphics); // an early end runs no further stage
}

TEST(Script, StarvesWhenTheScheduleRunsOut) {
    const HeadlessResult r = RunDemoWith("3000:a");
    EXPECT_EQ(r.exitCode, StarvedExitCode);
    EXPECT_TRUE(r.starved);
}

TEST(Script, MissingDataEndsWithRuntimeError2) {
    const fs::path empty =
        fs::temp_directory_path() / ("tarnwick-empty-" + std::to_string(getpid()));
    fs::create_directories(empty);
    const HeadlessResult r = RunDemoWith(Walk, {}, empty);
    fs::remove_all(empty);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.message.rfind("Runtime error 002 at ", 0), 0u) << r.message;
}

} // namespace
