// The pictures' lettering: a small stroke font, each glyph a few polylines on
// a 4-unit-wide, 6-unit-high grid, drawn as thick strokes of any size.
#pragma once

#include <string_view>
#include <vector>

#include "canvas.h"

namespace pictures {

struct Segment {
    Point a, b;
};

struct TextStyle {
    double scale = 1.0;   // pixels per font unit across
    double spacing = 1.5; // font units between glyphs
    double slant = 0.0;   // rightward lean per unit of height
    double stretch = 1.0; // height over width: tall, narrow letters above 1
};

// The text's strokes in pixel coordinates, its top-left corner at origin;
// capitals are 6 * scale * stretch pixels high.
std::vector<Segment> LayoutText(std::string_view text, Point origin, const TextStyle& style);
// The width of the text in pixels.
double TextWidth(std::string_view text, const TextStyle& style);

// The distance from a point to the nearest stroke, and the direction from that
// stroke to the point (for shading strokes as rounded tubes).
class StrokeField {
  public:
    explicit StrokeField(std::vector<Segment> segments);

    struct Sample {
        double distance = 1e9;
        double dx = 0, dy = 0; // unit vector away from the stroke's centre line
    };
    Sample At(double x, double y) const;

    // Pixel bounds of the strokes, grown by margin.
    int Left(double margin) const;
    int Right(double margin) const;
    int Top(double margin) const;
    int Bottom(double margin) const;

  private:
    std::vector<Segment> segments_;
    double minX_ = 1e9, maxX_ = -1e9, minY_ = 1e9, maxY_ = -1e9;
};

} // namespace pictures
