#include "frame_diff.h"

#include <algorithm>
#include <cstring>

namespace {

// Thirty-two bytes at a time, then eight, then one: the byte-wise memcmp of
// the web build's C library would cost more than the rest of the frame, and
// each test of a difference costs a branch.
uint64_t Word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
uint64_t Block(const uint8_t* a, const uint8_t* b) {
    return (Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + 16) ^ Word(b + 16)) |
           (Word(a + 24) ^ Word(b + 24));
}

// The first index in [from, to) where a and b differ, or to.
int FirstDifference(const uint8_t* a, const uint8_t* b, int from, int to) {
    int i = from;
    while (i + 32 <= to && Block(a + i, b + i) == 0) i += 32;
    while (i + 8 <= to && Word(a + i) == Word(b + i)) i += 8;
    while (i < to && a[i] == b[i]) ++i;
    return i;
}

// The last index in [from, to) where a and b differ, or from - 1.
int LastDifference(const uint8_t* a, const uint8_t* b, int from, int to) {
    int i = to;
    while (i - 32 >= from && Block(a + i - 32, b + i - 32) == 0) i -= 32;
    while (i - 8 >= from && Word(a + i - 8) == Word(b + i - 8)) i -= 8;
    while (i > from && a[i - 1] == b[i - 1]) --i;
    return i - 1;
}

} // namespace

PixelRect ChangedRect(const uint8_t* before, const uint8_t* after, int width, int height) {
    // The first and the last changed byte give the top and bottom rows.
    const int size = width * height;
    const int first = FirstDifference(before, after, 0, size);
    if (first == size) return {};
    const int last = LastDifference(before, after, first, size);
    const int top = first / width, bottom = last / width;
    // Each row is searched only outside the columns already known to change.
    int left = std::min(first % width, last % width);
    int right = std::max(first % width, last % width) + 1; // one past the last changed column
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* a = before + y * width;
        const uint8_t* b = after + y * width;
        left = FirstDifference(a, b, 0, left);
        right = LastDifference(a, b, right, width) + 1;
    }
    return {left, top, right - left, bottom - top + 1};
}
