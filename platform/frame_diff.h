// The part of a frame that changed since the one before: the page hands only
// that rectangle to the canvas, so that both the upload and the area the
// browser's compositor paints again stay small when little moves (a
// wireframe changes a few hundred of the 64000 pixels a frame), and a
// recorded run's check of each frame reads only that part again.
#pragma once

#include <cstdint>

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding every byte where before and after differ
// (both width x height, row after row); empty when they are the same.
PixelRect ChangedRect(const uint8_t* before, const uint8_t* after, int width, int height);
