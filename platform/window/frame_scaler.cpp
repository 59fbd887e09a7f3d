/*
 * Scales an 8-bit indexed screen into a 32-bit target picture, mixing colours in linear light so
 * that uneven scales stay even. Configure fixes, for the target size, scaling and scanlines, which
 * source column and row or rows each picture column and line shows, with their fixed-point
 * weights. It also builds reverse tables that turn a source rectangle into the picture rectangle
 * it reaches. It clears the palette, so SetPalette must follow before anything is drawn;
 * SetPalette builds linear values and one packed palette per distinct line weight. DrawRegion,
 * DrawRow and DrawFrame draw through DrawLine, and UpdateChangedTiles finds the source rectangles
 * changed since the last frame shown.
 */
#include "frame_scaler.h"

#include <cmath>

namespace {

// Weights are fractions of One (32768): a product with a 16-bit linear value, plus Half, shifted
// right by 15 rounds back to 16 bits.
constexpr int One = 1 << 15; // weight 1 in the scaler's fixed point
constexpr int Half = One / 2;

double SrgbToLinear(double s) {
    // The sRGB decoding of a 0..1 component to linear light.
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Linear light (16 bits) to an sRGB byte, through a table of 16384 steps:
// fine enough that the darkest colours stay within a rounding of exact.
struct LinearToSrgbTable {
    static constexpr int Shift = 2;
    std::array<uint8_t, (65536 >> Shift)> bytes{};
    LinearToSrgbTable() {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Each entry serves the four linear values i<<2 .. (i<<2)+3 and is computed at their
            // midpoint, (4i + 1.5)/65535.
            const double l = (static_cast<double>(i << Shift) + ((1 << Shift) - 1) / 2.0) / 65535.0;
            const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
        }
    }
    // Values above 65535 read the last entry rather than past the table.
    uint32_t operator()(uint32_t linear) const { return bytes[std::min(linear, 65535u) >> Shift]; }
};
const LinearToSrgbTable toSrgb;

uint16_t Fixed(double weight) {
    // Weight 1 becomes 32768; a uint16_t holds weights up to just under 2.
    return static_cast<uint16_t>(std::lround(weight * One));
}

} // namespace

