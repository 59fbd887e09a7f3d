/*
 * Runs each palette effect headless from a loaded palette and checks the palette afterwards and at
 * each present point. The fade cases trace the stop rule case by case, including runs that end
 * before every entry reaches the target. The cycle test follows all eight steps of the band, the
 * delay after each, and the return to the starting palette.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "display.h"
#include "headless.h"

namespace {

using Palette = std::array<std::array<uint8_t, 3>, 256>;

Palette CurrentPalette() {
    Palette p;
    // Palette has the shape of DacRegisters, 256 rows of red, green and blue, so one memcpy reads
    // the whole table.
    std::memcpy(p.data(), DacRegisters, sizeof DacRegisters);
    return p;
}

Palette Uniform(uint8_t level) {
    Palette p;
    for (auto& e : p) e = {level, level, level};
    return p;
}

void LoadPalette(const Palette& p) {
    // Every value loaded here stays within 0..63, so the six-bit masking in SetDacColor leaves
    // each one as given.
    for (int i = 0; i < 256; ++i) SetDacColor(i, p[i][0], p[i][1], p[i][2]);
}

struct FadeRun {
    int passes = 0; // fade present points
    Palette after{};
};

FadeRun RunFade(const Palette& start, void (*fade)()) {
    FadeRun run;
    const HeadlessResult r = RunHeadless([&] {
        SetGraphicsMode();
        LoadPalette(start);
        fade();
        run.after = CurrentPalette();
    });
    EXPECT_EQ(r.exitCode, 0) << r.message;
    // Only Fade presents count as passes; presents of any other kind leave the count alone.
    for (const PresentRecord& p : r.presents) run.passes += p.kind == PresentKind::Fade;
    return run;
}

TEST(Fade, PassesAndWhereTheStopRuleLeavesThePalette) {
    struct Case {
        const char* name;
        std::function<Palette()> start;
        void (*fade)();
        int passes;
        std::function<Palette()> want;
    };
    const std::vector<Case> cases = {
        {"black to black: one pass, nothing changes", [] { return Uniform(0); }, FadeToBlack, 1,
         [] { return Uniform(0); }},
        {"black to white: 63 passes, entry 255 left one step short", [] { return Uniform(0); },
         FadeToWhite, 63,
         [] {
             // After 62 passes every entry is 62; in pass 63 the count reaches 255 at entry 254,
             // so entry 255 is never raised.
             Palette p = Uniform(63);
             p[255] = {62, 62, 62};
             return p;
         }},
        {"entry 15 white, rest black: one pass to (62,62,62)",
         [] {
             // Entry 15 steps once and is not counted, yet the other 255 entries already sit on 0,
             // so the count reaches 255 at entry 255 and the fade ends after one pass.
             Palette p = Uniform(0);
             p[15] = {63, 63, 63};
             return p;
         },
         FadeToBlack, 1,
         [] {
             Palette p = Uniform(0);
             p[15] = {62, 62, 62};
             return p;
         }},
        {"one entry below 255 off white: one step in one pass",
         [] {
             // Entry 3 moves one step per component, red 0 to 1 and blue 20 to 21, while the other
             // 255 entries end the first pass.
             Palette p = Uniform(63);
             p[3] = {0, 63, 20};
             return p;
         },
         FadeToWhite, 1,
         [] {
             Palette p = Uniform(63);
             p[3] = {1, 63, 21};
             return p;
         }},
        {"only entry 255 off black: one pass that never reaches it",
         [] {
             // Entries 0..254 already make 255 before entry 255 is read, so it is never stepped.
             Palette p = Uniform(0);
             p[255] = {10, 20, 30};
             return p;
         },
         FadeToBlack, 1,
         [] {
             Palette p = Uniform(0);
             p[255] = {10, 20, 30};
             return p;
         }},
        {"two entries off: stops once the nearer one is done, the other still away",
         [] {
             // Pass one brings entry 10 to 4 and entry 20 to (0,1,0); in pass two entry 20 reaches
             // 0 and counts, so 255 entries are counted by entry 255 and entry 10 stops at 3.
             Palette p = Uniform(0);
             p[10] = {5, 5, 5};
             p[20] = {0, 2, 1};
             return p;
         },
         FadeToBlack, 2,
         [] {
             Palette p = Uniform(0);
             p[10] = {3, 3, 3};
             return p;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FadeRun run = RunFade(c.start(), c.fade);
        EXPECT_EQ(run.passes, c.passes);
        const Palette want = c.want();
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(run.after[i], want[i]) << "entry " << i;
        }
    }
}

TEST(Fade, EveryPassIsShownOneStepFurther) {
    // A picture in mid-grey fades to black one step per shown pass.
    std::vector<Palette> shown;
    HeadlessOptions options;
    options.onPresent = [&](const PresentRecord& r) {
        if (r.kind == PresentKind::Fade) shown.push_back(CurrentPalette());
    };
    RunHeadless(
        [] {
            SetGraphicsMode();
            LoadPalette(Uniform(5));
            FadeToBlack();
        },
        options);
    // Passes one to four lower every entry from 5 to 1 with none counted; pass five brings entries
    // 0..254 to 0 and ends there, giving five fade presents.
    ASSERT_EQ(shown.size(), 5u);
    for (int pass = 0; pass < 5; ++pass) {
        const uint8_t level = static_cast<uint8_t>(4 - pass);
        // The last pass stops after entry 254: entry 255 is not stepped then.
        const int last = pass == 4 ? 254 : 255;
        for (int i = 0; i <= last; ++i)
            ASSERT_EQ(shown[pass][i], (std::array<uint8_t, 3>{level, level, level}))
                << "pass " << pass << " entry " << i;
    }
    EXPECT_EQ(shown[4][255], (std::array<uint8_t, 3>{1, 1, 1}));
}

TEST(Cycle, TurnsTheBandOnceAndTouchesNothingElse) {
    Palette start{};
    const uint8_t band[8][3] = {{63, 0, 0},  {63, 32, 0}, {63, 63, 0}, {0, 63, 0},
                                {0, 63, 63}, {0, 0, 63},  {32, 0, 63}, {63, 0, 63}};
    // Entries outside the band get a spread of colours, so a stray write there would show as a
    // mismatch.
    for (int i = 0; i < 256; ++i)
        start[i] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 7) & 63),
                    static_cast<uint8_t>((i * 13) & 63)};
    for (int k = 0; k < 8; ++k) start[32 + k] = {band[k][0], band[k][1], band[k][2]};

    std::vector<Palette> steps;
    std::vector<PresentKind> kinds;
    Palette after{};
    HeadlessOptions options;
    options.onPresent = [&](const PresentRecord& r) {
        kinds.push_back(r.kind);
        if (r.kind == PresentKind::Cycle) steps.push_back(CurrentPalette());
    };
    const HeadlessResult r = RunHeadless(
        [&] {
            SetGraphicsMode();
            LoadPalette(start);
            CycleColorBand();
            after = CurrentPalette();
        },
        options);

    // Each step is shown, then followed by its 10 ms delay, the last one too.
    std::vector<PresentKind> want;
    for (int s = 0; s < 8; ++s) {
        want.push_back(PresentKind::Cycle);
        want.push_back(PresentKind::Wait);
    }
    EXPECT_EQ(kinds, want);
    ASSERT_EQ(steps.size(), 8u);

    // After step s, entry 32+k holds the starting colour of entry 32+(k+s)%8.
    for (int s = 1; s <= 8; ++s) {
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(steps[s - 1][32 + k], start[32 + (k + s) % 8]) << "step " << s << " k " << k;
        for (int i = 0; i < 256; ++i) {
            if (i >= 32 && i <= 39) continue;
            ASSERT_EQ(steps[s - 1][i], start[i]) << "entry " << i;
        }
    }
    // Four steps are half a turn, so entries 32 and 36 have swapped colours.
    EXPECT_EQ(steps[3][32], start[36]);
    EXPECT_EQ(steps[3][36], start[32]);
    EXPECT_EQ(after, start);
    EXPECT_GE(r.endMs, 80); // eight delays of 10 ms
}

} // namespace
