/*
 * Turns text into line segments of a stroke font and measures how far a point lies from them.
 * GlyphFor builds each character as polylines on a grid whose y runs from 0 at the top to 6 at the
 * baseline, using Arc and Then to chain curved and straight pieces into one polyline. LayoutText
 * places the glyphs at a running pen position, applies scale, slant and stretch, and splits every
 * polyline into segments. StrokeField keeps those segments with their bounding box for
 * Left/Right/Top/Bottom, and At finds the nearest segment by checking every one.
 */
#include "font.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pictures {

namespace {

using Polyline = std::vector<Point>;

struct Glyph {
    // Pen step in font units before style.spacing is added; most glyphs use 4, narrow marks 1 to
    // 3.
    double advance = 4; // font units
    std::vector<Polyline> strokes;
};

// An elliptical arc from angle a0 to a1 in degrees (0 right, 90 up),
// continuing the polyline so far.
Polyline Arc(Polyline line, Point c, double rx, double ry, double a0, double a1) {
    // One step per 10 degrees, never fewer than 4; a sweep from 90 to -90 gives 18 steps, so 19
    // points are appended.
    const int steps = std::max(4, static_cast<int>(std::abs(a1 - a0) / 10));
    for (int i = 0; i <= steps; ++i) {
        // Interpolates from a0 to a1, so a1 below a0 sweeps clockwise, as the right-hand bowls of
        // B, D, P and R do.
        const double a = (a0 + (a1 - a0) * i / steps) * std::numbers::pi / 180;
        // y is subtracted because font y grows downward, which puts 90 degrees at the top of the
        // ellipse.
        line.push_back({c.x + rx * std::cos(a), c.y - ry * std::sin(a)});
    }
    return line;
}

Polyline Then(Polyline line, std::initializer_list<Point> more) {
    line.insert(line.end(), more);
    return line;
}

// A 0.05-unit segment rather than a single point, because LayoutText turns only pairs of points
// into segments and a lone point would vanish.
Polyline Dot(double x, double y) {
    return {{x, y}, {x, y + 0.05}};
}

// '0' shares the O glyph, and any character without a case falls to the blank default.
Glyph GlyphFor(char c) {
    switch (c) {
    case 'A':
        return {4, {{{0, 6}, {2, 0}, {4, 6}}, {{0.7, 4}, {3.3, 4}}}};
    case 'B':
        return {4,
                {Then(Arc({{0, 3}, {0, 0}, {2.5, 0}}, {2.5, 1.5}, 1.5, 1.5, 90, -90), {{0, 3}}),
                 Then(Arc({{0, 3}, {2.4, 3}}, {2.4, 4.5}, 1.6, 1.5, 90, -90), {{0, 6}, {0, 3}})}};
    case 'C':
        return {4, {Arc({}, {2, 3}, 2, 3, 45, 315)}};
    case 'D':
        return {4, {Then(Arc({{0, 0}, {1.2, 0}}, {1.2, 3}, 2.8, 3, 90, -90), {{0, 6}, {0, 0}})}};
    case 'E':
        return {4, {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}}};
    case 'F':
        return {4, {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}}};
    case 'G':
        return {4, {Then(Arc({}, {2, 3}, 2, 3, 45, 360), {{2.2, 3}})}};
    case 'H':
        return {4, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}};
    case 'I':
        return {2, {{{1, 0}, {1, 6}}, {{0, 0}, {2, 0}}, {{0, 6}, {2, 6}}}};
    case 'J':
        return {4, {Arc({{4, 0}, {4, 4.2}}, {2, 4.2}, 2, 1.8, 0, -180)}};
    case 'K':
        return {4, {{{0, 0}, {0, 6}}, {{4, 0}, {0, 3.8}}, {{1.5, 2.4}, {4, 6}}}};
    case 'L':
        return {4, {{{0, 0}, {0, 6}, {4, 6}}}};
    case 'M':
        return {5, {{{0, 6}, {0, 0}, {2.5, 4}, {5, 0}, {5, 6}}}};
    case 'N':
        return {4, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}};
    case 'O':
    case '0':
        return {4, {Arc({}, {2, 3}, 2, 3, 0, 360)}};
    case 'P':
        return {4,
                {Then(Arc({{0, 6}, {0, 0}, {2.4, 0}}, {2.4, 1.6}, 1.6, 1.6, 90, -90), {{0, 3.2}})}};
    case 'Q':
        return {4, {Arc({}, {2, 3}, 2, 3, 0, 360), {{2.4, 4.4}, {4.2, 6.4}}}};
    case 'R':
        return {4,
                {Then(Arc({{0, 6}, {0, 0}, {2.4, 0}}, {2.4, 1.6}, 1.6, 1.6, 90, -90), {{0, 3.2}}),
                 {{2, 3.2}, {4, 6}}}};
    case 'S':
        return {4, {Arc(Arc({}, {2, 1.5}, 2, 1.5, 20, 270), {2, 4.5}, 2, 1.5, 90, -160)}};
    case 'T':
        return {4, {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}};
    case 'U':
        return {4, {Then(Arc({{0, 0}, {0, 4}}, {2, 4}, 2, 2, 180, 360), {{4, 0}})}};
    case 'V':
        return {4, {{{0, 0}, {2, 6}, {4, 0}}}};
    case 'W':
        return {5, {{{0, 0}, {1.2, 6}, {2.5, 2.2}, {3.8, 6}, {5, 0}}}};
    case 'X':
        return {4, {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}}};
    case 'Y':
        return {4, {{{0, 0}, {2, 3}, {4, 0}}, {{2, 3}, {2, 6}}}};
    case 'Z':
        return {4, {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}}};
    case '1':
        return {3, {{{0.5, 1}, {1.8, 0}, {1.8, 6}}, {{0.5, 6}, {3, 6}}}};
    case '2':
        return {4, {Then(Arc({}, {2, 1.8}, 2, 1.8, 160, -30), {{0, 6}, {4, 6}})}};
    case '3':
        return {4, {Arc(Arc({}, {2, 1.5}, 2, 1.5, 150, -90), {2, 4.5}, 2, 1.5, 90, -150)}};
    case '4':
        return {4, {{{3, 6}, {3, 0}, {0, 4}, {4, 4}}}};
    case '5':
        return {
            4,
            {Then(Arc({{4, 0}, {0, 0}, {0, 2.6}, {2, 2.6}}, {2, 4.3}, 2, 1.7, 90, -90), {{0, 6}})}};
    case '6':
        return {4, {Arc({}, {2, 4.2}, 2, 1.8, 0, 360), {{0.05, 4}, {2.8, 0}}}};
    case '7':
        return {4, {{{0, 0}, {4, 0}, {1.5, 6}}}};
    case '8':
        return {4, {Arc({}, {2, 1.5}, 1.7, 1.5, 0, 360), Arc({}, {2, 4.5}, 2, 1.5, 0, 360)}};
    case '9':
        return {4, {Arc({}, {2, 1.8}, 2, 1.8, 0, 360), {{3.95, 2}, {1.2, 6}}}};
    case '!':
        return {1, {{{0.5, 0}, {0.5, 4.2}}, Dot(0.5, 5.9)}};
    case '.':
        return {1, {Dot(0.5, 5.9)}};
    case ',':
        return {1, {{{0.8, 5.6}, {0.2, 6.8}}}};
    case '\'':
        return {1, {{{0.5, 0}, {0.5, 1.6}}}};
    case ':':
        return {1, {Dot(0.5, 2), Dot(0.5, 5.9)}};
    case '-':
        return {3, {{{0.3, 3}, {2.7, 3}}}};
    default: // space and anything the pictures do not use
        return {2.5, {}};
    }
}

} // namespace

