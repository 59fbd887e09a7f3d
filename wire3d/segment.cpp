#include <cmath>

#include "wire3d.h"

double Zoom;

// std::round already takes halves away from zero. Values beyond 16 bits (and
// NaN) cannot come from the shows' objects; they saturate so that the
// conversion stays defined.
int16_t RoundAway(double value) {
    const double r = std::round(value);
    if (!(r >= -32768.0)) return r < 0 ? -32768 : 0;
    if (r > 32767.0) return 32767;
    return static_cast<int16_t>(r);
}

namespace {

struct ScreenPoint {
    int16_t column, row;
};

// Turns about x, then y, then z; the first two results are rounded to whole
// numbers before the next turn uses them, the last is kept exact until it has
// been scaled by Zoom. Depth after the y turn is never needed.
ScreenPoint Project(int16_t x, int16_t y, int16_t z, int16_t angleX, int16_t angleY,
                    int16_t angleZ) {
    const double sinX = SinTable[angleX], cosX = CosTable[angleX];
    const double sinY = SinTable[angleY], cosY = CosTable[angleY];
    const double sinZ = SinTable[angleZ], cosZ = CosTable[angleZ];

    const int16_t y1 = RoundAway(y * cosX - z * sinX);
    const int16_t z1 = RoundAway(y * sinX + z * cosX);
    const int16_t x2 = RoundAway(x * cosY - z1 * sinY);
    const double xs = x2 * cosZ - y1 * sinZ;
    const double ys = x2 * sinZ + y1 * cosZ;
    return {static_cast<int16_t>(RoundAway(xs * Zoom) + 160),
            static_cast<int16_t>(RoundAway(ys * Zoom) + 100)};
}

bool ValidAngle(int16_t angle) {
    return angle >= 1 && angle <= 360;
}

} // namespace

void DrawSegment3D(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2, int16_t z2,
                   int16_t angleX, int16_t angleY, int16_t angleZ) {
    // The tables hold 1..360 only; any other angle has nothing to read.
    if (!ValidAngle(angleX) || !ValidAngle(angleY) || !ValidAngle(angleZ)) return;
    const ScreenPoint from = Project(x1, y1, z1, angleX, angleY, angleZ);
    const ScreenPoint to = Project(x2, y2, z2, angleX, angleY, angleZ);
    DrawLine(from.column, from.row, to.column, to.row);
}
