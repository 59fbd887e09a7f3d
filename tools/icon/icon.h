// Tarnwick's icon: a striped sun setting over a wireframe grid, as the second
// title picture shows it, in a rounded square. One description of the shapes
// is drawn two ways: as pixels at any size (for the PNG icons) and as SVG
// (for the scalable one), so the two always agree.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace icon {

// size x size pixels, RGBA, 8 bits each, straight (not premultiplied) alpha.
std::vector<uint8_t> DrawIcon(int size);

// The same icon as an SVG document, 256 units wide.
std::string IconSvg();

// A Windows icon file holding the given pictures (size, PNG bytes), each
// 256 pixels or smaller, as PNG entries.
std::vector<uint8_t> IconIco(const std::vector<std::pair<int, std::vector<uint8_t>>>& pngs);

} // namespace icon
