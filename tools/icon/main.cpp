// Writes Tarnwick's icon into a folder: tarnwick-N.png for each size given
// (N x N pixels), tarnwick.svg, tarnwick.ico (the sizes up to 256, for the
// Windows programs' resources) and tarnwick-maskable-512.png (for a web app
// manifest: the background to the edges, the icon inside the safe circle).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <png.h>
#include <string>
#include <utility>
#include <vector>

#include "icon.h"

namespace {

// Bytes as they are: a text-mode stream would turn the SVG's line ends into
// CR LF on Windows.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "tarnwick-icon: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// size x size RGBA pixels as PNG bytes (empty when that failed).
std::vector<uint8_t> Png(const std::vector<uint8_t>& rgba, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    std::vector<uint8_t> png;
    if (png_image_write_get_memory_size(image, bytes, 0, rgba.data(), 0, nullptr)) {
        png.resize(bytes);
        if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, rgba.data(), 0, nullptr))
            png.clear();
    }
    return png;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::pair<int, std::vector<uint8_t>>> icoImages;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "tarnwick-icon: not a size: %s\n", argv[i]);
            return 2;
        }
        std::vector<uint8_t> png = Png(icon::DrawIcon(size), size);
        const std::string path = folder + "/tarnwick-" + std::to_string(size) + ".png";
        if (png.empty() || !WriteFile(path, png)) return 1;
        if (size <= 256) icoImages.emplace_back(size, std::move(png));
    }
    const std::string svg = icon::IconSvg();
    if (!WriteFile(folder + "/tarnwick.svg", std::vector<uint8_t>(svg.begin(), svg.end())))
        return 1;
    if (!icoImages.empty() && !WriteFile(folder + "/tarnwick.ico", icon::IconIco(icoImages)))
        return 1;
    constexpr int MaskableSize = 512;
    const std::vector<uint8_t> maskable = Png(icon::DrawMaskableIcon(MaskableSize), MaskableSize);
    if (maskable.empty() || !WriteFile(folder + "/tarnwick-maskable-512.png", maskable)) return 1;
    return 0;
}
