// Wireframe 3D: degree tables, the line rasteriser, segment projection and
// the four wireframe shows.
#pragma once

#include <cstdint>

// Sine and cosine of whole degrees, indices 1..360 (index 0 unused).
extern double SinTable[361];
extern double CosTable[361];
void BuildTrigTables();

// The palette index DrawLine writes.
extern uint8_t PenColor;
// Plots (x, y) at BackBuffer offset y*320 + x - 1.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// The wireframe scale factor, 0.1 .. 1.5, kept from show to show.
extern double Zoom;
// Nearest whole number, halves away from zero (2.5 -> 3, -2.5 -> -3).
int16_t RoundAway(double value);
void DrawSegment3D(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2, int16_t z2,
                   int16_t angleX, int16_t angleY, int16_t angleZ);

// The angle of the frame being drawn, 1..360.
extern int16_t WireAngle;
void WireframeShow1();
void WireframeShow2();
void WireframeShow3();
void WireframeShow4();