// penX is in font units and is scaled only inside place, so spacing and advance scale with the
// text.
std::vector<Segment> LayoutText(std::string_view text, Point origin, const TextStyle& style) {
    std::vector<Segment> out;
    double penX = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph g = GlyphFor(text[i]);
        const auto place = [&](Point p) {
            // Slant is weighted by 6 - p.y, so baseline points stay put and the top leans right by
            // 6 * slant; with slant 0.25 and scale 2, point (0, 0) of the first glyph lands 3
            // pixels right of origin.x.
            return Point{origin.x + (penX + p.x + style.slant * (6 - p.y)) * style.scale,
                         origin.y + p.y * style.scale * style.stretch};
        };
        // Each adjacent pair of points becomes one segment, so a polyline of n points yields n - 1
        // segments.
        for (const Polyline& line : g.strokes)
            for (std::size_t k = 0; k + 1 < line.size(); ++k)
                out.push_back({place(line[k]), place(line[k + 1])});
        penX += g.advance + style.spacing;
    }
    return out;
}

double TextWidth(std::string_view text, const TextStyle& style) {
    double units = 0;
    // For "AB" with spacing 1.5 this sums 4 + 1.5 + 4 + 1.5, and the next line drops the trailing
    // 1.5, leaving 9.5 units.
    for (char c : text) units += GlyphFor(c).advance + style.spacing;
    if (!text.empty()) units -= style.spacing;
    // The slant term adds the lean of the top row; empty text therefore still returns slant * 6 *
    // scale.
    return (units + style.slant * 6) * style.scale;
}

