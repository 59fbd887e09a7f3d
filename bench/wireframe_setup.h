// The state the demo's wireframe shows start from, for the benchmarks that
// run them: graphics mode, a cleared back buffer (the demo clears it before
// the shows), entry 15 white, the trigonometry tables.
#pragma once

#include "display.h"
#include "wire3d.h"

inline void PrepareWireframeShows() {
    SetVideoMode(VideoMode::Graphics);
    BackBuffer = GetMem(ScreenBytes);
    FillSurface(BackBuffer, 0, ScreenBytes, 0);
    SetDacColor(15, 255, 255, 255);
    Zoom = 1.0;
    BuildTrigTables();
}
