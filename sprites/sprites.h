// Sprite formations: the smiley sprite, its placement on a turning axis and
// the three formation shows.
#pragma once

#include <cstdint>

// 15 rows of 20 palette indices; 255 is transparent.
extern const uint8_t SmileySprite[300];
void SetSmileyPalette();
void DrawSmiley(int16_t x, int16_t y);

// Turns (x, z) about the vertical axis by angle and draws the sprite there.
void PlaceSmiley(int16_t x, int16_t y, int16_t z, int16_t angle);

// The angle of the frame being drawn: odd values 1..359.
extern uint16_t SpriteAngle;
void FormationShow1();
void FormationShow2();
void FormationShow3();