void FrameScaler::Configure(int targetWidth, int targetHeight, Scaling scaling, bool scanlines,
                            int sourceWidth, int sourceHeight) {
    layout_ = ComputeFrameLayout(targetWidth, targetHeight);
    // New line weights may need new palettes, so drawing stays off until SetPalette runs again.
    paletteValid_ = false;
    const int w = layout_.width, h = layout_.height;
    // Sizes kept within 1..4096 rule out division by zero and keep column and row indices within
    // the uint16_t tables.
    const int sw = std::clamp(sourceWidth, 1, 4096), sh = std::clamp(sourceHeight, 1, 4096);
    sourceWidth_ = sw;
    sourceHeight_ = sh;
    columnPixel_.assign(static_cast<std::size_t>(sw), 0);
    firstColumnFor_.assign(static_cast<std::size_t>(sw) + 1, 0);
    endColumnFor_.assign(static_cast<std::size_t>(sw) + 1, 0);
    firstLineFor_.assign(static_cast<std::size_t>(sh) + 1, 0);
    endLineFor_.assign(static_cast<std::size_t>(sh) + 1, 0);

    // Columns. Sharp, in units of 1/sw picture pixel: picture column x spans
    // sw*x .. sw*x + sw and source column c spans cw .. cw + w; with w >= sw
    // at most one source edge falls inside a picture column.
    columnSource_.assign(static_cast<std::size_t>(w), 0);
    columnWeight_.assign(static_cast<std::size_t>(w), 0);
    blendedColumns_.clear();
    // Sharp blending needs at least one picture column per source column; otherwise every column
    // takes the nearest source.
    const bool sharpColumns = scaling == Scaling::Sharp && w >= sw;
    for (int x = 0; x < w; ++x) {
        if (!sharpColumns) {
            columnSource_[x] = static_cast<uint16_t>(NearestSource(x, w, sw));
            continue;
        }
        const int64_t start = int64_t{x} * sw;
        const int c = static_cast<int>(start / w);
        const int64_t edge = int64_t{c + 1} * w;
        // Example, sw=320, w=800: x=2 gives start=640, c=0, edge=800 < 960, so column 2 shows
        // source 1 with source 0's share (800-640)/320=0.5, Fixed 16384. The c + 1 < sw check
        // keeps the last column from reaching past the source.
        if (edge < start + sw && c + 1 < sw) {
            columnSource_[x] = static_cast<uint16_t>(c + 1);
            columnWeight_[x] = Fixed(static_cast<double>(edge - start) / sw);
            // Kept in rising x, so DrawLine finds a range's blended columns by binary search.
            blendedColumns_.push_back(static_cast<uint16_t>(x));
        } else {
            columnSource_[x] = static_cast<uint16_t>(c);
        }
    }
    // firstColumnFor_[c] is the first picture column whose source is c or later; endColumnFor_[c]
    // is the first whose leftmost source (one less when blended) is c or later. So source columns
    // first..end map to picture columns firstColumnFor_[first]..endColumnFor_[end]. Both scans
    // only move forward, relying on sources rising with x.
    for (int c = 0, first = 0, end = 0; c <= sw; ++c) {
        while (first < w && columnSource_[first] < c) ++first;
        while (end < w && columnSource_[end] - (columnWeight_[end] ? 1 : 0) < c) ++end;
        firstColumnFor_[c] = first;
        endColumnFor_[c] = end;
    }

    // Lines, over bands: the sh rows, or with scanlines their 2*sh halves.
    // Sharp, in units of 1/bands picture line: line y spans y*bands ..
    // (y + 1)*bands and band j spans j*h .. (j + 1)*h; with h >= sh a line
    // meets at most two source rows.
    const int bands = scanlines ? 2 * sh : sh;
    // With scanlines each row has two bands, the even one bright and the odd one dark; band 5 of
    // 2*sh is row 2.
    const auto rowOf = [&](int band) { return band * sh / bands; };
    const auto gainOf = [&](int band) {
        return !scanlines ? 1.0 : band % 2 == 0 ? BrightLineGain : DarkLineGain;
    };
    const bool sharpLines = scaling == Scaling::Sharp && h >= sh;
    lines_.assign(static_cast<std::size_t>(h), Line{});
    paletteWeights_.clear();
    for (int y = 0; y < h; ++y) {
        Line& line = lines_[y];
        if (!sharpLines) {
            const int band = NearestSource(y, h, bands);
            line.rowA = line.rowB = static_cast<uint16_t>(rowOf(band));
            line.weightA = Fixed(gainOf(band));
        } else {
            const int64_t start = int64_t{y} * bands, end = start + bands;
            double weightA = 0, total = 0;
            int rowA = -1, rowB = -1;
            // Example, sh=200, h=500, no scanlines: y=2 spans 400..600, band 0 covers 100 and band
            // 1 covers 100, so rowA=0 and rowB=1 with weight 0.5 each, 16384 and 32768-16384.
            for (int band = static_cast<int>(start / h); band < bands && int64_t{band} * h < end;
                 ++band) {
                const int64_t covered =
                    std::min(int64_t{band + 1} * h, end) - std::max(int64_t{band} * h, start);
                const double weight = gainOf(band) * static_cast<double>(covered) / bands;
                const int row = rowOf(band);
                if (rowA < 0) rowA = row;
                if (row == rowA)
                    weightA += weight;
                else
                    rowB = row;
                total += weight;
            }
            line.rowA = static_cast<uint16_t>(rowA);
            line.rowB = static_cast<uint16_t>(rowB < 0 ? rowA : rowB);
            line.weightA = Fixed(weightA);
            // The weights add up to the fixed-point total exactly: without
            // scanlines, to 1.
            line.weightB = rowB < 0 ? 0 : static_cast<uint16_t>(Fixed(total) - line.weightA);
        }
        // Lines with the same weight total share one palette: paletteWeights_ lists each total
        // once, and palette indexes it.
        const uint16_t sum = static_cast<uint16_t>(line.weightA + line.weightB);
        const auto known = std::find(paletteWeights_.begin(), paletteWeights_.end(), sum);
        line.palette = static_cast<uint16_t>(known - paletteWeights_.begin());
        if (known == paletteWeights_.end()) paletteWeights_.push_back(sum);
        if (y > 0) {
            const Line& above = lines_[y - 1];
            // A line with the same rows and weights as the one above draws the same pixels, so
            // DrawRegion copies it instead.
            line.repeatsAbove = above.rowA == line.rowA && above.rowB == line.rowB &&
                                above.weightA == line.weightA && above.weightB == line.weightB;
        }
    }
    // The same for rows: firstLineFor_[r] is the first line whose rowB reaches r, endLineFor_[r]
    // the first whose rowA does.
    for (int r = 0, first = 0, end = 0; r <= sh; ++r) {
        while (first < h && lines_[first].rowB < r) ++first;
        while (end < h && lines_[end].rowA < r) ++end;
        firstLineFor_[r] = first;
        endLineFor_[r] = end;
    }
    // One palette per distinct total, filled by SetPalette.
    palettes_.resize(paletteWeights_.size());
}

