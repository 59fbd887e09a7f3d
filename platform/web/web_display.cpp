/*
 * Turns the emulated screen into RGBA pixels for the canvas. In graphics, Render compares Screen
 * with drawn_, its copy as last drawn, and redraws only the changed rectangle. The palettes are
 * rebuilt only when DacRegisters differs from the cached dac_. Text is redrawn whole on each call.
 */
#include "web_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "png_writer.h"
#include "text_raster.h"
#include "vga_font.h"

namespace {

// RGBA in memory order (R first), as canvas ImageData takes it.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b) {
    // Alpha sits in the top byte, so little-endian memory reads R, G, B, A.
    return 0xFF000000u | uint32_t{b} << 16 | uint32_t{g} << 8 | r;
}

uint32_t TextColour(int colour) {
    const uint32_t rgb = TextModeRgb[colour & 15];
    return Rgba(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                static_cast<uint8_t>(rgb));
}

// Scanlines as the window draws them: the bright line 1.25 and the dark one
// 0.75 times the colour's linear light, so the picture keeps its brightness.
constexpr double BrightLineGain = 1.25, DarkLineGain = 0.75;

uint8_t Gained(uint8_t srgb, double gain) {
    const double s = srgb / 255.0;
    // sRGB goes to linear light, is gained and clamped at 1, then goes back; e.g. 255 decodes to
    // 1.0, the bright gain's 1.25 is clamped to 1.0, and white stays 255.
    const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    const double l = std::min(1.0, linear * gain);
    const double out = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(out * 255));
}

} // namespace

// Sized for the 720x400 text frame, the largest layout; 320x400 with scanlines uses 128000 of its
// 288000 entries.
WebDisplay::WebDisplay() : pixels_(static_cast<std::size_t>(TextWidth) * TextHeight) {}

WebDisplay::Frame WebDisplay::Render(bool graphics, bool scanlines, bool whole) {
    const Layout layout = !graphics   ? Layout::Text
                          : scanlines ? Layout::Scanlines
                                      : Layout::Graphics;
    // A change of layout forces a whole frame, since pixels_ then holds another arrangement.
    whole = whole || layout != layout_;
    layout_ = layout;
    if (!graphics) {
        RenderText();
        return {TextWidth, TextHeight, {0, 0, TextWidth, TextHeight}};
    }
    // UpdatePalettes stands left of || so the palettes are rebuilt even when whole is already
    // true; a DAC change recolours bytes that did not change.
    whole = UpdatePalettes(scanlines) || whole;
    PixelRect changed = whole ? PixelRect{0, 0, ScreenWidth, ScreenHeight}
                              : ChangedRect(drawn_, Screen, ScreenWidth, ScreenHeight);
    if (!changed.Empty()) {
        // Copies the whole rows the rectangle spans, so the next comparison starts from what was
        // drawn.
        const std::size_t from = static_cast<std::size_t>(changed.y) * ScreenWidth;
        std::memcpy(drawn_ + from, Screen + from,
                    static_cast<std::size_t>(changed.height) * ScreenWidth);
        RenderGraphics(changed, scanlines);
    }
    if (!scanlines) return {ScreenWidth, ScreenHeight, changed};
    // With scanlines each screen row is two canvas rows; e.g. rows 10 to 12 become rows 20 to 25.
    changed.y *= 2;
    changed.height *= 2;
    return {ScreenWidth, 2 * ScreenHeight, changed};
}

bool WebDisplay::UpdatePalettes(bool scanlines) {
    const bool changed = std::memcmp(dac_, DacRegisters, sizeof dac_) != 0;
    if (changed) {
        std::memcpy(dac_, DacRegisters, sizeof dac_);
        // A new DAC invalidates both sets; the scanline set is rebuilt only once scanlines are
        // asked for.
        palettesValid_ = scanlinePalettesValid_ = false;
    }
    if (!palettesValid_) {
        for (int i = 0; i < 256; ++i)
            palette_[i] = Rgba(DacTo8Bit(dac_[i][0] & 63), DacTo8Bit(dac_[i][1] & 63),
                               DacTo8Bit(dac_[i][2] & 63));
        palettesValid_ = true;
    }
    if (scanlines && !scanlinePalettesValid_) {
        for (int i = 0; i < 256; ++i) {
            uint8_t rgb[3];
            for (int k = 0; k < 3; ++k) rgb[k] = DacTo8Bit(dac_[i][k] & 63);
            bright_[i] = Rgba(Gained(rgb[0], BrightLineGain), Gained(rgb[1], BrightLineGain),
                              Gained(rgb[2], BrightLineGain));
            dark_[i] = Rgba(Gained(rgb[0], DarkLineGain), Gained(rgb[1], DarkLineGain),
                            Gained(rgb[2], DarkLineGain));
        }
        scanlinePalettesValid_ = true;
    }
    return changed;
}

void WebDisplay::RenderGraphics(const PixelRect& rect, bool scanlines) {
    uint32_t* const pixels = pixels_.data();
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint8_t* row = Screen + y * ScreenWidth;
        if (!scanlines) {
            uint32_t* out = pixels + static_cast<std::size_t>(y) * ScreenWidth;
            for (int x = rect.x; x < rect.x + rect.width; ++x) out[x] = palette_[row[x]];
            continue;
        }
        // Row y fills canvas rows 2y (bright) and 2y+1 (dark).
        uint32_t* upper = pixels + static_cast<std::size_t>(2 * y) * ScreenWidth;
        uint32_t* lower = upper + ScreenWidth;
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            upper[x] = bright_[row[x]];
            lower[x] = dark_[row[x]];
        }
    }
}

void WebDisplay::RenderText() {
    static uint8_t indices[TextPixels];
    DrawTextScreen(TextScreen, VgaFont, indices);
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = TextColour(i);
    // Each index from DrawTextScreen selects one of the 16 text colours.
    for (int i = 0; i < TextPixels; ++i) pixels_[i] = colours[indices[i]];
}
