/*
 * Checks palette masking, how a palette change reaches a frame already shown, the exact byte
 * ranges of fill and copy, and what each mode switch leaves behind. Lambdas passed to RunHeadless
 * capture nothing, so results come out through static variables or the returned HeadlessResult.
 */
#include <gtest/gtest.h>

#include "display.h"
#include "headless.h"

namespace {

TEST(Palette, KeepsLowSixBitsOfEachComponent) {
    // Components go in raw and come back six-bit: 64 gives 0, 65 gives 1, and both 0x13F and 0x1FF
    // give 63.
    struct Case {
        uint16_t r, g, b;
        DacColor want;
    } cases[] = {{255, 255, 255, {63, 63, 63}},
                 {255, 0, 0, {63, 0, 0}},
                 {64, 65, 0x13F, {0, 1, 63}},
                 {0x1FF, 31, 32, {63, 31, 32}}};
    for (const Case& c : cases) {
        SetDacColor(15, c.r, c.g, c.b);
        const DacColor got = ReadDacColor(15);
        EXPECT_EQ(got.red, c.want.red);
        EXPECT_EQ(got.green, c.want.green);
        EXPECT_EQ(got.blue, c.want.blue);
    }
    SetDacColor(256 + 7, 1, 2, 3); // the index keeps its low 8 bits
    EXPECT_EQ(ReadDacColor(7).blue, 3);
}

TEST(Palette, ChangeRecoloursWhatIsAlreadyShown) {
    static uint32_t before, after, screenBefore, screenAfter;
    RunHeadless([] {
        SetGraphicsMode();
        static uint8_t frame[ScreenBytes];
        BackBuffer = frame;
        FillSurface(BackBuffer, 0, 64000, 9);
        CopyToScreen(0, 64000);
        before = PaletteCrc();
        screenBefore = ScreenCrc();
        SetDacColor(9, 1, 2, 3);
        // A zero-length copy moves no byte but still presents, so the palette checksum changes
        // while the screen checksum must not.
        CopyToScreen(0, 0);
        after = PaletteCrc();
        screenAfter = ScreenCrc();
    });
    EXPECT_NE(before, after);
    EXPECT_EQ(screenBefore, screenAfter);
}

TEST(Surfaces, CopyBandLeavesTheRestOfScreen) {
    static uint8_t frame[ScreenBytes];
    static uint8_t shown[ScreenBytes];
    RunHeadless([] {
        SetGraphicsMode();
        BackBuffer = frame;
        FillSurface(Screen, 0, 64000, 1);
        FillSurface(BackBuffer, 0, 64000, 2);
        // 15999 + 48000 - 1 = 63998 is the last byte copied; byte 63999 keeps the 1, like
        // everything before 15999.
        CopyToScreen(15999, 48000);
        std::copy(Screen, Screen + ScreenBytes, shown);
    });
    for (int i = 0; i < ScreenBytes; ++i)
        ASSERT_EQ(shown[i], (i >= 15999 && i <= 63998) ? 2 : 1) << "offset " << i;
}

TEST(Surfaces, FillCoversExactlyItsRange) {
    static uint8_t frame[ScreenBytes] = {};
    // 9599 + 30400 - 1 = 39998, so the byte on each side of the range stays 0.
    FillSurface(frame, 9599, 30400, 255);
    EXPECT_EQ(frame[9598], 0);
    EXPECT_EQ(frame[9599], 255);
    EXPECT_EQ(frame[39998], 255);
    EXPECT_EQ(frame[39999], 0);
}

TEST(Modes, GraphicsModeClearsScreenToBlack) {
    static uint8_t first;
    static DacColor black;
    std::fill(Screen, Screen + ScreenBytes, 7);
    RunHeadless([] {
        // Screen is refilled inside the run, so the zeros found afterwards come from
        // SetGraphicsMode itself.
        std::fill(Screen, Screen + ScreenBytes, 7);
        SetGraphicsMode();
        first = *std::max_element(Screen, Screen + ScreenBytes);
        black = ReadDacColor(0);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(black.red + black.green + black.blue, 0);
}

TEST(Modes, TextModeBlanksTheTextScreenAndHomesTheCursor) {
    const HeadlessResult r = RunHeadless([] {
        WriteConsoleLine("something");
        SetGraphicsMode();
        SetTextMode();
    });
    // Each text cell is a character byte then an attribute byte, hence the stride of two.
    for (int i = 0; i < TextScreenBytes; i += 2) {
        ASSERT_EQ(r.textScreen[i], ' ');
        ASSERT_EQ(r.textScreen[i + 1], 0x07);
    }
    EXPECT_EQ(r.cursor.row, 0);
    EXPECT_EQ(r.cursor.column, 0);
}

} // namespace