uint32_t FrameScaler::Pack(uint32_t r, uint32_t g, uint32_t b) const {
    return format_.opaque | r << format_.redShift | g << format_.greenShift |
           b << format_.blueShift;
}

void FrameScaler::SetPalette(const uint8_t (*rgb)[3], PixelFormat format) {
    // An unchanged palette and format keep the tables already built; Configure's reset forces a
    // rebuild.
    if (paletteValid_ && format == format_ && std::memcmp(rgb, rgb_, sizeof rgb_) == 0) return;
    std::memcpy(rgb_, rgb, sizeof rgb_);
    format_ = format;
    // Each component in linear light, 0..65535, rounded.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            linear_[i][k] =
                static_cast<uint16_t>(std::lround(SrgbToLinear(rgb_[i][k] / 255.0) * 65535));
    for (std::size_t p = 0; p < paletteWeights_.size(); ++p) {
        const uint32_t weight = paletteWeights_[p];
        // Otherwise each colour is scaled by the weight in linear light, such as a dark scanline's
        // gain, and brought back to sRGB.
        for (int i = 0; i < 256; ++i) {
            // A full weight is the colour itself, byte for byte.
            palettes_[p][i] = weight == One ? Pack(rgb_[i][0], rgb_[i][1], rgb_[i][2])
                                            : Pack(toSrgb((linear_[i][0] * weight + Half) >> 15),
                                                   toSrgb((linear_[i][1] * weight + Half) >> 15),
                                                   toSrgb((linear_[i][2] * weight + Half) >> 15));
        }
    }
    paletteValid_ = true;
}

