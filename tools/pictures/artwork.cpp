#include "artwork.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "font.h"

namespace pictures {

namespace {

constexpr int W = Canvas::Width;
constexpr int H = Canvas::Height;

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// A vertical gradient over rows y0..y1-1 along a ramp of palette entries.
void SkyGradient(Canvas& c, int y0, int y1, int first, int count) {
    c.FillRows(y0, y1, [=](int x, int y) {
        return DitheredRamp(first, count, double(y - y0) / std::max(1, y1 - y0 - 1), x, y);
    });
}

// Scattered stars over rows y0..y1-1 of whatever is there, brighter ones
// with a small cross of light.
void Stars(Canvas& c, uint32_t seed, int count, int y0, int y1, int firstGrey, int greys) {
    Random random(seed);
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(random.Unit() * W);
        const int y = y0 + static_cast<int>(random.Unit() * (y1 - y0));
        // Fewer stars low in the sky, where it is brighter.
        if (random.Unit() > 1.0 - 0.8 * double(y - y0) / (y1 - y0)) continue;
        const double brightness = std::pow(random.Unit(), 2.2);
        const int level = static_cast<int>(brightness * (greys - 1));
        c.Plot(x, y, firstGrey + level);
        if (brightness > 0.8) {
            const int glow = firstGrey + level / 2;
            c.Plot(x - 1, y, glow);
            c.Plot(x + 1, y, glow);
            c.Plot(x, y - 1, glow);
            c.Plot(x, y + 1, glow);
        }
    }
}

// A perspective floor of grid lines from the horizon down to the bottom.
// The floor ramp and the line ramp both run from the horizon's haze (entry 0)
// to the foreground (last entry).
struct GridFloor {
    int horizon = 140;
    int floorFirst = 0, lineFirst = 0, steps = 16;
    double spacing = 1.0;     // world units between lines
    double height = 0.5;      // eye height above the floor
    double focal = 160.0;     // pixels
    double lineWidth = 0.015; // world units, half the line
    double scroll = 0.0;      // shifts the cross lines
};

void DrawGridFloor(Canvas& c, const GridFloor& g) {
    c.FillRows(g.horizon, H, [&](int x, int y) {
        const double top = y - g.horizon, bottom = top + 1.0;
        const double zNear = g.height * g.focal / bottom;
        const double zFar = top > 0 ? g.height * g.focal / top : 1e9;
        const double z = (zNear + std::min(zFar, zNear * 4)) / 2;
        // Cross lines: does this row's stretch of floor hold one?
        const bool cross = std::floor((zFar + g.scroll) / g.spacing) !=
                               std::floor((zNear + g.scroll) / g.spacing) ||
                           std::fmod(zNear + g.scroll, g.spacing) < g.lineWidth;
        // Lines running away from the eye, meeting at the vanishing point.
        const double worldX = (x + 0.5 - W / 2.0) * z / g.focal;
        const double pixelWorld = z / g.focal;
        const double off = std::abs(worldX - std::round(worldX / g.spacing) * g.spacing);
        const bool along = off < std::max(g.lineWidth, pixelWorld * 0.5);
        const double t = Clamp01(std::pow(double(bottom) / (H - g.horizon), 0.6));
        return DitheredRamp((cross || along) ? g.lineFirst : g.floorFirst, g.steps, t, x, y);
    });
}

// Lettering drawn as rounded tubes, lit from the upper left: shade gets the
// brightness (0..1) and the height within the text (0 top .. 1 bottom) and
// returns the palette index. Pixels just outside the strokes get outline.
struct TubeText {
    std::string_view text;
    Point origin;
    TextStyle style;
    double radius = 3;    // stroke radius in pixels
    double outline = 1.5; // outline thickness in pixels (0: none)
    int outlineIndex = 0;
    Point shadowOffset{0, 0};
    std::function<int(int x, int y, int under)> shadow; // nullptr: no shadow
};

// What a tube's surface shows at one pixel.
struct TubeSample {
    double brightness; // lit from the upper left, 0..1, with a highlight
    double height;     // 0 at the top of the text .. 1 at its bottom
    double facing;     // -1 facing up .. 1 facing down
    int x, y;
};

void DrawTubeText(Canvas& c, const TubeText& t,
                  const std::function<int(const TubeSample&)>& shade) {
    const StrokeField field(LayoutText(t.text, t.origin, t.style));
    const double reach = t.radius + t.outline;
    const double top = field.Top(t.radius), bottom = field.Bottom(t.radius);
    const int margin =
        static_cast<int>(reach + std::abs(t.shadowOffset.x) + std::abs(t.shadowOffset.y) + 2);

    if (t.shadow) {
        for (int y = field.Top(margin); y <= field.Bottom(margin); ++y)
            for (int x = field.Left(margin); x <= field.Right(margin); ++x) {
                const auto s = field.At(x + 0.5 - t.shadowOffset.x, y + 0.5 - t.shadowOffset.y);
                if (s.distance <= reach && c.Inside(x, y)) c.Plot(x, y, t.shadow(x, y, c.At(x, y)));
            }
    }

    // Light from the upper left and a little in front.
    const double lx = -0.45, ly = -0.6, lz = 0.66;
    for (int y = field.Top(margin); y <= field.Bottom(margin); ++y) {
        for (int x = field.Left(margin); x <= field.Right(margin); ++x) {
            const auto s = field.At(x + 0.5, y + 0.5);
            if (s.distance <= t.radius) {
                const double r = s.distance / t.radius;
                const double nz = std::sqrt(1 - r * r);
                const double diffuse = std::max(0.0, s.dx * r * lx + s.dy * r * ly + nz * lz);
                const double specular = std::pow(diffuse, 14);
                const double brightness = Clamp01(0.08 + 0.7 * diffuse + 0.45 * specular);
                c.Plot(
                    x, y,
                    shade({brightness, Clamp01((y + 0.5 - top) / (bottom - top)), s.dy * r, x, y}));
            } else if (s.distance <= reach && t.outline > 0) {
                c.Plot(x, y, t.outlineIndex);
            }
        }
    }
}

// Small flat lettering with a one-pixel drop shadow.
void DrawSmallText(Canvas& c, std::string_view text, double centreX, double top, double scale,
                   const std::function<int(int x, int y)>& fill, int shadowIndex) {
    TextStyle style;
    style.scale = scale;
    style.spacing = 1.6;
    const Point origin{centreX - TextWidth(text, style) / 2, top};
    const StrokeField field(LayoutText(text, origin, style));
    const double radius = std::max(0.62, scale * 0.5);
    for (int pass = 0; pass < 2; ++pass) {
        const double off = pass == 0 ? 1.0 : 0.0;
        for (int y = field.Top(4); y <= field.Bottom(4); ++y)
            for (int x = field.Left(4); x <= field.Right(4); ++x)
                if (field.At(x + 0.5 - off, y + 0.5 - off).distance <= radius)
                    c.Plot(x, y, pass == 0 ? shadowIndex : fill(x, y));
    }
}

} // namespace

