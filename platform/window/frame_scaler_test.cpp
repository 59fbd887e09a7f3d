// The scaler against a plain reference: every picture pixel is the light of
// the source pixels its square covers, weighted by the area each covers
// (and by the scanline gains), added in linear light and turned back into an
// sRGB byte. Pixel mode: the source pixel at the square's centre.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame_scaler.h"

namespace {

double ToLinear(int byte) {
    const double s = byte / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
int ToByte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double s =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

struct Palette {
    uint8_t rgb[256][3];
    double linear[256][3];
};

// Colours far apart from entry to entry, so a pixel taken from the wrong
// source shows.
Palette TestPalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        p.rgb[i][0] = static_cast<uint8_t>(i);
        p.rgb[i][1] = static_cast<uint8_t>(255 - i);
        p.rgb[i][2] = static_cast<uint8_t>((i * 37 + 11) & 255);
    }
    p.rgb[0][0] = p.rgb[0][1] = p.rgb[0][2] = 0;
    p.rgb[1][0] = p.rgb[1][1] = p.rgb[1][2] = 255;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) p.linear[i][k] = ToLinear(p.rgb[i][k]);
    return p;
}

struct Frame {
    const char* name;
    std::vector<uint8_t> pixels;
    int width = ScreenWidth, height = ScreenHeight;
};

std::vector<Frame> TestFrames() {
    std::vector<Frame> frames;
    Frame checker{"checkerboard", std::vector<uint8_t>(ScreenBytes)};
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) checker.pixels[y * ScreenWidth + x] = (x + y) % 2;
    frames.push_back(checker);
    // A one-pixel line across the frame, a little steeper than a diagonal,
    // in a colour of its own.
    Frame line{"slanted line", std::vector<uint8_t>(ScreenBytes)};
    for (int x = 0; x < ScreenWidth; ++x) {
        const int y = 10 + x * 7 / 12;
        if (y < ScreenHeight) line.pixels[y * ScreenWidth + x] = 200;
    }
    frames.push_back(line);
    // All 256 colours side by side, each in its own column band, the rows
    // shifted so every colour also meets others above and below.
    Frame bar{"palette bar", std::vector<uint8_t>(ScreenBytes)};
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            bar.pixels[y * ScreenWidth + x] =
                static_cast<uint8_t>(x * 256 / ScreenWidth + y / 8 * 3);
    frames.push_back(bar);
    // Text mode's 720x400 picture: 9x16 cells of ink and background in the
    // 16 text colours, a pattern that changes from cell to cell.
    Frame text{"text picture", std::vector<uint8_t>(720 * 400), 720, 400};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x)
            text.pixels[y * 720 + x] = static_cast<uint8_t>(
                ((x % 9) * 5 + (y % 16) * 3) % 7 < 3 ? (x / 9 + y / 16) % 16 : (y / 16) % 8);
    frames.push_back(text);
    return frames;
}

struct Mode {
    Scaling scaling;
    bool scanlines;
    const char* name;
};
constexpr Mode Modes[] = {{Scaling::Sharp, false, "sharp"},
                          {Scaling::Pixel, false, "pixel"},
                          {Scaling::Sharp, true, "sharp scanlines"},
                          {Scaling::Pixel, true, "pixel scanlines"}};

// The covered length of [a0, a1) within [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

struct Expected {
    int rgb[3];
    bool copied; // one source pixel, unchanged: must be its colour exactly
};

