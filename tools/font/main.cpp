// Writes the text-mode font as a C++ source for the programs to compile in:
// the system's 8x16 console font, its glyphs in code page 437 order, a font
// of another height scaled to the cell's 16 lines.
//   tarnwick-font OUT.cpp [FONT]
#include <cstdio>
#include <fstream>
#include <iostream>

#include "console_font.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: tarnwick-font OUT.cpp [FONT]\n";
        return 2;
    }
    const std::string path = argc == 3 ? argv[2] : DefaultConsoleFontPath();
    std::string error;
    const auto font = LoadConsoleFont(path, error);
    if (!font) {
        std::cerr << "tarnwick-font: " << error << " (the Debian package console-data has it)\n";
        return 1;
    }
    std::ofstream out(argv[1]);
    out << "// Written by tarnwick-font from " << path << "; do not edit.\n"
        << "#include \"vga_font.h\"\n\nconst TextFont VgaFont = {\n";
    for (int code = 0; code < 256; ++code) {
        out << "    {";
        for (int y = 0; y < 16; ++y) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", font->glyphs[code][y * font->height / 16]);
            out << byte << (y < 15 ? "," : "");
        }
        out << "},\n";
    }
    out << "};\n";
    out.close();
    if (!out) {
        std::cerr << "tarnwick-font: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
