// What the page's canvas shows: Screen through the DAC at 320x200 (or
// 320x400 with scanlines: each row as a bright and a darker line), or the
// text screen at 720x400 (80x25 cells of 9x16 pixels in the compiled-in
// font the other programs draw with, in the 16 text colours), as RGBA pixels for the canvas. In
// graphics only the part of Screen that changed since the frame drawn before is drawn again, and
// the page hands only that part to the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_diff.h"
#include "platform.h"

class WebDisplay {
  public:
    static constexpr int TextWidth = 720, TextHeight = 400;

    WebDisplay();

    struct Frame {
        int width, height; // 320x200, 320x400 with scanlines, 720x400 for text
        PixelRect changed; // what differs from the frame drawn before, in pixels
    };

    // Draws graphics (Screen through DacRegisters) or the text screen into
    // Pixels(). The whole frame counts as changed after a change of mode or
    // of the DAC, for text, and when whole is asked for (the canvas lost
    // what it showed).
    Frame Render(bool graphics, bool scanlines, bool whole);
    const uint32_t* Pixels() const { return pixels_.data(); }

  private:
    enum class Layout { None, Graphics, Scanlines, Text };

    void RenderGraphics(const PixelRect& rect, bool scanlines);
    void RenderText();
    // The DAC as RGBA, plain and as the two scanline rows; made again only
    // when the DAC changed. Returns whether it changed.
    bool UpdatePalettes(bool scanlines);

    std::vector<uint32_t> pixels_;
    Layout layout_ = Layout::None;
    uint8_t drawn_[ScreenBytes] = {}; // Screen as last drawn in graphics
    uint8_t dac_[256][3] = {};
    bool palettesValid_ = false, scanlinePalettesValid_ = false;
    uint32_t palette_[256] = {}, bright_[256] = {}, dark_[256] = {};
};
