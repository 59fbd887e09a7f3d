// The three formation shows: a fixed formation of smileys turning about the
// vertical axis on white until a key is pressed. One loop, three sets of data.

#include "display.h"
#include "sprites.h"

uint16_t SpriteAngle;

namespace {

struct SpritePosition {
    int16_t x, y;
};

// Each half-turn has its own drawing order: the sprites of a row are drawn in
// opposite orders in the two halves, and the later one lies on top where they
// meet. The bands cover only the rows the formation can reach.
struct Formation {
    const SpritePosition* firstHalf;
    const SpritePosition* secondHalf;
    int count;
    uint16_t fillStart, fillCount;
    uint16_t copyStart, copyCount;
};

// A face: two eyes of two sprites each, a smiling mouth.
const SpritePosition FaceFirstHalf[10] = {
    {-30, -45}, {-30, -30}, {-45, 30}, {-30, 45}, {-15, 45},
    {0, 45},    {15, 45},   {15, -30}, {15, -45}, {30, 30},
};
const SpritePosition FaceSecondHalf[10] = {
    {30, 30},  {15, -45}, {15, -30},  {15, 45},   {0, 45},
    {-15, 45}, {-30, 45}, {-30, -45}, {-30, -30}, {-45, 30},
};

// "T!": a bar and stem, a stroke and a dot.
const SpritePosition TeeFirstHalf[11] = {
    {30, 0},    {30, -30},  {30, -45},  {30, -60},  {0, -60},   {-15, 0},
    {-15, -15}, {-15, -30}, {-15, -45}, {-15, -60}, {-30, -60},
};
const SpritePosition TeeSecondHalf[11] = {
    {-30, -60}, {-15, 0}, {-15, -15}, {-15, -30}, {-15, -45}, {-15, -60},
    {0, -60},   {30, 0},  {30, -30},  {30, -45},  {30, -60},
};

// A dollar sign: three bars, two sides, the stroke above and below.
const SpritePosition DollarFirstHalf[13] = {
    {15, 15}, {15, 0}, {15, -15},  {15, -45},  {0, -60},   {0, -45},  {0, -15},
    {0, 15},  {0, 30}, {-15, -45}, {-15, -30}, {-15, -15}, {-15, 15},
};
const SpritePosition DollarSecondHalf[13] = {
    {-15, -45}, {-15, -30}, {-15, -15}, {-15, 15}, {0, -60},  {0, -45},  {0, -15},
    {0, 15},    {0, 30},    {15, 15},   {15, 0},   {15, -15}, {15, -45},
};

// The bands start on the last byte of a row and stop one byte short of the
// end of a row; the show shows exactly these bytes.
const Formation Face = {FaceFirstHalf, FaceSecondHalf, 10, 15999, 48000, 15999, 48000};
const Formation Tee = {TeeFirstHalf, TeeSecondHalf, 11, 9599, 30400, 9599, 30400};
const Formation Dollar = {DollarFirstHalf, DollarSecondHalf, 13, 0, 64000, 9599, 38400};

// Frames at the odd angles from first up to end - 1. Returns when the
// half-turn is over or, with KeepRunning cleared, when a key has been read.
void TurnHalf(const Formation& f, const SpritePosition* order, uint16_t first, uint16_t end) {
    SpriteAngle = first;
    for (;;) {
        FillSurface(BackBuffer, f.fillStart, f.fillCount, 255);
        for (int k = 0; k < f.count; ++k)
            PlaceSmiley(order[k].x, order[k].y, 0, static_cast<int16_t>(SpriteAngle));
        CopyToScreen(f.copyStart, f.copyCount);
        // After the copy: the frame in which the key is seen stays on Screen.
        if (KeyWaiting()) {
            LastKey = GetKey();
            KeepRunning = false;
            return;
        }
        if (++SpriteAngle == end) return;
        ++SpriteAngle;
    }
}

void RunFormationShow(const Formation& f) {
    SetSmileyPalette();
    FillSurface(Screen, 0, 64000, 255);
    KeepRunning = true;
    for (;;) {
        TurnHalf(f, f.firstHalf, 1, 180);
        if (!KeepRunning) return;
        TurnHalf(f, f.secondHalf, 181, 360);
        if (!KeepRunning) return;
    }
}

} // namespace

void FormationShow1() {
    RunFormationShow(Face);
}
void FormationShow2() {
    RunFormationShow(Tee);
}
void FormationShow3() {
    RunFormationShow(Dollar);
}
