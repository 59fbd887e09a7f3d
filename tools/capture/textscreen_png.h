// Draws a text screen as the VGA shows it: 80x25 cells of 9x16 pixels,
// 720x400, with an 8x16 console font read at run time.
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

// 720x400 indexed pixels, colours 0..15 of the text palette.
std::vector<uint8_t> RenderTextScreen(const uint8_t* textScreen, const ConsoleFont& font);

// Writes the text screen as an indexed PNG, marked to be shown at 4:3.
bool WriteTextScreenPng(const std::string& path, const uint8_t* textScreen,
                        const ConsoleFont& font);