// The reference pixel at picture position (x, y) of a w x h picture.
Expected Reference(const Frame& f, const Palette& p, Mode mode, int w, int h, int x, int y) {
    const int bands = mode.scanlines ? 2 * f.height : f.height;
    const auto gain = [&](int band) {
        return !mode.scanlines ? 1.0 : band % 2 == 0 ? BrightLineGain : DarkLineGain;
    };
    struct Part {
        int row, column;
        double weight;
    };
    // At these sizes a pixel's square meets at most two bands and two columns.
    struct {
        Part items[4];
        int count = 0;
        void push_back(Part part) { items[count++] = part; }
        const Part* begin() const { return items; }
        const Part* end() const { return items + count; }
        const Part& operator[](int i) const { return items[i]; }
    } parts;
    if (mode.scaling == Scaling::Pixel) {
        const int band = static_cast<int>((y + 0.5) * bands / h);
        parts.push_back(
            {band * f.height / bands, static_cast<int>((x + 0.5) * f.width / w), gain(band)});
    } else {
        // The pixel's square in source units, against each band and column.
        const double top = double(y) * bands / h, bottom = double(y + 1) * bands / h;
        const double left = double(x) * f.width / w, right = double(x + 1) * f.width / w;
        for (int band = int(top); band < std::min<double>(bands, std::ceil(bottom)); ++band) {
            const double dy = Overlap(top, bottom, band, band + 1) / (bottom - top);
            if (dy == 0) continue;
            for (int c = int(left); c < std::min<double>(f.width, std::ceil(right)); ++c) {
                const double dx = Overlap(left, right, c, c + 1) / (right - left);
                if (dx > 0) parts.push_back({band * f.height / bands, c, dx * dy * gain(band)});
            }
        }
    }
    Expected e{};
    const auto index = [&](const Part& part) { return f.pixels[part.row * f.width + part.column]; };
    e.copied = true;
    for (const Part& part : parts)
        e.copied = e.copied && index(part) == index(parts[0]) && !mode.scanlines;
    for (int k = 0; k < 3; ++k) {
        if (e.copied) {
            e.rgb[k] = p.rgb[index(parts[0])][k];
            continue;
        }
        double light = 0;
        for (const Part& part : parts) light += part.weight * p.linear[index(part)][k];
        e.rgb[k] = ToByte(light);
    }
    return e;
}

constexpr PixelFormat Format{}; // XRGB
constexpr uint32_t Padding = 0xDEADBEEF;

int Channel(uint32_t pixel, int k) {
    const int shifts[3] = {Format.redShift, Format.greenShift, Format.blueShift};
    return static_cast<int>(pixel >> shifts[k] & 255);
}