// ---- The first title picture ------------------------------------------------

Canvas TitlePicture() {
    Canvas c;
    // Palette layout.
    constexpr int Outline = 1, White = 2, BandFrame = 3;
    constexpr int Greys = 16, Band = 32, Subtitle = 40, Sky = 64, Floor = 128, Lines = 144;
    constexpr int Gold = 160, Shadow = 224;
    c.SetColor(0, {0, 0, 0});
    c.SetColor(Outline, {3, 0, 8});
    c.SetColor(White, {63, 63, 63});
    c.SetColor(BandFrame, {6, 2, 14});
    c.Ramp(Greys, 16, {{10, 10, 22}, {40, 40, 52}, {63, 63, 63}});
    // The band the demo turns: eight clearly different colours.
    const Rgb band[8] = {{63, 6, 6},  {63, 34, 0}, {63, 62, 6}, {10, 56, 8},
                         {0, 54, 60}, {8, 18, 63}, {36, 6, 63}, {63, 8, 46}};
    for (int k = 0; k < 8; ++k) c.SetColor(Band + k, band[k]);
    c.Ramp(Subtitle, 24, {{20, 44, 63}, {48, 60, 63}, {63, 63, 63}});
    const std::initializer_list<Rgb> sky = {{0, 0, 6},   {4, 0, 18},   {18, 2, 32},
                                            {40, 6, 40}, {60, 22, 34}, {63, 42, 30}};
    c.Ramp(Sky, 64, sky);
    c.Ramp(Floor, 16, {{34, 8, 36}, {12, 1, 20}, {3, 0, 8}});
    c.Ramp(Lines, 16, {{52, 20, 48}, {58, 12, 56}, {20, 50, 63}});
    c.Ramp(Gold, 64,
           {{5, 1, 0}, {26, 9, 0}, {50, 26, 2}, {63, 46, 10}, {63, 60, 34}, {63, 63, 58}});
    // The sky seen through the logo's shadow: the same gradient, darker.
    for (int i = 0; i < 32; ++i) {
        const Rgb s = c.Color(Sky + 2 * i);
        c.SetColor(Shadow + i, {s.r * 2 / 5, s.g * 2 / 5, s.b * 2 / 5});
    }

    constexpr int Horizon = 142;
    SkyGradient(c, 0, Horizon, Sky, 64);
    Stars(c, 0x7A21u, 260, 0, Horizon - 20, Greys, 16);
    GridFloor floor;
    floor.horizon = Horizon;
    floor.floorFirst = Floor;
    floor.lineFirst = Lines;
    floor.spacing = 0.3;
    floor.height = 0.3;
    DrawGridFloor(c, floor);
    c.FillRect(0, Horizon, W, Horizon + 1, [](int, int) { return White; });

    // The logo.
    TubeText logo;
    logo.text = "TARNWICK!";
    logo.style.slant = 0.18;
    logo.style.spacing = 1.25;
    logo.style.stretch = 1.55;
    logo.style.scale = 282.0 / TextWidth(logo.text, logo.style);
    logo.origin = {(W - 282.0) / 2, 22};
    logo.radius = 4.2;
    logo.outline = 1.6;
    logo.outlineIndex = Outline;
    logo.shadowOffset = {5, 5};
    logo.shadow = [](int, int, int under) {
        return under >= Sky && under < Sky + 64 ? Shadow + (under - Sky) / 2 : Outline;
    };
    DrawTubeText(c, logo, [](const TubeSample& s) {
        // Gold, a little brighter towards the top of the letters.
        return DitheredRamp(Gold, 64, Clamp01(s.brightness * (1.05 - 0.35 * s.height) + 0.05), s.x,
                            s.y);
    });

    // The band: a bar of diagonal stripes in the eight turning colours.
    constexpr int BandTop = 102, BandBottom = 114, BandLeft = 24, BandRight = 296;
    const double radius = (BandBottom - BandTop) / 2.0;
    const auto inBar = [&](double x, double y, double grow) {
        const double cy = (BandTop + BandBottom) / 2.0;
        const double cx = std::clamp(x, BandLeft + radius, BandRight - radius);
        return std::hypot(x - cx, y - cy) <= radius + grow;
    };
    c.FillRect(BandLeft - 3, BandTop - 3, BandRight + 3, BandBottom + 3, [&](int x, int y) {
        const double px = x + 0.5, py = y + 0.5;
        if (inBar(px, py, 0)) return Band + ((x + y) / 5) % 8;
        if (inBar(px, py, 1.6)) return BandFrame;
        return c.At(x, y);
    });

    DrawSmallText(
        c, "A REAL-TIME VGA DEMONSTRATION", W / 2.0, 122, 1.25,
        [](int x, int y) { return DitheredRamp(Subtitle, 24, (y - 121) / 9.0, x, y); }, Outline);
    return c;
}

