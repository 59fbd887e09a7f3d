// Puts the 320x200 frame, or the 720x400 text picture, into a 32-bit target
// (a window surface): palette lookup fused with scaling to a 4:3 rectangle
// centred in the target, black bars around it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform.h"

// How source pixels become window pixels: Sharp gives every source row and
// column exactly its share of the picture, blending the one line or column a
// source edge falls inside; Pixel repeats each source pixel to the nearest
// whole window pixel.
enum class Scaling { Sharp, Pixel };

// The VGA shows 320x200 on a 4:3 tube: each pixel is 1.2 times as tall as wide.
inline constexpr int AspectWidth = 320;
inline constexpr int AspectHeight = 240;

// Where the frame lands in a target of a given size: the largest 4:3
// rectangle that fits, centred, black bars around it.
struct FrameLayout {
    int targetWidth = 0, targetHeight = 0;
    int x = 0, y = 0, width = 0, height = 0; // the 4:3 picture rectangle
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

// What the window manager puts around a window: the title bar and the borders.
struct WindowFrame {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Until the window manager says what its frame is: more than a title bar and
// borders usually take, so that the first guess is never too large.
inline constexpr WindowFrame FrameAllowance{64, 16, 16, 16};

// A rectangle on the desktop.
struct DesktopRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the first window goes: its inside (what the program draws into)
// scale times 320x240, or the largest multiple whose frame fits in the
// usable area when scale is 0; the frame centred in that area, or at its
// top-left corner when even the smallest window is larger.
inline DesktopRect PlaceFirstWindow(const DesktopRect& usable, const WindowFrame& frame,
                                    int scale = 0) {
    const int extraW = frame.left + frame.right, extraH = frame.top + frame.bottom;
    const WindowSize size = scale > 0
                                ? WindowSize{scale * AspectWidth, scale * AspectHeight}
                                : FirstWindowSize(usable.width - extraW, usable.height - extraH);
    const int frameX = usable.x + std::max(0, (usable.width - size.width - extraW) / 2);
    const int frameY = usable.y + std::max(0, (usable.height - size.height - extraH) / 2);
    return {frameX + frame.left, frameY + frame.top, size.width, size.height};
}

// A rectangle of the 320x200 frame.
struct SourceRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The parts of frame now that differ from shown, as rectangles of whole
// tiles (runs of changed tiles on a tile row, stacked when the rows above
// changed in the same columns), and copies them into shown. A wireframe
// then costs what its lines cover, not its bounds: with 4x4 tiles about
// four times the pixels that changed, against seven times with 8x8, for a
// few more rectangles.
inline constexpr int ChangeTileColumns = 4, ChangeTileRows = 4;
void UpdateChangedTiles(uint8_t* shown, const uint8_t* now, std::vector<SourceRect>& changed);

// Where a 32-bit target pixel keeps its 8-bit red, green and blue, and the
// bits that make it opaque.
struct PixelFormat {
    int redShift = 16, greenShift = 8, blueShift = 0;
    uint32_t opaque = 0xFF000000;
    bool operator==(const PixelFormat&) const = default;
};

// Scanlines: the upper half of each source row is shown brighter, the lower
// half darker, by these factors on linear light; they average 1, so the
// picture keeps its brightness wherever the bright line does not clip.
inline constexpr double BrightLineGain = 1.25;
inline constexpr double DarkLineGain = 0.75;

struct TargetRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A picture of palette indices (the 320x200 frame by default, or text mode's
// 720x400) through the palette into a 32-bit target.
//
// Sharp: source row r covers picture lines r*H/200 .. (r+1)*H/200 exactly,
// and source column c covers c*W/320 .. (c+1)*W/320. A picture line or column
// that a source edge falls inside shows both neighbours, mixed in proportion
// to the area each covers; the mix is done in linear light so that the light
// of every row and column is exactly its share, whatever the size. All other
// pixels are the palette colour, unchanged. Pictures smaller than the frame
// in a direction fall back to nearest pixels in that direction.
//
// Pixel: each picture pixel shows the source pixel at its centre.
//
// Scanlines (either mode): each source row is two half-rows, a bright and a
// dark one, laid out the same way over 400 half-rows.
//
// The work is done from tables made when the size or palette changes: per
// picture column the source column and mixing weight, per picture line the
// one or two source rows and their weights (fixed point, 1 = 32768), per distinct
// line weight a palette of ready target pixels. Lines that repeat the one
// above are copied.
class FrameScaler {
  public:
    void Configure(int targetWidth, int targetHeight, Scaling scaling, bool scanlines,
                   int sourceWidth = ScreenWidth, int sourceHeight = ScreenHeight);
    const FrameLayout& Layout() const { return layout_; }
    // The colours to draw with: 256 entries of 8-bit red, green, blue.
    void SetPalette(const uint8_t (*rgb)[3], PixelFormat format);

    // The whole target: the picture and the black bars around it.
    void DrawFrame(const uint8_t* screen, uint32_t* target, int pitch);
    // The part of the picture that source rows firstRow .. endRow - 1 and
    // columns firstColumn .. endColumn - 1 show; returns the target rectangle
    // drawn (empty when nothing is).
    TargetRect DrawRegion(const uint8_t* screen, uint32_t* target, int pitch, int firstRow,
                          int endRow, int firstColumn, int endColumn);
    // Row y of what DrawFrame draws, alone: targetWidth pixels into row.
    void DrawRow(const uint8_t* screen, int y, uint32_t* row);
    // Whether row y of what DrawFrame draws is always the row above it again
    // (a line made from the same source rows and weights, or a bar's second
    // row on): a copy of that row needs no look at its pixels.
    bool RowRepeatsAbove(int y) const;

  private:
    // One picture line: up to two source rows with weights (1 = 1 << 15,
    // scanline gains included) and the palette for their summed weight.
    struct Line {
        uint16_t rowA = 0, rowB = 0;
        uint16_t weightA = 0, weightB = 0;
        uint16_t palette = 0;
        bool repeatsAbove = false;
    };

    void DrawLine(const uint8_t* screen, int y, int x0, int x1, uint32_t* out);
    uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) const;

    FrameLayout layout_;
    int sourceWidth_ = ScreenWidth, sourceHeight_ = ScreenHeight;
    // Per picture column: the source column shown, and for a column a source
    // edge falls inside, the weight of the source column to its left (else 0).
    std::vector<uint16_t> columnSource_, columnWeight_;
    std::vector<uint16_t> blendedColumns_; // picture columns with a weight, in order
    // Picture columns firstColumnFor_[c] .. endColumnFor_[c] - 1 show source
    // columns from c on (first) and up to c - 1 (end); likewise for lines.
    std::vector<int> firstColumnFor_, endColumnFor_;
    std::vector<int> firstLineFor_, endLineFor_;
    std::vector<Line> lines_;
    std::vector<uint16_t> paletteWeights_; // the distinct summed line weights

    uint8_t rgb_[256][3] = {};
    uint16_t linear_[256][3] = {}; // linear light, 0..65535
    PixelFormat format_;
    bool paletteValid_ = false;
    std::vector<std::array<uint32_t, 256>> palettes_; // one per paletteWeights_ entry

    // Per source column of the line being drawn: its target pixel.
    std::vector<uint32_t> columnPixel_;
};
