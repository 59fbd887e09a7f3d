/*
 * Palette entries, block fill and copy clamped to the frame, and mode switches, over the
 * platform's DacRegisters, Screen and BackBuffer; of fill and copy, only the copy presents a
 * frame.
 */
#include "display.h"

#include <cstring>

uint8_t* BackBuffer;
uint8_t LastKey;
bool KeepRunning;

void SetDacColor(uint16_t index, uint16_t red, uint16_t green, uint16_t blue) {
    // Index 263 reaches entry 7, and each component keeps its low six bits, so 255 stores 63 and
    // 64 stores 0.
    uint8_t* entry = DacRegisters[index & 0xFF];
    entry[0] = red & 0x3F;
    entry[1] = green & 0x3F;
    entry[2] = blue & 0x3F;
}

DacColor ReadDacColor(uint16_t index) {
    const uint8_t* entry = DacRegisters[index & 0xFF];
    return {entry[0], entry[1], entry[2]};
}

namespace {

// The callers keep every block inside the frame; clamping costs nothing and
// keeps a wrong call from writing past it.
uint16_t ClampCount(uint16_t start, uint16_t count) {
    if (start >= ScreenBytes) return 0;
    return count < ScreenBytes - start ? count : static_cast<uint16_t>(ScreenBytes - start);
}

} // namespace

void FillSurface(uint8_t* surface, uint16_t start, uint16_t count, uint8_t value) {
    std::memset(surface + start, value, ClampCount(start, count));
}

void CopyToScreen(uint16_t start, uint16_t count) {
    std::memcpy(Screen + start, BackBuffer + start, ClampCount(start, count));
    // The present happens even when the count is zero, which shows a palette change on its own.
    PresentFrame(PresentKind::Copy);
}

void SetGraphicsMode() {
    SetVideoMode(VideoMode::Graphics);
}

void SetTextMode() {
    SetVideoMode(VideoMode::Text);
}
