// What the page's canvas shows: Screen through the DAC at 320x200, or the
// text screen at 720x400 (80x25 cells of 9x16 pixels with an 8x16 VGA-style
// font, in the 16 text colours), as RGBA pixels for the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

class WebDisplay {
  public:
    static constexpr int TextWidth = 720, TextHeight = 400;
    static constexpr int GlyphBytes = 16; // 8x16: one byte a row

    WebDisplay();

    // Reads 256 glyphs of 16 bytes, in code page 437 order. A missing or
    // short file leaves the glyphs blank (the text still takes its colours).
    bool LoadFont(const std::string& path);

    // Draws graphics (Screen through DacRegisters) or the text screen into
    // Pixels(); returns the width drawn (320 or 720); the height is 200 or 400.
    int Render(bool graphics);
    const uint32_t* Pixels() const { return pixels_.data(); }

  private:
    void RenderGraphics();
    void RenderText();

    uint8_t font_[256][GlyphBytes] = {};
    std::vector<uint32_t> pixels_;
};
