#include "icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace icon {

namespace {

struct Colour {
    double r, g, b;
};

// The shapes, in a unit square (y down).
constexpr double Inset = 0.03;  // the margin around the rounded square
constexpr double Corner = 0.18; // its corner radius
constexpr double Horizon = 0.64;
constexpr Colour SkyTop{0x1a, 0x0b, 0x3d}, SkyLow{0xc2, 0x18, 0x6b};
constexpr double SunX = 0.5, SunY = 0.58, SunRadius = 0.27;
constexpr Colour SunTop{0xff, 0xe0, 0x4a}, SunLow{0xff, 0x5e, 0x3a};
// The gaps across the sun's lower half: top and bottom of each.
constexpr double SunGaps[][2] = {{0.47, 0.49}, {0.525, 0.55}, {0.585, 0.62}};
constexpr Colour Ground{0x14, 0x05, 0x24}, Grid{0xff, 0x3f, 0xb4};
constexpr double GridWidth = 0.022;
// The grid's lines across, nearer as they go down, and the lines that run
// to the vanishing point, where they meet the square's bottom.
constexpr double GridRows[] = {0.665, 0.70, 0.76, 0.85};
constexpr double GridColumns[] = {-0.7, -0.25, 0.08, 0.32, 0.5, 0.68, 0.92, 1.25, 1.7};
// A maskable icon's shape stays within this radius of the centre.
constexpr double MaskableSafeRadius = 0.4;

Colour Mix(Colour a, Colour b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

bool InsideFrame(double x, double y) {
    const double lo = Inset + Corner, hi = 1 - Inset - Corner;
    const double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    return x >= Inset && x <= 1 - Inset && y >= Inset && y <= 1 - Inset &&
           dx * dx + dy * dy <= Corner * Corner;
}

// Distance from p to the segment a-b, when p lies beside it (butt ends).
bool NearSegment(double px, double py, double ax, double ay, double bx, double by, double half) {
    const double vx = bx - ax, vy = by - ay;
    const double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
    if (t < 0 || t > 1) return false;
    const double cx = ax + t * vx - px, cy = ay + t * vy - py;
    return cx * cx + cy * cy <= half * half;
}

// The colour at (x, y); false outside the rounded square. lineWidth: the
// grid's, at least a pixel wide in small icons.
bool ColourAt(double x, double y, double lineWidth, Colour& out) {
    if (!InsideFrame(x, y)) return false;
    if (y < Horizon) {
        out = Mix(SkyTop, SkyLow, (y - Inset) / (Horizon - Inset));
        const double dx = x - SunX, dy = y - SunY;
        bool inGap = false;
        for (const auto& gap : SunGaps) inGap |= y >= gap[0] && y < gap[1];
        if (dx * dx + dy * dy <= SunRadius * SunRadius && !inGap)
            out = Mix(SunTop, SunLow, (y - (SunY - SunRadius)) / (Horizon - (SunY - SunRadius)));
        return true;
    }
    out = Ground;
    const double half = lineWidth / 2;
    bool onGrid = std::abs(y - Horizon) <= half;
    for (double row : GridRows) onGrid |= std::abs(y - row) <= half;
    for (double column : GridColumns) onGrid |= NearSegment(x, y, SunX, Horizon, column, 1.0, half);
    if (onGrid) out = Grid;
    return true;
}

std::string Hex(Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(c.r), static_cast<int>(c.g),
                  static_cast<int>(c.b));
    return text;
}

// A number in the SVG's 256-unit space.
std::string U(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v * 256);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The icon at scale (1: the rounded square fills the picture) about the
// picture's centre, over background (nullptr: transparent).
std::vector<uint8_t> Draw(int size, double scale, const Colour* background) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    // Each pixel is the average of Samples x Samples points in it.
    constexpr int Samples = 6;
    const double lineWidth = std::max(GridWidth, 1.0 / (size * scale));
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    double x = (px + (sx + 0.5) / Samples) / size;
                    double y = (py + (sy + 0.5) / Samples) / size;
                    // At scale 1 the points are taken as they are, to the last bit.
                    if (scale != 1.0) {
                        x = 0.5 + (x - 0.5) / scale;
                        y = 0.5 + (y - 0.5) / scale;
                    }
                    Colour c{};
                    if (!ColourAt(x, y, lineWidth, c)) {
                        if (!background) continue;
                        c = *background;
                    }
                    r += c.r, g += c.g, b += c.b;
                    ++covered;
                }
            }
            uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            if (covered == 0) continue;
            out[0] = static_cast<uint8_t>(std::lround(r / covered));
            out[1] = static_cast<uint8_t>(std::lround(g / covered));
            out[2] = static_cast<uint8_t>(std::lround(b / covered));
            out[3] = static_cast<uint8_t>(std::lround(255.0 * covered / (Samples * Samples)));
        }
    }
    return rgba;
}

} // namespace

