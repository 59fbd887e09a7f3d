// What the page's canvas shows: Screen through the DAC at 320x200 (or
// 320x400 with scanlines: each row as a bright and a darker line), or the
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
    // Pixels(); returns the width drawn (320 or 720); Height() says the
    // height (200, or 400 for text and for graphics with scanlines).
    int Render(bool graphics, bool scanlines = false);
    int Height() const { return height_; }
    const uint32_t* Pixels() const { return pixels_.data(); }

  private:
    void RenderGraphics(bool scanlines);
    void RenderText();
    // The DAC as RGBA, plain and as the two scanline rows; made again only
    // when the DAC changed.
    void UpdatePalettes(bool scanlines);

    uint8_t font_[256][GlyphBytes] = {};
    std::vector<uint32_t> pixels_;
    int height_ = 400;
    uint8_t dac_[256][3] = {};
    bool palettesValid_ = false, scanlinePalettesValid_ = false;
    uint32_t palette_[256] = {}, bright_[256] = {}, dark_[256] = {};
};
