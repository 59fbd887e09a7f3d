// Puts the 320x200 frame into a 32-bit target (a window surface) in one pass:
// palette lookup fused with nearest-neighbour scaling to a 4:3 rectangle
// centred in the target, black bars around it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform.h"

// How source pixels become window pixels: Sharp gives every source row and
// column exactly its share of the picture, blending the one line or column a
// source edge falls inside; Pixel repeats each source pixel to the nearest
// whole window pixel.
enum class Scaling { Sharp, Pixel };

// The VGA shows 320x200 on a 4:3 tube: each pixel is 1.2 times as tall as wide.
inline constexpr int AspectWidth = 320;
inline constexpr int AspectHeight = 240;

// Where the frame lands in a target of a given size, and how source pixels
// spread over it.
struct FrameLayout {
    int targetWidth = 0, targetHeight = 0;
    int x = 0, y = 0, width = 0, height = 0; // the 4:3 picture rectangle
    // Target columns each source column covers (nearest neighbour; they sum to
    // width). A zero means the column is dropped in a picture narrower than 320.
    std::array<uint16_t, ScreenWidth> columnRuns{};
    // First picture row of each source row; source row r covers picture rows
    // rowStarts[r] .. rowStarts[r + 1] - 1.
    std::array<int, ScreenHeight + 1> rowStarts{};
};

// The first source index whose nearest-neighbour span begins at or after
// target position t of n: the source index of t is floor((2t + 1) * m / 2n).
inline int NearestSource(int t, int n, int m) {
    return static_cast<int>((2 * static_cast<int64_t>(t) + 1) * m / (2 * static_cast<int64_t>(n)));
}

inline FrameLayout ComputeFrameLayout(int targetWidth, int targetHeight) {
    FrameLayout l;
    l.targetWidth = std::max(targetWidth, 0);
    l.targetHeight = std::max(targetHeight, 0);
    if (l.targetWidth == 0 || l.targetHeight == 0) return l;
    // The largest 4:3 rectangle that fits, rounded to whole pixels.
    if (int64_t{l.targetWidth} * AspectHeight >= int64_t{l.targetHeight} * AspectWidth) {
        l.height = l.targetHeight;
        l.width = static_cast<int>((int64_t{l.height} * AspectWidth * 2 + AspectHeight) /
                                   (2 * AspectHeight));
    } else {
        l.width = l.targetWidth;
        l.height = static_cast<int>((int64_t{l.width} * AspectHeight * 2 + AspectWidth) /
                                    (2 * AspectWidth));
    }
    l.width = std::clamp(l.width, 1, l.targetWidth);
    l.height = std::clamp(l.height, 1, l.targetHeight);
    l.x = (l.targetWidth - l.width) / 2;
    l.y = (l.targetHeight - l.height) / 2;
    for (int t = 0; t < l.width; ++t) ++l.columnRuns[NearestSource(t, l.width, ScreenWidth)];
    int t = 0;
    for (int r = 0; r <= ScreenHeight; ++r) {
        while (t < l.height && NearestSource(t, l.height, ScreenHeight) < r) ++t;
        l.rowStarts[r] = t;
    }
    return l;
}

// The first window size: the largest whole multiple of 320x240 that fits in
// the desktop's usable area (at least 320x240).
struct WindowSize {
    int width, height;
};
inline WindowSize FirstWindowSize(int usableWidth, int usableHeight) {
    const int k = std::max(1, std::min(usableWidth / AspectWidth, usableHeight / AspectHeight));
    return {k * AspectWidth, k * AspectHeight};
}

// Draws source rows firstRow .. endRow - 1 of screen through palette (each
// entry a ready 32-bit target pixel) into target (pitch in pixels; the size
// in layout), the bars beside them black: the picture rows those source rows
// cover, and nothing else.
inline void DrawScaledRows(const uint8_t* screen, const uint32_t* palette, uint32_t black,
                           uint32_t* target, int pitch, const FrameLayout& l, int firstRow,
                           int endRow) {
    const auto row = [&](int y) { return target + static_cast<std::ptrdiff_t>(y) * pitch; };
    const int right = l.targetWidth - l.x - l.width;
    for (int r = std::max(firstRow, 0); r < std::min(endRow, ScreenHeight); ++r) {
        const int first = l.y + l.rowStarts[r], end = l.y + l.rowStarts[r + 1];
        if (first == end) continue;
        uint32_t* out = row(first);
        std::fill_n(out, l.x, black);
        uint32_t* p = out + l.x;
        const uint8_t* src = screen + r * ScreenWidth;
        for (int c = 0; c < ScreenWidth; ++c) {
            const uint32_t colour = palette[src[c]];
            for (int n = l.columnRuns[c]; n > 0; --n) *p++ = colour;
        }
        std::fill_n(p, right, black);
        // The rows a source row repeats on are the same bytes.
        for (int y = first + 1; y < end; ++y)
            std::memcpy(row(y), out, sizeof(uint32_t) * static_cast<std::size_t>(l.targetWidth));
    }
}

// The whole target: the frame and the bars around it.
inline void DrawScaledFrame(const uint8_t* screen, const uint32_t* palette, uint32_t black,
                            uint32_t* target, int pitch, const FrameLayout& l) {
    const auto row = [&](int y) { return target + static_cast<std::ptrdiff_t>(y) * pitch; };
    for (int y = 0; y < l.y; ++y) std::fill_n(row(y), l.targetWidth, black);
    for (int y = l.y + l.height; y < l.targetHeight; ++y) std::fill_n(row(y), l.targetWidth, black);
    DrawScaledRows(screen, palette, black, target, pitch, l, 0, ScreenHeight);
}
