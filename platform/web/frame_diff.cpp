#include "frame_diff.h"

#include <cstring>

namespace {

// Eight bytes at a time: the byte-wise memcmp of the web build's C library
// would cost more than the rest of the frame.
uint64_t Word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first index in [from, to) where a and b differ, or to.
int FirstDifference(const uint8_t* a, const uint8_t* b, int from, int to) {
    int i = from;
    while (i + 8 <= to && Word(a + i) == Word(b + i)) i += 8;
    while (i < to && a[i] == b[i]) ++i;
    return i;
}

// The last index in [from, to) where a and b differ, or from - 1.
int LastDifference(const uint8_t* a, const uint8_t* b, int from, int to) {
    int i = to;
    while (i - 8 >= from && Word(a + i - 8) == Word(b + i - 8)) i -= 8;
    while (i > from && a[i - 1] == b[i - 1]) --i;
    return i - 1;
}

bool RowDiffers(const uint8_t* a, const uint8_t* b, int width) {
    return FirstDifference(a, b, 0, width) < width;
}

} // namespace

PixelRect ChangedRect(const uint8_t* before, const uint8_t* after, int width, int height) {
    const auto row = [&](const uint8_t* frame, int y) { return frame + y * width; };
    int top = 0;
    while (top < height && !RowDiffers(row(before, top), row(after, top), width)) ++top;
    if (top == height) return {};
    int bottom = height - 1;
    while (!RowDiffers(row(before, bottom), row(after, bottom), width)) --bottom;
    // Each row is searched only outside the columns already known to change.
    int left = width, right = 0; // right: one past the last changed column
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* a = row(before, y);
        const uint8_t* b = row(after, y);
        left = FirstDifference(a, b, 0, left);
        right = LastDifference(a, b, right, width) + 1;
    }
    return {left, top, right - left, bottom - top + 1};
}
