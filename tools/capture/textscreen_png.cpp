/*
 * Draws a text screen into indexed pixels with the compiled-in VGA font, then writes them as a PNG
 * whose first 16 palette entries hold the text colours.
 */
#include "textscreen_png.h"

#include <vector>

#include "cp437.h"
#include "png_writer.h"
#include "vga_font.h"

bool WriteTextScreenPng(const std::string& path, const uint8_t* textScreen) {
    // Entries 16 to 255 stay zero.
    uint8_t palette[256][3] = {};
    for (int i = 0; i < 16; ++i) {
        // Each TextModeRgb entry is read as red, green and blue from bits 16, 8 and 0 up; the
        // casts keep the low byte.
        palette[i][0] = static_cast<uint8_t>(TextModeRgb[i] >> 16);
        palette[i][1] = static_cast<uint8_t>(TextModeRgb[i] >> 8);
        palette[i][2] = static_cast<uint8_t>(TextModeRgb[i]);
    }
    std::vector<uint8_t> pixels(TextPixels);
    DrawTextScreen(textScreen, VgaFont, pixels.data());
    // 720x400 shown at 4:3: each pixel 1.35 times as high as it is wide.
    return WriteIndexedPng(path, TextPixelWidth, TextPixelHeight, pixels.data(), palette,
                           540.0 / 400.0);
}
