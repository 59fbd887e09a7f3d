// The palette effects: two fades that walk every entry one step per pass
// towards white or black, and one turn of the colour band in entries 32..39.
// They touch no pixel; what is on Screen changes colour as the palette does.

#include "display.h"

namespace {

uint8_t StepTowards(uint8_t component, uint8_t target) {
    if (component < target) return component + 1;
    if (component > target) return component - 1;
    return component;
}

// Passes over the palette until 255 entries have been counted on the target
// within one pass. The count is tested after every entry, so the fade may end
// in the middle of a pass and leave one entry short of the target.
void FadeTowards(uint8_t target) {
    for (;;) {
        int finished = 0;
        for (int i = 0; i < 256; ++i) {
            DacColor c = ReadDacColor(i);
            c.red = StepTowards(c.red, target);
            c.green = StepTowards(c.green, target);
            c.blue = StepTowards(c.blue, target);
            SetDacColor(i, c.red, c.green, c.blue);
            if (c.red == target && c.green == target && c.blue == target) ++finished;
            if (finished == 255) {
                PresentFrame(PresentKind::Fade);
                return;
            }
        }
        // Each pass is shown as a step of its own.
        PresentFrame(PresentKind::Fade);
    }
}

} // namespace

void FadeToWhite() {
    FadeTowards(63);
}

void FadeToBlack() {
    FadeTowards(0);
}

void CycleColorBand() {
    // Eight steps of one entry each: the band ends as it began.
    for (int step = 0; step < 8; ++step) {
        const DacColor first = ReadDacColor(32);
        for (int j = 1; j <= 7; ++j) {
            const DacColor c = ReadDacColor(32 + j);
            SetDacColor(31 + j, c.red, c.green, c.blue);
        }
        SetDacColor(39, first.red, first.green, first.blue);
        PresentFrame(PresentKind::Cycle);
        DelayMs(10);
    }
}