// With no segments the box stays at its 1e9 / -1e9 start, so Left exceeds Right and a loop between
// them runs zero times.
StrokeField::StrokeField(std::vector<Segment> segments) : segments_(std::move(segments)) {
    for (const Segment& s : segments_) {
        for (Point p : {s.a, s.b}) {
            minX_ = std::min(minX_, p.x);
            maxX_ = std::max(maxX_, p.x);
            minY_ = std::min(minY_, p.y);
            maxY_ = std::max(maxY_, p.y);
        }
    }
}

StrokeField::Sample StrokeField::At(double x, double y) const {
    Sample best;
    double bestSquared = 1e18, bestX = 0, bestY = 0;
    for (const Segment& s : segments_) {
        const double ex = s.b.x - s.a.x, ey = s.b.y - s.a.y;
        const double length = ex * ex + ey * ey;
        // A zero-length segment gets t = 0, which measures to its single point.
        double t = length > 0 ? ((x - s.a.x) * ex + (y - s.a.y) * ey) / length : 0;
        // Clamping keeps the nearest point on the segment itself rather than on its infinite
        // extension.
        t = std::clamp(t, 0.0, 1.0);
        const double dx = x - (s.a.x + t * ex), dy = y - (s.a.y + t * ey);
        const double squared = dx * dx + dy * dy;
        // Strict comparison keeps the earlier segment when two are equally near.
        if (squared < bestSquared) {
            bestSquared = squared;
            bestX = dx;
            bestY = dy;
        }
    }
    // With no segments bestSquared stays 1e18, giving distance 1e9, the same as Sample's default.
    best.distance = std::sqrt(bestSquared);
    // On a centre line the direction is undefined, so dx and dy stay 0.
    if (best.distance > 1e-9) {
        best.dx = bestX / best.distance;
        best.dy = bestY / best.distance;
    }
    return best;
}

// Floor on the minimum and ceil on the maximum make the whole grown box fit inside the bounds:
// minX_ 10.3 with margin 2 gives 8.
int StrokeField::Left(double margin) const {
    return static_cast<int>(std::floor(minX_ - margin));
}
int StrokeField::Right(double margin) const {
    return static_cast<int>(std::ceil(maxX_ + margin));
}
int StrokeField::Top(double margin) const {
    return static_cast<int>(std::floor(minY_ - margin));
}
int StrokeField::Bottom(double margin) const {
    return static_cast<int>(std::ceil(maxY_ + margin));
}

} // namespace pictures