// Every pixel of the picture at three sizes (one a whole multiple across, one
// 7.2 lines a row, one blending columns too), in each mode, for each frame
// (the graphics and text mode's 720x400 picture):
// copied pixels exact, mixed ones within one step of the reference (the
// scaler mixes in fixed point, linear light in 16 bits); the row padding untouched.
TEST(FrameScaler, EveryPixelMatchesTheAreaWeightedReference) {
    const Palette palette = TestPalette();
    const std::pair<int, int> sizes[] = {{1280, 960}, {1920, 1440}, {1000, 750}};
    for (const Frame& frame : TestFrames()) {
        for (const Mode& mode : Modes) {
            for (auto [w, h] : sizes) {
                SCOPED_TRACE(std::string(frame.name) + ", " + mode.name + ", " + std::to_string(w) +
                             "x" + std::to_string(h));
                FrameScaler scaler;
                scaler.Configure(w, h, mode.scaling, mode.scanlines, frame.width, frame.height);
                scaler.SetPalette(palette.rgb, Format);
                const int pitch = w + 3;
                std::vector<uint32_t> target(static_cast<std::size_t>(pitch) * h, Padding);
                scaler.DrawFrame(frame.pixels.data(), target.data(), pitch);
                int wrong = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < pitch; ++x) {
                        const uint32_t got = target[static_cast<std::size_t>(y) * pitch + x];
                        bool ok = true;
                        if (x >= w) {
                            ok = got == Padding;
                        } else {
                            const Expected e = Reference(frame, palette, mode, w, h, x, y);
                            for (int k = 0; k < 3; ++k) {
                                const int d = std::abs(Channel(got, k) - e.rgb[k]);
                                ok = ok && (e.copied ? d == 0 : d <= 1);
                            }
                            ok = ok && (got & Format.opaque) == Format.opaque;
                        }
                        if (!ok && ++wrong <= 5) {
                            ADD_FAILURE()
                                << "pixel (" << x << ", " << y << ") is " << std::hex << got;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Rows in stripes, white on black: measured on the drawn picture, every white
// row gives out exactly its share of light (h / 200 lines' worth), and the
// lines it shows alone differ in number from row to row by at most one. In
// Pixel mode at 4.8 lines a row the shares differ by a whole line.
TEST(FrameScaler, EverySourceRowCoversTheSameHeight) {
    Palette palette = TestPalette();
    std::vector<uint8_t> stripes(ScreenBytes);
    for (int y = 0; y < ScreenHeight; y += 2)
        std::fill_n(&stripes[y * ScreenWidth], ScreenWidth, 1);
    for (auto [w, h] : {std::pair{1280, 960}, {1920, 1440}, {1000, 750}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        FrameScaler scaler;
        scaler.Configure(w, h, Scaling::Sharp, false);
        scaler.SetPalette(palette.rgb, Format);
        std::vector<uint32_t> target(static_cast<std::size_t>(w) * h);
        scaler.DrawFrame(stripes.data(), target.data(), w);
        std::vector<double> light(ScreenHeight, 0.0);
        std::vector<int> whole(ScreenHeight, 0);
        for (int y = 0; y < h; ++y) {
            const double l = ToLinear(Channel(target[static_cast<std::size_t>(y) * w + w / 2], 0));
            // A white row's light falls only in the lines it meets.
            const int row = std::min(ScreenHeight - 1, y * ScreenHeight / h);
            for (int r : {row - 1, row, row + 1}) {
                if (r < 0 || r >= ScreenHeight || r % 2) continue;
                if (Overlap(y, y + 1, double(r) * h / ScreenHeight,
                            double(r + 1) * h / ScreenHeight) > 0)
                    light[r] += l;
            }
            if (l == 1.0) ++whole[row];
        }
        int fewest = h, most = 0;
        for (int r = 0; r < ScreenHeight; r += 2) {
            EXPECT_NEAR(light[r], double(h) / ScreenHeight, 0.02) << "row " << r;
            fewest = std::min(fewest, whole[r]);
            most = std::max(most, whole[r]);
        }
        EXPECT_LE(most - fewest, 1);
    }
}

// Whole multiples (1600x1200: five lines and columns a pixel) have no edges
// inside a pixel: Sharp draws what Pixel does.
TEST(FrameScaler, WholeMultiplesLookTheSameInBothModes) {
    const Palette palette = TestPalette();
    const std::vector<Frame> frames = TestFrames();
    for (const Frame& frame : frames) {
        std::vector<uint32_t> sharp(1600 * 1200), pixel(1600 * 1200);
        FrameScaler scaler;
        scaler.Configure(1600, 1200, Scaling::Sharp, false);
        scaler.SetPalette(palette.rgb, Format);
        scaler.DrawFrame(frame.pixels.data(), sharp.data(), 1600);
        scaler.Configure(1600, 1200, Scaling::Pixel, false);
        scaler.SetPalette(palette.rgb, Format);
        scaler.DrawFrame(frame.pixels.data(), pixel.data(), 1600);
        EXPECT_TRUE(sharp == pixel) << frame.name;
    }
}

// Scanlines keep the picture's light: a grey frame's lines average to the
// grey in linear light, bright and dark lines alternating.
TEST(FrameScaler, ScanlinesKeepTheBrightness) {
    Palette palette = TestPalette();
    palette.rgb[5][0] = palette.rgb[5][1] = palette.rgb[5][2] = 128;
    const std::vector<uint8_t> grey(ScreenBytes, 5);
    for (auto [w, h] : {std::pair{1280, 960}, {1600, 1200}, {1000, 750}}) {
        FrameScaler scaler;
        scaler.Configure(w, h, Scaling::Sharp, true);
        scaler.SetPalette(palette.rgb, Format);
        std::vector<uint32_t> target(static_cast<std::size_t>(w) * h);
        scaler.DrawFrame(grey.data(), target.data(), w);
        double sum = 0, brightest = 0, darkest = 1;
        for (int y = 0; y < h; ++y) {
            const double l = ToLinear(Channel(target[static_cast<std::size_t>(y) * w], 1));
            sum += l;
            brightest = std::max(brightest, l);
            darkest = std::min(darkest, l);
        }
        EXPECT_NEAR(sum / h, ToLinear(128), 0.002) << w << "x" << h;
        EXPECT_NEAR(brightest, ToLinear(128) * BrightLineGain, 0.002);
        EXPECT_NEAR(darkest, ToLinear(128) * DarkLineGain, 0.002);
    }
}

// Drawing only what changed: after a small change, the region drawn leaves the
// target exactly as a whole new draw would, the rectangle returned covers
// every pixel that differs, and the bars are black. In a target with bars,
// another pixel format, and a palette change between the frames.
TEST(FrameScaler, ARegionDrawMatchesAWholeDraw) {
    const Palette palette = TestPalette();
    const PixelFormat abgr{0, 8, 16, 0xFF000000};
    std::vector<uint8_t> before = TestFrames()[2].pixels;
    std::vector<uint8_t> after = before;
    for (int y = 77; y < 90; ++y)
        for (int x = 101; x < 133; ++x) after[y * ScreenWidth + x] = static_cast<uint8_t>(x * y);
    for (const Mode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        const int w = 1920, h = 1080;
        FrameScaler scaler;
        scaler.Configure(w, h, mode.scaling, mode.scanlines);
        scaler.SetPalette(palette.rgb, abgr);
        std::vector<uint32_t> region(static_cast<std::size_t>(w) * h), whole(region.size());
        scaler.DrawFrame(before.data(), region.data(), w);
        const std::vector<uint32_t> old = region;
        const TargetRect r = scaler.DrawRegion(after.data(), region.data(), w, 77, 90, 101, 133);
        scaler.DrawFrame(after.data(), whole.data(), w);
        ASSERT_TRUE(region == whole);
        const FrameLayout& l = scaler.Layout();
        EXPECT_EQ(l.x, 240);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                if (x < l.x || x >= l.x + l.width) {
                    EXPECT_EQ(whole[i], abgr.opaque);
                }
                if (whole[i] != old[i]) {
                    ASSERT_TRUE(x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                        << x << ", " << y;
                }
            }
        }
        // The rectangle is the change's own, not the whole picture.
        EXPECT_LT(r.w * r.h, l.width * l.height / 20);
    }
}

// A row drawn alone is the frame's row, and a row said to repeat the one
// above does, at sizes with bars above and below, beside, and none, in every
// mode; most rows of a tall picture are said to (a third at least), so that
// a copy of the frame can skip them.
TEST(FrameScaler, RowByRowIsTheFrame) {
    const Palette palette = TestPalette();
    const std::vector<Frame> frames = TestFrames();
    struct Size {
        int w, h;
    };
    for (const Size size :
         {Size{1440, 1080}, Size{800, 600}, Size{1920, 1080}, Size{640, 700}, Size{333, 201}}) {
        for (const Mode& mode : Modes) {
            SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(size.w) + "x" +
                         std::to_string(size.h));
            FrameScaler scaler;
            scaler.Configure(size.w, size.h, mode.scaling, mode.scanlines);
            scaler.SetPalette(palette.rgb, PixelFormat{});
            std::vector<uint32_t> out(static_cast<std::size_t>(size.w) * size.h);
            scaler.DrawFrame(frames[2].pixels.data(), out.data(), size.w);
            int repeats = 0;
            std::vector<uint32_t> row(static_cast<std::size_t>(size.w));
            for (int y = 0; y < size.h; ++y) {
                scaler.DrawRow(frames[2].pixels.data(), y, row.data());
                ASSERT_TRUE(std::equal(row.begin(), row.end(), out.begin() + y * size.w))
                    << "row " << y;
                if (!scaler.RowRepeatsAbove(y)) continue;
                ++repeats;
                ASSERT_GT(y, 0);
                ASSERT_TRUE(std::equal(out.begin() + y * size.w, out.begin() + (y + 1) * size.w,
                                       out.begin() + (y - 1) * size.w))
                    << "row " << y;
            }
            if (size.h >= 600 && !mode.scanlines) {
                EXPECT_GT(repeats, size.h / 3);
            }
        }
    }
}

} // namespace

namespace {

// Changes found by tiles: every changed pixel lies in a rectangle, the shown
// copy catches up, scattered changes give small rectangles, and a change to
// every row gives one rectangle over the whole frame.
TEST(UpdateChangedTiles, CoversEveryChangeAndLittleElse) {
    std::vector<uint8_t> shown = TestFrames()[1].pixels, now = shown;
    const std::pair<int, int> dots[] = {{0, 0}, {319, 199}, {100, 7}, {101, 8}, {250, 120}};
    for (auto [x, y] : dots) now[y * ScreenWidth + x] ^= 0x55;
    const std::vector<uint8_t> was = shown;
    std::vector<SourceRect> changed;
    UpdateChangedTiles(shown.data(), now.data(), changed);
    EXPECT_TRUE(shown == now);
    int area = 0;
    for (const SourceRect& r : changed) area += r.w * r.h;
    // Each dot costs at most its own tile.
    EXPECT_LE(area, 5 * ChangeTileColumns * ChangeTileRows);
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            if (was[y * ScreenWidth + x] == now[y * ScreenWidth + x]) continue;
            const bool covered =
                std::any_of(changed.begin(), changed.end(), [&](const SourceRect& r) {
                    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                });
            EXPECT_TRUE(covered) << x << ", " << y;
        }
    // Nothing more changed: nothing to draw.
    UpdateChangedTiles(shown.data(), now.data(), changed);
    EXPECT_TRUE(changed.empty());
    // Everything changed: one rectangle, the frame.
    for (uint8_t& p : now) p ^= 1;
    UpdateChangedTiles(shown.data(), now.data(), changed);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].w * changed[0].h, ScreenBytes);
}

} // namespace