// ---- The second title picture -------------------------------------------------

Canvas MoodPicture() {
    Canvas c;
    constexpr int Sky = 1, Sun = 64, Ridge = 128, Floor = 160, Lines = 176, Greys = 192;
    constexpr int FarHills = 208, Glow = 240;
    c.SetColor(0, {0, 0, 0});
    c.Ramp(Sky, 63, {{1, 0, 8}, {8, 1, 24}, {26, 3, 38}, {50, 8, 42}, {63, 26, 30}, {63, 46, 24}});
    c.Ramp(Sun, 64, {{63, 63, 30}, {63, 52, 12}, {63, 32, 10}, {63, 14, 34}, {54, 6, 48}});
    c.Ramp(Ridge, 32, {{2, 0, 6}, {10, 2, 20}, {30, 6, 40}, {56, 20, 52}});
    c.Ramp(Floor, 16, {{30, 6, 34}, {10, 1, 18}, {2, 0, 6}});
    c.Ramp(Lines, 16, {{56, 22, 46}, {60, 10, 56}, {40, 30, 63}});
    c.Ramp(Greys, 16, {{12, 8, 26}, {40, 36, 54}, {63, 63, 63}});
    c.Ramp(FarHills, 32, {{14, 3, 30}, {34, 8, 44}, {52, 18, 48}});
    c.Ramp(Glow, 16, {{56, 22, 46}, {63, 40, 34}, {63, 63, 50}});

    constexpr int Horizon = 134;
    SkyGradient(c, 0, Horizon, Sky, 63);
    Stars(c, 0x51E7u, 300, 0, 90, Greys, 16);

    // The sun: a gradient disc cut by slits that widen towards the horizon.
    const Point sunCentre{W / 2.0, 100};
    constexpr double SunRadius = 54;
    c.FillCircle(sunCentre, SunRadius, [&](int x, int y) {
        const double t = (y + 0.5 - (sunCentre.y - SunRadius)) / (2 * SunRadius);
        const double below = y + 0.5 - sunCentre.y;
        if (below > 0) {
            const int band = static_cast<int>(below / 9);
            const double gap = 1.0 + band * 1.1;
            if (std::fmod(below, 9.0) < gap) return c.At(x, y);
        }
        return DitheredRamp(Sun, 64, t, x, y);
    });

    // Far hills in the haze, then a near ridge rimmed with the sun's light.
    const auto hills = [](double x, double base, double amplitude, double seed) {
        return base - amplitude * (0.55 * std::sin(x * 0.021 + seed) +
                                   0.3 * std::sin(x * 0.057 + 2 * seed) +
                                   0.15 * std::sin(x * 0.131 + 3 * seed));
    };
    c.FillRect(0, 80, W, Horizon, [&](int x, int y) {
        const double top = hills(x, 122, 14, 1.7);
        if (y + 0.5 < top) return c.At(x, y);
        return DitheredRamp(FarHills, 32, 1 - (y - top) / (Horizon - top + 1), x, y);
    });
    // Two sharp mountains that frame the sun.
    const auto mountain = [](double x, double peakX, double peakY, double baseHalf) {
        const double d = std::abs(x - peakX) / baseHalf;
        return peakY + (Horizon - peakY) * std::pow(d, 0.85) +
               3 * std::sin(x * 0.45) * std::min(1.0, d * 3);
    };
    c.FillRect(0, 60, W, Horizon, [&](int x, int y) {
        const double top = std::min(
            {mountain(x, 38, 76, 110), mountain(x, 286, 70, 100), mountain(x, 112, 108, 60)});
        if (y + 0.5 < top) return c.At(x, y);
        // Lit along the crest, sinking into shadow below it.
        const double depth = (y + 0.5 - top) / 14.0;
        const double rim = std::exp(-depth * 2.2);
        const double side = x < W / 2 ? Clamp01((x - 20) / 120.0) : Clamp01((300 - x) / 120.0);
        return DitheredRamp(Ridge, 32, Clamp01(0.12 + 0.85 * rim * (0.4 + 0.6 * side)), x, y);
    });

    GridFloor floor;
    floor.horizon = Horizon;
    floor.floorFirst = Floor;
    floor.lineFirst = Lines;
    floor.spacing = 0.26;
    floor.height = 0.3;
    floor.scroll = 0.15;
    DrawGridFloor(c, floor);
    // The horizon glows where the sun meets it.
    c.FillRect(0, Horizon, W, Horizon + 2, [&](int x, int y) {
        const double off = (x + 0.5 - sunCentre.x) / 90;
        return DitheredRamp(Glow, 16, std::exp(-off * off) * (y == Horizon ? 1.0 : 0.55), x, y);
    });
    // The sun's reflection on the floor, in broken streaks.
    Random random(0xB0A7u);
    for (int y = Horizon + 2; y < H; y += 2) {
        const double spread = 30 + (y - Horizon) * 0.9;
        const int streaks = 3;
        for (int s = 0; s < streaks; ++s) {
            const double centre = sunCentre.x + (random.Unit() - 0.5) * spread;
            const double half = (4 + random.Unit() * 14) * (1 - (y - Horizon) / 90.0);
            for (int x = static_cast<int>(centre - half); x <= static_cast<int>(centre + half); ++x)
                c.Plot(x, y, DitheredRamp(Sun + 20, 40, (y - Horizon) / 70.0, x, y));
        }
    }
    return c;
}

