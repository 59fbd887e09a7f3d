// Tarnwick's icon: a striped sun setting over a wireframe grid, as the second
// title picture shows it, in a rounded square. One description of the shapes
// is drawn two ways: as pixels at any size (for the PNG icons) and as SVG
// (for the scalable one), so the two always agree. The window takes its
// icon from here; tools/icon writes the icon files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace icon {

// size x size pixels, RGBA, 8 bits each, straight (not premultiplied) alpha.
std::vector<uint8_t> DrawIcon(int size);

// The icon for a launcher that cuts its own shape out of a square (a web
// app's "maskable" icon): the background fills the whole square, opaque,
// and the rounded square lies wholly inside the central circle of 80% of the
// width, which every such shape keeps.
std::vector<uint8_t> DrawMaskableIcon(int size);

// The same icon as an SVG document, 256 units wide.
std::string IconSvg();

// A Windows icon file holding the given pictures (size, PNG bytes), each
// 256 pixels or smaller, as PNG entries.
std::vector<uint8_t> IconIco(const std::vector<std::pair<int, std::vector<uint8_t>>>& pngs);

} // namespace icon
