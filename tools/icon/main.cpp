// Writes Tarnwick's icon into a folder: tarnwick-N.png for each size given
// (N x N pixels) and tarnwick.svg.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <png.h>
#include <string>

#include "icon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "tarnwick-icon: not a size: %s\n", argv[i]);
            return 2;
        }
        const std::vector<uint8_t> rgba = icon::DrawIcon(size);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(size);
        image.height = static_cast<png_uint_32>(size);
        image.format = PNG_FORMAT_RGBA;
        const std::string path = folder + "/tarnwick-" + std::to_string(size) + ".png";
        if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
            std::fprintf(stderr, "tarnwick-icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const std::string svg = folder + "/tarnwick.svg";
    std::ofstream out(svg);
    out << icon::IconSvg();
    if (!out.flush()) {
        std::fprintf(stderr, "tarnwick-icon: cannot write %s\n", svg.c_str());
        return 1;
    }
    return 0;
}
