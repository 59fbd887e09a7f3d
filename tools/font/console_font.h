// Reads the system's console font (PSF, as the Linux console loads it) for
// the build's font writer and for tools that want the font file itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ConsoleFont {
    int height = 16;
    std::vector<uint8_t> glyphs[256]; // indexed by code page 437 code, 8 x height bits
};

// Reads a PSF (version 1 or 2, optionally gzip-compressed) font with 8-pixel
// wide glyphs, mapping its glyphs to code page 437 through the font's Unicode
// table. Returns nullopt and sets error when it cannot.
std::optional<ConsoleFont> LoadConsoleFont(const std::string& path, std::string& error);

// The font used when none is named: the first of the usual console fonts found.
std::string DefaultConsoleFontPath();
