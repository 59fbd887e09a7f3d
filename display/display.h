// The VGA display as the demo draws on it: the two frames, the palette, the
// mode switches, block fill and copy, palette effects and PCX pictures.
#pragma once

#include <cstdint>

#include "platform.h"

// The off-screen frame, 320x200, allocated by the demo at start.
extern uint8_t* BackBuffer;

// The key value last read by any stage, and the flag a show repeats on.
extern uint8_t LastKey;
extern bool KeepRunning;

struct DacColor {
    uint8_t red, green, blue; // 0..63
};

// Entry index & 255 gets each component's low byte, low 6 bits kept.
void SetDacColor(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);
DacColor ReadDacColor(uint16_t index);

// Bytes start .. start+count-1 of surface get value.
void FillSurface(uint8_t* surface, uint16_t start, uint16_t count, uint8_t value);
// Bytes start .. start+count-1 of BackBuffer go to the same offsets of Screen;
// a present point.
void CopyToScreen(uint16_t start, uint16_t count);

void SetGraphicsMode();
void SetTextMode();

// Palette effects.
void FadeToWhite();
void FadeToBlack();
void CycleColorBand();

// Puts a 320x200 256-colour PCX picture on Screen, palette first.
void ShowPcxPicture(const char* fileName);
// The decoding step alone: count coded bytes onto Screen from pixel 0.
void DecodePcxPixels(const uint8_t* data, uint32_t count);
