#include <span>

#include "display.h"
#include "wire3d.h"

int16_t WireAngle;

namespace {

// One edge of an object, drawn from the first end point to the second.
struct Segment {
    int16_t x1, y1, z1, x2, y2, z2;
};

// A box 60 wide and high; back face at z = -1, front face at z = 30.
constexpr Segment BoxSegments[] = {
    {-30, -30, -1, 30, -30, -1}, {-30, -30, -1, -30, 30, -1}, {30, -30, -1, 30, 30, -1},
    {-30, 30, -1, 30, 30, -1},   {-30, -30, 30, 30, -30, 30}, {-30, -30, 30, -30, 30, 30},
    {30, -30, 30, 30, 30, 30},   {-30, 30, 30, 30, 30, 30},   {-30, -30, 30, -30, -30, -1},
    {30, -30, 30, 30, -30, -1},  {30, 30, 30, 30, 30, -1},    {-30, 30, 30, -30, 30, -1},
};

// A square pyramid on a 30 by 30 base with a corner at the origin, the point
// it turns about.
constexpr Segment PyramidSegments[] = {
    {0, 0, 0, 30, 0, 0},        {0, 0, 0, 0, -30, 0},     {0, -30, 0, 30, -30, 0},
    {30, -30, 0, 30, 0, 0},     {0, 0, 0, 15, -15, -30},  {0, -30, 0, 15, -15, -30},
    {30, -30, 0, 15, -15, -30}, {30, 0, 0, 15, -15, -30},
};

// Three axes along +x, -y and -z, each with a two-stroke arrowhead.
constexpr Segment AxesSegments[] = {
    {0, 0, 0, 30, 0, 0},    {0, 0, 0, 0, -30, 0},    {0, 0, 0, 0, 0, -30},
    {30, 0, 0, 28, -2, 0},  {30, 0, 0, 28, 2, 0},    {0, -30, 0, -2, -28, 0},
    {0, -30, 0, 2, -28, 0}, {0, 0, -30, -2, 0, -28}, {0, 0, -30, 2, 0, -28},
};

// An outlined capital T (1-8) and exclamation mark: stroke (9-14), dot (15-20).
constexpr Segment GlyphSegments[] = {
    {-50, -40, 0, 0, -40, 0},  {-50, -40, 0, -50, -30, 0}, {0, -40, 0, 0, -30, 0},
    {0, -30, 0, -20, -30, 0},  {-20, -30, 0, -20, 30, 0},  {-20, 30, 0, -30, 30, 0},
    {-30, 30, 0, -30, -30, 0}, {-30, -30, 0, -50, -30, 0}, {20, -40, 0, 50, -40, 0},
    {20, -40, 0, 20, -20, 0},  {50, -40, 0, 50, -20, 0},   {20, -20, 0, 30, 0, 0},
    {50, -20, 0, 40, 0, 0},    {30, 0, 0, 40, 0, 0},       {30, 10, 0, 40, 10, 0},
    {30, 10, 0, 20, 20, 0},    {40, 10, 0, 50, 20, 0},     {50, 20, 0, 40, 30, 0},
    {20, 20, 0, 30, 30, 0},    {40, 30, 0, 30, 30, 0},
};

constexpr double ZoomStep = 0.1;
constexpr double ZoomMin = 0.1;
constexpr double ZoomMax = 1.5;

enum class Erase { Redraw, Fill };

void DrawObject(std::span<const Segment> segments) {
    for (const Segment& s : segments)
        DrawSegment3D(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, WireAngle, WireAngle, WireAngle);
}

// Draw, show, erase, look at the keyboard once, turn one degree. Nothing paces
// the loop but the present in CopyToScreen.
void RunWireframeShow(std::span<const Segment> segments, Erase erase) {
    KeepRunning = true;
    WireAngle = 1;
    for (;;) {
        PenColor = 15;
        DrawObject(segments);
        CopyToScreen(0, 64000);

        // Redrawing the same calls in colour 0 clears exactly the lit pixels.
        if (erase == Erase::Redraw) {
            PenColor = 0;
            DrawObject(segments);
        } else {
            FillSurface(BackBuffer, 0, 64000, 0);
        }

        if (KeyWaiting()) {
            LastKey = GetKey();
            if (LastKey == '+') {
                Zoom += ZoomStep;
            } else if (LastKey == '-') {
                Zoom -= ZoomStep;
            } else {
                KeepRunning = false;
                return; // the frame just shown stays on screen
            }
            if (Zoom < ZoomMin) Zoom = ZoomMin;
            if (Zoom > ZoomMax) Zoom = ZoomMax;
        }

        WireAngle = WireAngle == 360 ? 1 : WireAngle + 1;
    }
}

} // namespace

void WireframeShow1() {
    RunWireframeShow(BoxSegments, Erase::Redraw);
}
void WireframeShow2() {
    RunWireframeShow(PyramidSegments, Erase::Redraw);
}
void WireframeShow3() {
    RunWireframeShow(AxesSegments, Erase::Redraw);
}
void WireframeShow4() {
    RunWireframeShow(GlyphSegments, Erase::Fill);
}
