// The smiley sprite, its palette entries, the transparent blitter and the
// placement of a sprite on the vertical axis the formations turn about.

#include <cmath>

#include "display.h"
#include "sprites.h"
#include "wire3d.h"

namespace {
constexpr uint8_t T = 255; // transparent: the target pixel is left as it is
}

// A shaded ball with a face: 64 is the highlight, 79 the darkest rim, 0 the
// eyes and the mouth. Only rows 1..13 and columns 1..13 hold picture.
// clang-format off
const uint8_t SmileySprite[300] = {
    T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,
    T,  T,  T,  T,  T, 73, 72, 73, 74, 75,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,
    T,  T,  T, 72, 72, 70, 70, 70, 71, 72, 74, 76,  T,  T,  T,  T,  T,  T,  T,  T,
    T,  T, 73, 71, 68, 68, 67, 68, 68, 70, 72, 75, 77,  T,  T,  T,  T,  T,  T,  T,
    T,  T, 73, 70, 68,  0, 66, 66, 67,  0, 71, 73, 77,  T,  T,  T,  T,  T,  T,  T,
    T, 75, 71, 69, 67,  0, 64, 65, 66,  0, 70, 73, 75, 78,  T,  T,  T,  T,  T,  T,
    T, 75, 72, 69, 67, 66, 65, 65, 67, 68, 70, 72, 75, 78,  T,  T,  T,  T,  T,  T,
    T, 76, 72, 70, 68, 67, 66, 67, 67, 69, 70, 73, 75, 79,  T,  T,  T,  T,  T,  T,
    T, 76, 73,  0, 69, 68, 68, 68, 69, 70, 72,  0, 75, 78,  T,  T,  T,  T,  T,  T,
    T, 77, 74,  0,  0, 71, 69, 70, 70, 71,  0,  0, 76, 79,  T,  T,  T,  T,  T,  T,
    T,  T, 76, 74,  0,  0,  0,  0,  0,  0,  0, 75, 78,  T,  T,  T,  T,  T,  T,  T,
    T,  T, 78, 76, 75, 74,  0,  0,  0, 76, 75, 77, 79,  T,  T,  T,  T,  T,  T,  T,
    T,  T,  T, 78, 78, 76, 76, 76, 76, 77, 79, 79,  T,  T,  T,  T,  T,  T,  T,  T,
    T,  T,  T,  T,  T, 79, 78, 79, 79, 79,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,
    T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,  T,
};
// clang-format on

namespace {

struct PaletteEntry {
    uint8_t index, red, green, blue;
};

// White first (background and transparent index alike), then the yellow
// shades dark to light with black and four unused orange-browns between.
const PaletteEntry SmileyPalette[22] = {
    {255, 63, 63, 63}, {70, 46, 45, 7},  {71, 42, 42, 5},  {72, 39, 38, 4},  {73, 36, 35, 3},
    {74, 32, 32, 2},   {75, 29, 29, 1},  {76, 26, 25, 1},  {77, 22, 22, 0},  {78, 19, 19, 0},
    {79, 16, 16, 0},   {0, 0, 0, 0},     {60, 57, 27, 0},  {61, 51, 24, 0},  {62, 45, 21, 0},
    {63, 39, 19, 0},   {64, 63, 62, 23}, {65, 63, 61, 16}, {66, 59, 58, 14}, {67, 56, 54, 12},
    {68, 53, 51, 10},  {69, 49, 48, 8},
};

} // namespace

void SetSmileyPalette() {
    for (const PaletteEntry& e : SmileyPalette) SetDacColor(e.index, e.red, e.green, e.blue);
}

void DrawSmiley(int16_t x, int16_t y) {
    // Row 0 and row 14 are all transparent, so only rows 1..13 ever write.
    for (int i = 1; i <= 14; ++i) {
        for (int j = 0; j < 20; ++j) {
            const uint8_t v = SmileySprite[i * 20 + j];
            if (v == T) continue;
            const int offset = (y + i) * ScreenWidth + x + j;
            // The shows keep every box inside the frame; a stray call must
            // still not write outside it.
            if (offset < 0 || offset >= ScreenBytes) continue;
            BackBuffer[offset] = v;
        }
    }
}

void PlaceSmiley(int16_t x, int16_t y, int16_t z, int16_t angle) {
    // The tables have entries 1..360 only.
    if (angle < 1 || angle > 360) return;
    const double t = x * CosTable[angle] - z * SinTable[angle];
    const long xs = std::lround(t); // halves away from zero
    DrawSmiley(static_cast<int16_t>(xs + 160), static_cast<int16_t>(y + 100));
}
