// Writes the page's text-mode font: the 256 glyphs of the system's 8x16
// console font in code page 437 order, 16 bytes each, read as
// tarnwick-capture reads it. The web build packs the file into the site.
//   tarnwick-web-font OUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "textscreen_png.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tarnwick-web-font OUT\n";
        return 2;
    }
    std::string error;
    const auto font = LoadConsoleFont(DefaultConsoleFontPath(), error);
    if (!font) {
        std::cerr << "tarnwick-web-font: " << error
                  << " (the Debian package console-data has it)\n";
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    for (int code = 0; code < 256; ++code) {
        // A font of another height is scaled to the cell's 16 lines.
        for (int y = 0; y < 16; ++y) {
            const char row = static_cast<char>(font->glyphs[code][y * font->height / 16]);
            out.put(row);
        }
    }
    out.close();
    if (!out) {
        std::cerr << "tarnwick-web-font: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
