// A 320x200 picture of palette indices with its own 256-colour palette, the
// drawing helpers the artwork is made with, and the PCX encoder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace pictures {

// A colour as the display holds it: red, green, blue, each 0..63.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Point {
    double x = 0, y = 0;
};

// Gives the palette index for pixel (x, y) of a shape being filled.
using Shader = std::function<int(int x, int y)>;

class Canvas {
  public:
    static constexpr int Width = 320;
    static constexpr int Height = 200;

    Canvas();

    // ---- Palette ----
    void SetColor(int index, Rgb color);
    Rgb Color(int index) const { return palette_.at(index); }
    // count entries from first, spread evenly along the colour stops.
    void Ramp(int first, int count, std::initializer_list<Rgb> stops);

    // ---- Pixels ----
    void Plot(int x, int y, int index);
    int At(int x, int y) const;
    bool Inside(int x, int y) const { return x >= 0 && x < Width && y >= 0 && y < Height; }

    // Every pixel of rows y0..y1-1 gets shader(x, y).
    void FillRows(int y0, int y1, const Shader& shader);
    void FillRect(int x0, int y0, int x1, int y1, const Shader& shader);
    // Pixels whose centre lies inside the circle / the polygon (even-odd rule).
    void FillCircle(Point centre, double radius, const Shader& shader);
    void FillPolygon(const std::vector<Point>& points, const Shader& shader);

    // ---- Output ----
    // The picture as a 320x200, 8-bit, single-plane PCX file with its
    // 256-colour palette at the end.
    std::vector<uint8_t> EncodePcx() const;

  private:
    std::vector<uint8_t> pixels_;
    std::array<Rgb, 256> palette_{};
};

// An index along a ramp of count entries from first, for a position t in
// 0..1, with ordered dithering so that smooth gradients show no bands.
int DitheredRamp(int first, int count, double t, int x, int y);

// A small, repeatable source of pseudo-random numbers for star fields.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next();
    // Uniform in [0, 1).
    double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }

  private:
    uint32_t state_;
};

// Writes bytes to path; false when the file cannot be written.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace pictures
