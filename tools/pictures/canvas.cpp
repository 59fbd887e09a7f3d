/*
 * Holds an indexed picture: one byte per pixel and a palette of six-bit Rgb entries. Every drawing
 * call ends in Plot, which drops pixels off the grid, and the fill methods ask a shader for each
 * pixel's palette index. Ramp fills runs of palette entries by blending colour stops, and
 * DitheredRamp maps a 0..1 value onto such a run with a 4x4 ordered dither. EncodePcx packs pixels
 * and palette into PCX bytes, and WriteFile stores them through a temporary file and a rename.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace pictures {

Canvas::Canvas() : pixels_(Width * Height, 0) {}

void Canvas::SetColor(int index, Rgb color) {
    const auto clamp = [](int v) { return std::clamp(v, 0, 63); };
    // palette_.at throws std::out_of_range for an index outside the palette, and each channel is
    // kept to 0..63.
    palette_.at(index) = {clamp(color.r), clamp(color.g), clamp(color.b)};
}

void Canvas::Ramp(int first, int count, std::initializer_list<Rgb> stops) {
    const std::vector<Rgb> s(stops);
    for (int i = 0; i < count; ++i) {
        // Example: count 5 with three stops, i = 3 gives t = 0.75, at = 1.5, k = 1, f = 0.5,
        // halfway between stops 1 and 2. Capping k at size-2 lets the last entry use the last pair
        // with f = 1.
        const double t = count > 1 ? double(i) / (count - 1) : 0.0;
        const double at = t * (s.size() - 1);
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(at), s.size() - 2);
        const double f = at - k;
        const auto mix = [f](int a, int b) {
            return static_cast<int>(std::lround(a + (b - a) * f));
        };
        SetColor(first + i,
                 {mix(s[k].r, s[k + 1].r), mix(s[k].g, s[k + 1].g), mix(s[k].b, s[k + 1].b)});
    }
}

void Canvas::Plot(int x, int y, int index) {
    // Indices are stored as bytes.
    if (Inside(x, y)) pixels_[y * Width + x] = static_cast<uint8_t>(index);
}

int Canvas::At(int x, int y) const {
    // Reads outside the grid give 0.
    return Inside(x, y) ? pixels_[y * Width + x] : 0;
}

void Canvas::FillRows(int y0, int y1, const Shader& shader) {
    FillRect(0, y0, Width, y1, shader);
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, const Shader& shader) {
    for (int y = std::max(y0, 0); y < std::min(y1, Height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, Width); ++x) Plot(x, y, shader(x, y));
}

void Canvas::FillCircle(Point c, double radius, const Shader& shader) {
    const int y0 = static_cast<int>(std::floor(c.y - radius));
    const int y1 = static_cast<int>(std::ceil(c.y + radius));
    for (int y = y0; y <= y1; ++y) {
        for (int x = static_cast<int>(std::floor(c.x - radius));
             x <= static_cast<int>(std::ceil(c.x + radius)); ++x) {
            const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
            // The test is at pixel centres; checking Inside first also keeps the shader from
            // running off the canvas.
            if (dx * dx + dy * dy <= radius * radius && Inside(x, y)) Plot(x, y, shader(x, y));
        }
    }
}

void Canvas::FillPolygon(const std::vector<Point>& points, const Shader& shader) {
    // Scanline fill: each row's crossings at the pixel centres, in pairs.
    for (int y = 0; y < Height; ++y) {
        const double cy = y + 0.5;
        std::vector<double> crossings;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point a = points[i], b = points[(i + 1) % points.size()];
            // The half-open test counts a vertex shared by two edges once and never takes a
            // horizontal edge, so b.y - a.y is never zero here.
            if ((a.y <= cy) != (b.y <= cy))
                crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Fills the pixels whose centres lie between the crossings: 3.2 and 7.6 give x0 = 3
            // and x1 = 8, so pixels 3..7.
            const int x0 = static_cast<int>(std::ceil(crossings[i] - 0.5));
            const int x1 = static_cast<int>(std::ceil(crossings[i + 1] - 0.5));
            for (int x = std::max(x0, 0); x < std::min(x1, Width); ++x) Plot(x, y, shader(x, y));
        }
    }
}

std::vector<uint8_t> Canvas::EncodePcx() const {
    std::vector<uint8_t> out(128, 0);
    const auto put16 = [&out](int at, int value) {
        out[at] = static_cast<uint8_t>(value & 0xFF);
        out[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    out[0] = 10; // manufacturer
    out[1] = 5;  // version: 256-colour palette at the end
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel
    put16(4, 0);
    put16(6, 0);
    put16(8, Width - 1);
    put16(10, Height - 1);
    put16(12, 72); // dots per inch
    put16(14, 72);
    out[65] = 1; // colour planes
    put16(66, Width);
    put16(68, 1); // palette info: colour

    // Each line on its own: a run never crosses a line end. A single byte
    // that looks like a run code (192 or more) is written as a run of one.
    for (int y = 0; y < Height; ++y) {
        const uint8_t* row = &pixels_[y * Width];
        for (int x = 0; x < Width;) {
            const uint8_t v = row[x];
            int n = 1;
            while (x + n < Width && n < 63 && row[x + n] == v) ++n;
            // Five pixels of 7 become 0xC5, 7; a lone 200 becomes 0xC1, 200.
            if (n > 1 || v >= 192) out.push_back(static_cast<uint8_t>(0xC0 | n));
            out.push_back(v);
            x += n;
        }
    }

    // 12 is the marker byte before the palette.
    out.push_back(12);
    for (const Rgb& c : palette_) {
        // Six bits to eight, so that 63 is full intensity in a viewer too.
        for (int v : {c.r, c.g, c.b}) out.push_back(static_cast<uint8_t>((v << 2) | (v >> 4)));
    }
    return out;
}

int DitheredRamp(int first, int count, double t, int x, int y) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Example: count 5, t = 0.3 gives at = 1.2; only cells with bayer 13..15 reach 2.0, so 3 of 16
    // pixels step up to entry 2.
    const double threshold = (bayer[y & 3][x & 3] + 0.5) / 16.0;
    const double at = std::clamp(t, 0.0, 1.0) * (count - 1);
    // The min keeps t = 1 plus a threshold from passing the last entry.
    const int step = std::min(static_cast<int>(at + threshold), count - 1);
    return first + step;
}

uint32_t Random::Next() {
    // Each call advances the state, so a given seed always repeats the same sequence, which keeps
    // the stars and streaks the same from build to build.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written beside the target and renamed over it, so that a failed build
    // never leaves a half-written picture that looks up to date.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream failed, so flush reports it here.
        if (!out.flush()) {
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace pictures