std::vector<uint8_t> DrawIcon(int size) {
    return Draw(size, 1.0, nullptr);
}

std::vector<uint8_t> DrawMaskableIcon(int size) {
    // The rounded square's farthest points from the centre are on its
    // corners' arcs; scaled so that they reach the safe circle (radius 0.4).
    const double cornerCentre = 0.5 - Inset - Corner;
    const double reach = cornerCentre * std::sqrt(2.0) + Corner;
    return Draw(size, MaskableSafeRadius / reach, &SkyTop);
}

std::string IconSvg() {
    const double sunTop = SunY - SunRadius;
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
         "viewBox=\"0 0 256 256\">\n";
    s += "  <title>Tarnwick</title>\n  <defs>\n";
    s += "    <linearGradient id=\"sky\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" +
         U(Inset) + "\" x2=\"0\" y2=\"" + U(Horizon) + "\">\n";
    s += "      <stop offset=\"0\" stop-color=\"" + Hex(SkyTop) + "\"/>\n";
    s += "      <stop offset=\"1\" stop-color=\"" + Hex(SkyLow) + "\"/>\n    </linearGradient>\n";
    s += "    <linearGradient id=\"sun\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" +
         U(sunTop) + "\" x2=\"0\" y2=\"" + U(Horizon) + "\">\n";
    s += "      <stop offset=\"0\" stop-color=\"" + Hex(SunTop) + "\"/>\n";
    s += "      <stop offset=\"1\" stop-color=\"" + Hex(SunLow) + "\"/>\n    </linearGradient>\n";
    s += "    <clipPath id=\"frame\">\n      <rect x=\"" + U(Inset) + "\" y=\"" + U(Inset) +
         "\" width=\"" + U(1 - 2 * Inset) + "\" height=\"" + U(1 - 2 * Inset) + "\" rx=\"" +
         U(Corner) + "\"/>\n    </clipPath>\n";
    // The sun shows between its gaps, above the horizon.
    s += "    <clipPath id=\"bands\">\n";
    double from = 0;
    for (const auto& gap : SunGaps) {
        s += "      <rect x=\"0\" y=\"" + U(from) + "\" width=\"256\" height=\"" +
             U(gap[0] - from) + "\"/>\n";
        from = gap[1];
    }
    s += "      <rect x=\"0\" y=\"" + U(from) + "\" width=\"256\" height=\"" + U(Horizon - from) +
         "\"/>\n    </clipPath>\n  </defs>\n";
    s += "  <g clip-path=\"url(#frame)\">\n";
    s += "    <rect width=\"256\" height=\"" + U(Horizon) + "\" fill=\"url(#sky)\"/>\n";
    s += "    <circle cx=\"" + U(SunX) + "\" cy=\"" + U(SunY) + "\" r=\"" + U(SunRadius) +
         "\" fill=\"url(#sun)\" clip-path=\"url(#bands)\"/>\n";
    s += "    <rect y=\"" + U(Horizon) + "\" width=\"256\" height=\"" + U(1 - Horizon) +
         "\" fill=\"" + Hex(Ground) + "\"/>\n";
    s += "    <g stroke=\"" + Hex(Grid) + "\" stroke-width=\"" + U(GridWidth) + "\">\n";
    s += "      <line x1=\"0\" y1=\"" + U(Horizon) + "\" x2=\"256\" y2=\"" + U(Horizon) + "\"/>\n";
    for (double row : GridRows)
        s += "      <line x1=\"0\" y1=\"" + U(row) + "\" x2=\"256\" y2=\"" + U(row) + "\"/>\n";
    for (double column : GridColumns)
        s += "      <line x1=\"" + U(SunX) + "\" y1=\"" + U(Horizon) + "\" x2=\"" + U(column) +
             "\" y2=\"256\"/>\n";
    s += "    </g>\n  </g>\n</svg>\n";
    return s;
}

std::vector<uint8_t> IconIco(const std::vector<std::pair<int, std::vector<uint8_t>>>& pngs) {
    std::vector<uint8_t> ico;
    auto put16 = [&](uint32_t v) {
        ico.push_back(static_cast<uint8_t>(v));
        ico.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(0); // reserved
    put16(1); // an icon, not a cursor
    put16(static_cast<uint32_t>(pngs.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(pngs.size());
    for (const auto& [size, png] : pngs) {
        ico.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size)); // 0 stands for 256
        ico.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
        ico.push_back(0); // no palette
        ico.push_back(0);
        put16(1);  // planes
        put16(32); // bits per pixel
        put32(static_cast<uint32_t>(png.size()));
        put32(offset);
        offset += static_cast<uint32_t>(png.size());
    }
    for (const auto& entry : pngs) ico.insert(ico.end(), entry.second.begin(), entry.second.end());
    return ico;
}

} // namespace icon