void FrameScaler::DrawLine(const uint8_t* screen, int y, int x0, int x1, uint32_t* out) {
    const Line& line = lines_[y];
    const uint8_t* a = screen + line.rowA * sourceWidth_;
    const uint8_t* b = screen + line.rowB * sourceWidth_;
    const uint32_t wa = line.weightA, wb = line.weightB;
    const uint32_t* palette = palettes_[line.palette].data();
    // The line's colour at each source column it shows; two rows mixed in
    // linear light where they differ.
    const auto linearAt = [&](int c, int k) {
        return (linear_[a[c]][k] * wa + linear_[b[c]][k] * wb + Half) >> 15;
    };
    // c0..c1 are the source columns that picture columns x0..x1 read, counting the left neighbour
    // of a blended column.
    const int c0 = columnSource_[x0] - (columnWeight_[x0] ? 1 : 0);
    const int c1 = columnSource_[x1 - 1] + 1;
    // A line of one row (weightB 0) takes every colour from its palette, already at the line's
    // weight.
    if (wb == 0) {
        for (int c = c0; c < c1; ++c) columnPixel_[c] = palette[a[c]];
    } else {
        // Where both rows agree, the mix is the palette's colour at the total weight, so the
        // arithmetic is skipped.
        for (int c = c0; c < c1; ++c)
            columnPixel_[c] = a[c] == b[c] ? palette[a[c]]
                                           : Pack(toSrgb(linearAt(c, 0)), toSrgb(linearAt(c, 1)),
                                                  toSrgb(linearAt(c, 2)));
    }
    const uint16_t* source = columnSource_.data();
    const uint32_t* pixel = columnPixel_.data();
    // Every picture column first takes its source column's colour; blended columns are overwritten
    // below.
    for (int x = x0; x < x1; ++x) out[x] = pixel[source[x]];
    // Columns a source edge falls inside: the two columns mixed by the area
    // each covers, unless they are the same colour.
    for (auto it = std::lower_bound(blendedColumns_.begin(), blendedColumns_.end(), x0);
         it != blendedColumns_.end() && *it < x1; ++it) {
        const int x = *it, c = source[x];
        if (pixel[c - 1] == pixel[c]) continue;
        // left is source c-1's share of the column, as Configure measured it.
        const uint32_t left = columnWeight_[x], right = One - left;
        out[x] = Pack(toSrgb((linearAt(c - 1, 0) * left + linearAt(c, 0) * right + Half) >> 15),
                      toSrgb((linearAt(c - 1, 1) * left + linearAt(c, 1) * right + Half) >> 15),
                      toSrgb((linearAt(c - 1, 2) * left + linearAt(c, 2) * right + Half) >> 15));
    }
}

TargetRect FrameScaler::DrawRegion(const uint8_t* screen, uint32_t* target, int pitch, int firstRow,
                                   int endRow, int firstColumn, int endColumn) {
    // Clamping turns an empty or out-of-range request into an empty one instead of reading past
    // the tables.
    firstRow = std::clamp(firstRow, 0, sourceHeight_);
    endRow = std::clamp(endRow, firstRow, sourceHeight_);
    firstColumn = std::clamp(firstColumn, 0, sourceWidth_);
    endColumn = std::clamp(endColumn, firstColumn, sourceWidth_);
    const int x0 = firstColumnFor_[firstColumn], x1 = endColumnFor_[endColumn];
    const int y0 = firstLineFor_[firstRow], y1 = endLineFor_[endRow];
    // Before SetPalette there are no colours, so nothing is drawn and an empty rectangle comes
    // back.
    if (x0 >= x1 || y0 >= y1 || !paletteValid_) return {};
    const auto lineStart = [&](int y) {
        return target + static_cast<std::ptrdiff_t>(layout_.y + y) * pitch + layout_.x;
    };
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = lineStart(y);
        // Only lines written in this call are copied from, hence y > y0.
        if (y > y0 && lines_[y].repeatsAbove)
            std::memcpy(out + x0, lineStart(y - 1) + x0,
                        sizeof(uint32_t) * static_cast<std::size_t>(x1 - x0));
        else
            DrawLine(screen, y, x0, x1, out);
    }
    // The rectangle in target pixels, offset by the layout, covering just what was written.
    return {layout_.x + x0, layout_.y + y0, x1 - x0, y1 - y0};
}

void FrameScaler::DrawRow(const uint8_t* screen, int y, uint32_t* row) {
    const FrameLayout& l = layout_;
    const uint32_t black = Pack(0, 0, 0);
    // Rows above or below the picture are all black.
    if (y < l.y || y >= l.y + l.height) {
        std::fill_n(row, l.targetWidth, black);
        return;
    }
    std::fill_n(row, l.x, black);
    std::fill_n(row + l.x + l.width, l.targetWidth - l.x - l.width, black);
    if (paletteValid_)
        DrawLine(screen, y - l.y, 0, l.width, row + l.x);
    else
        std::fill_n(row + l.x, l.width, black); // nothing to draw with yet
}

