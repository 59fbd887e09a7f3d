// The whole demo on the headless machine, walked with key schedules.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "display.h"
#include "headless.h"
#include "sequencer.h"
#include "test_support.h"
#include "wire3d.h"

namespace {

// One key for each picture wait and each show, well apart.
const char* const Walk = "3000:a 8000:b 14000:c 20000:d 26000:e 32000:f 38000:g 44000:h "
                         "50000:i 56000:j";

// The walk above, run once for the suite, with what the cases look at while
// it runs: the show of each present point and the wireframe colour each
// show starts with.
struct Walked {
    HeadlessResult result;
    std::vector<int> show;                           // of each present point, 0 outside the shows
    std::vector<std::array<uint8_t, 3>> firstColour; // DAC entry 15 as each show starts
    double zoomAfter = 0;
};

class Script : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        walk_ = new Walked;
        ShowTracker shows;
        HeadlessOptions options;
        options.onPresent = [&](const PresentRecord& r) {
            const int show = shows.Presented(r);
            walk_->show.push_back(show);
            if (show > static_cast<int>(walk_->firstColour.size()))
                walk_->firstColour.push_back(
                    {DacRegisters[15][0], DacRegisters[15][1], DacRegisters[15][2]});
        };
        walk_->result = RunDemoWith(Walk, options);
        walk_->zoomAfter = Zoom;
    }
    static void TearDownTestSuite() {
        delete walk_;
        walk_ = nullptr;
    }
    static const Walked& walk() { return *walk_; }

  private:
    static Walked* walk_;
};
Walked* Script::walk_ = nullptr;

TEST_F(Script, WritesTheConsoleTextsInOrder) {
    const HeadlessResult& r = walk().result;
    EXPECT_EQ(r.console.substr(0, 56 + 71 + 52 + 5),
              "During the demo, press a key to move to the next part...\n"
              "Also, during the 3d part, use the \"+\" & \"-\" keys to control zoomfactor.\n"
              "\n"
              "Welcome to Tarnwick! Tell us about your soundsystem.\n"
              "\n");
}

TEST_F(Script, WalksToTheEndInTextModeWithTheClosingScreen) {
    const HeadlessResult& r = walk().result;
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

TEST_F(Script, ColourOfTheWireframesIsGreyThenRed) {
    // Entry 15 is written white, then faded one step with the black palette,
    // then written red before the last wireframe show.
    const std::vector<std::array<uint8_t, 3>>& firstColour = walk().firstColour;
    const HeadlessResult& r = walk().result;
    ASSERT_EQ(r.exitCode, 0) << r.message;
    ASSERT_GE(firstColour.size(), 4u);
    for (int show = 0; show < 3; ++show)
        EXPECT_EQ(firstColour[show], (std::array<uint8_t, 3>{62, 62, 62})) << "show " << show + 1;
    EXPECT_EQ(firstColour[3], (std::array<uint8_t, 3>{63, 0, 0}));
    EXPECT_EQ(walk().zoomAfter, 1.0); // no zoom key in this walk
}

TEST_F(Script, FirstTitleTurnsItsColourBandOnceThenFadesToBlack) {
    const HeadlessResult& r = walk().result;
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

TEST_F(Script, EveryShowTurns) {
    // Within each show, consecutive frames keep changing: the object or formation
    // turns (neighbouring angles may round to the same columns).
    std::vector<int> changes(8, 0), frames(8, 0);
    uint32_t previous = 0;
    const HeadlessResult& r = walk().result;
    for (std::size_t i = 0; i < r.presents.size(); ++i) {
        const int show = walk().show[i];
        if (show == 0 || show > 7) continue;
        if (frames[show] > 0 && r.presents[i].screenCrc != previous) ++changes[show];
        ++frames[show];
        previous = r.presents[i].screenCrc;
    }
    ASSERT_EQ(r.exitCode, 0) << r.message;
    for (int show = 1; show <= 7; ++show) {
        EXPECT_GT(frames[show], 100) << "show " << show;
        EXPECT_GT(changes[show], frames[show] / 4) << "show " << show;
    }
}

TEST_F(Script, AKeyWithoutACharacterEndsTwoPictureWaits) {
    // "up" gives 0 and 72: the first ends the first title's wait, the second
    // the second title's, which then does not block at all.
    auto blockingWaits = [](const HeadlessResult& r) {
        int n = 0;
        for (const PresentRecord& p : r.presents) n += p.blocking;
        return n;
    };
    const HeadlessResult& plain = walk().result;
    const HeadlessResult twoValue =
        RunDemoWith("3000:up 14000:c 20000:d 26000:e 32000:f 38000:g 44000:h 50000:i 56000:j");
    ASSERT_EQ(plain.exitCode, 0) << plain.message;
    ASSERT_EQ(twoValue.exitCode, 0) << twoValue.message;
    EXPECT_EQ(blockingWaits(plain), 3);
    EXPECT_EQ(blockingWaits(twoValue), 2);
    EXPECT_EQ(LastKey, 'j');
}

TEST_F(Script, KeysPendingBeforeAWaitEndItAtOnce) {
    // Two keys typed during the first second: the first wait takes one, the
    // second wait the other; neither blocks.
    const HeadlessResult r = RunDemoWith("200:a 300:b 14000:c 20000:d 26000:e 32000:f 38000:g "
                                         "44000:h 50000:i 56000:j");
    ASSERT_EQ(r.exitCode, 0) << r.message;
    int blocking = 0;
    for (const PresentRecord& p : r.presents) blocking += p.blocking;
    EXPECT_EQ(blocking, 1); // only the closing picture waits
}

TEST_F(Script, BreakDuringAPictureWaitEndsWith255) {
    const HeadlessResult r = RunDemoWith("3000:ctrl-c");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.console.find("^C\n"), std::string::npos);
    EXPECT_EQ(r.finalMode, VideoMode::Graphics); // an early end runs no further stage
}

TEST_F(Script, StarvesWhenTheScheduleRunsOut) {
    const HeadlessResult r = RunDemoWith("3000:a");
    EXPECT_EQ(r.exitCode, StarvedExitCode);
    EXPECT_TRUE(r.starved);
}

TEST_F(Script, MissingDataEndsWithRuntimeError2) {
    const ScratchDirectory empty(ScratchDirectory::Enter::No);
    const HeadlessResult r = RunDemoIn(empty.Path(), Walk);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.message.rfind("Runtime error 002 at ", 0), 0u) << r.message;
}

} // namespace