// ---- The closing picture -----------------------------------------------------

Canvas ClosingPicture() {
    Canvas c;
    constexpr int Sky = 1, Sea = 64, Moon = 96, ChromeTop = 128, ChromeBottom = 160;
    constexpr int Shimmer = 192, Greys = 208, Small = 224, Outline = 240, Shadow = 241;
    c.SetColor(0, {0, 0, 0});
    c.Ramp(Sky, 63, {{0, 0, 4}, {2, 3, 16}, {10, 8, 30}, {30, 16, 40}, {54, 30, 40}, {63, 46, 36}});
    c.Ramp(Sea, 32, {{36, 22, 40}, {14, 10, 30}, {4, 4, 16}, {1, 1, 6}});
    c.Ramp(Moon, 32, {{30, 30, 28}, {52, 52, 44}, {63, 63, 56}});
    // Chrome: a sky-blue upper half over a warm, earthy lower half.
    c.Ramp(ChromeTop, 32, {{4, 10, 30}, {24, 40, 60}, {52, 60, 63}, {63, 63, 63}});
    c.Ramp(ChromeBottom, 32, {{14, 6, 2}, {36, 20, 8}, {56, 40, 22}, {63, 58, 44}});
    c.Ramp(Shimmer, 16, {{40, 30, 40}, {63, 60, 50}});
    c.Ramp(Greys, 16, {{8, 8, 20}, {40, 40, 52}, {63, 63, 63}});
    c.Ramp(Small, 16, {{63, 50, 40}, {63, 63, 58}});
    c.SetColor(Outline, {2, 1, 8});
    c.SetColor(Shadow, {1, 1, 6});

    constexpr int Horizon = 128;
    SkyGradient(c, 0, Horizon, Sky, 63);
    Stars(c, 0xC105u, 340, 0, 100, Greys, 16);

    // A full moon with a soft edge light and a few darker seas.
    const Point moon{264, 30};
    constexpr double MoonRadius = 17;
    c.FillCircle(moon, MoonRadius + 3, [&](int x, int y) {
        const double d = std::hypot(x + 0.5 - moon.x, y + 0.5 - moon.y);
        if (d > MoonRadius) return c.At(x, y) + 4 < Sky + 63 ? c.At(x, y) + 4 : c.At(x, y);
        const double u = (x + 0.5 - moon.x) / MoonRadius, v = (y + 0.5 - moon.y) / MoonRadius;
        const double nz = std::sqrt(std::max(0.0, 1 - u * u - v * v));
        double light = 0.45 + 0.55 * (nz * 0.7 - u * 0.3 - v * 0.2);
        const double seas =
            std::sin(u * 5.1 + 1) * std::sin(v * 4.3 + 0.4) + 0.6 * std::sin(u * 9 + v * 7);
        if (seas > 0.55) light -= 0.22;
        return DitheredRamp(Moon, 32, Clamp01(light), x, y);
    });

    // The sea: darker towards the viewer, with swells and the moon's path.
    c.FillRows(Horizon, H, [&](int x, int y) {
        const double t = double(y - Horizon) / (H - Horizon);
        const double swell = 0.06 * std::sin(x * 0.09 + y * 1.7) * (1 - t);
        return DitheredRamp(Sea, 32, Clamp01(std::pow(t, 0.7) + swell), x, y);
    });
    Random random(0x5EA5u);
    for (int y = Horizon + 1; y < H; ++y) {
        const double t = double(y - Horizon) / (H - Horizon);
        const int dashes = 2 + static_cast<int>(t * 4);
        for (int s = 0; s < dashes; ++s) {
            const double centre = moon.x + (random.Unit() - 0.5) * (10 + 70 * t);
            const double half = 1 + random.Unit() * (2 + 9 * t);
            if (random.Unit() < 0.35) continue;
            for (int x = static_cast<int>(centre - half); x <= static_cast<int>(centre + half); ++x)
                c.Plot(x, y, DitheredRamp(Shimmer, 16, 1 - t * 0.8, x, y));
        }
    }
    c.FillRect(0, Horizon, W, Horizon + 1, [](int, int) { return Shimmer + 6; });

    // THE END, in chrome.
    TubeText title;
    title.text = "THE END";
    title.style.spacing = 1.6;
    title.style.stretch = 1.45;
    title.style.slant = 0.12;
    title.style.scale = 236.0 / TextWidth(title.text, title.style);
    title.origin = {(W - 236.0) / 2, 56};
    title.radius = 4.6;
    title.outline = 1.8;
    title.outlineIndex = Outline;
    title.shadowOffset = {4, 5};
    title.shadow = [](int, int, int) { return Shadow; };
    DrawTubeText(c, title, [](const TubeSample& s) {
        // Chrome mirrors the world: surfaces facing up show the sky, darkest
        // overhead and pale at the horizon; surfaces facing down show the
        // ground, dark at the horizon and warmer nearer the viewer.
        const double reflect = s.height + 0.3 * s.facing;
        constexpr double Horizon = 0.55;
        if (reflect < Horizon)
            return DitheredRamp(ChromeTop, 32,
                                Clamp01(reflect / Horizon * 0.8 + s.brightness * 0.3 - 0.05), s.x,
                                s.y);
        return DitheredRamp(ChromeBottom, 32,
                            Clamp01((reflect - Horizon) / (1 - Horizon) * 0.6 + s.brightness * 0.4),
                            s.x, s.y);
    });

    DrawSmallText(
        c, "THANKS FOR WATCHING", W / 2.0, 148, 1.6,
        [](int x, int y) { return DitheredRamp(Small, 16, (y - 147) / 11.0, x, y); }, Shadow);
    DrawSmallText(
        c, "TARNWICK - MADE WITH 256 COLOURS", W / 2.0, 172, 1.05,
        [](int x, int y) { return DitheredRamp(Small, 16, (y - 171) / 7.0, x, y); }, Shadow);
    return c;
}

} // namespace pictures