bool FrameScaler::RowRepeatsAbove(int y) const {
    const FrameLayout& l = layout_;
    const auto inPicture = [&](int row) { return row >= l.y && row < l.y + l.height; };
    // Row 0 has nothing above it; rows outside the target never repeat.
    if (y <= 0 || y >= l.targetHeight) return false;
    // A border row repeats a border row above it, both black; the first row below the picture does
    // not.
    if (!inPicture(y)) return !inPicture(y - 1);
    // The picture's first row never repeats the border above; the others follow their line's flag.
    return inPicture(y - 1) && lines_[static_cast<std::size_t>(y - l.y)].repeatsAbove;
}

void FrameScaler::DrawFrame(const uint8_t* screen, uint32_t* target, int pitch) {
    const auto row = [&](int y) { return target + static_cast<std::ptrdiff_t>(y) * pitch; };
    const uint32_t black = Pack(0, 0, 0);
    const FrameLayout& l = layout_;
    for (int y = 0; y < l.targetHeight; ++y) {
        // Only the borders are filled here; DrawRegion writes the picture.
        if (y < l.y || y >= l.y + l.height) {
            std::fill_n(row(y), l.targetWidth, black);
        } else {
            std::fill_n(row(y), l.x, black);
            std::fill_n(row(y) + l.x + l.width, l.targetWidth - l.x - l.width, black);
        }
    }
    DrawRegion(screen, target, pitch, 0, sourceHeight_, 0, sourceWidth_);
}

void UpdateChangedTiles(uint8_t* shown, const uint8_t* now, std::vector<SourceRect>& changed) {
    // One row of a tile, ChangeTileColumns bytes, is read as a single 32-bit word, which the
    // static_assert requires.
    constexpr int Tiles = ScreenWidth / ChangeTileColumns;
    using Word = uint32_t; // one tile's row
    static_assert(sizeof(Word) == ChangeTileColumns);
    changed.clear();
    // The screen is compared in bands of ChangeTileRows rows.
    for (int top = 0; top < ScreenHeight; top += ChangeTileRows) {
        // Per tile, the bits that differ on any of its rows.
        Word differ[Tiles] = {};
        bool any = false;
        for (int r = top; r < top + ChangeTileRows; ++r) {
            uint8_t* was = shown + r * ScreenWidth;
            const uint8_t* is = now + r * ScreenWidth;
            // An identical row adds nothing and needs no copy.
            if (std::memcmp(was, is, ScreenWidth) == 0) continue;
            any = true;
            for (int t = 0; t < Tiles; ++t) {
                Word a, b;
                std::memcpy(&a, was + t * ChangeTileColumns, sizeof a);
                // memcpy reads the bytes as a word without alignment or aliasing trouble.
                std::memcpy(&b, is + t * ChangeTileColumns, sizeof b);
                differ[t] |= a ^ b;
            }
            // shown takes the new row, so the next call compares against this frame.
            std::memcpy(was, is, ScreenWidth);
        }
        if (!any) continue;
        for (int t = 0; t < Tiles;) {
            if (!differ[t]) {
                ++t;
                continue;
            }
            // Adjacent changed tiles join into one run.
            const int first = t;
            while (t < Tiles && differ[t]) ++t;
            const SourceRect run{first * ChangeTileColumns, top, (t - first) * ChangeTileColumns,
                                 ChangeTileRows};
            const auto above =
                std::find_if(changed.begin(), changed.end(), [&](const SourceRect& c) {
                    // A run with the same x and width ending right at this band's top is extended
                    // down instead of added, so a block changed over several bands becomes one
                    // rectangle.
                    return c.x == run.x && c.w == run.w && c.y + c.h == top;
                });
            if (above != changed.end())
                above->h += ChangeTileRows;
            else
                changed.push_back(run);
        }
    }
}
