#include <cstdlib>

#include "display.h"
#include "wire3d.h"

uint8_t PenColor;

namespace {

// Pixel (x, y) sits one byte before y*320 + x. A pixel that would land outside
// the frame is dropped: the shows never make one, and a bad call must not
// write past BackBuffer.
void PlotPixel(int x, int y) {
    const long offset = static_cast<long>(y) * ScreenWidth + x - 1;
    if (offset < 0 || offset >= ScreenBytes) return;
    BackBuffer[offset] = PenColor;
}

} // namespace

// Both coordinates accumulate their own delta each pass and step once the sum
// passes the step count, so the major axis steps every pass after the first
// and the minor axis steps late. The pixel set depends on the direction, which
// is what lets the shows erase a line by drawing the same call again.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int adx = std::abs(dx);
    const int ady = std::abs(dy);
    const int n = adx > ady ? adx : ady;
    const int stepX = dx > 0 ? 1 : -1;
    const int stepY = dy > 0 ? 1 : -1;
    int x = x1;
    int y = y1;
    int ex = 0;
    int ey = 0;
    PlotPixel(x, y);
    for (int pass = 0; pass <= n; ++pass) {
        ex += adx;
        ey += ady;
        bool moved = false;
        if (ex > n) {
            ex -= n;
            x += stepX;
            moved = true;
        }
        if (ey > n) {
            ey -= n;
            y += stepY;
            moved = true;
        }
        if (moved) PlotPixel(x, y);
    }
}
