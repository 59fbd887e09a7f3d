#include "web_display.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "png_writer.h"
#include "text_raster.h"

namespace {

// RGBA in memory order (R first), as canvas ImageData takes it.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t{b} << 16 | uint32_t{g} << 8 | r;
}

uint32_t TextColour(int colour) {
    const uint32_t rgb = TextModeRgb[colour & 15];
    return Rgba(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                static_cast<uint8_t>(rgb));
}

} // namespace

WebDisplay::WebDisplay() : pixels_(static_cast<std::size_t>(TextWidth) * TextHeight) {}

bool WebDisplay::LoadFont(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const std::size_t got = std::fread(font_, 1, sizeof font_, file);
    std::fclose(file);
    if (got != sizeof font_) {
        std::memset(font_, 0, sizeof font_);
        return false;
    }
    return true;
}

int WebDisplay::Render(bool graphics) {
    if (graphics) {
        RenderGraphics();
        return ScreenWidth;
    }
    RenderText();
    return TextWidth;
}

void WebDisplay::RenderGraphics() {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = Rgba(DacTo8Bit(DacRegisters[i][0] & 63), DacTo8Bit(DacRegisters[i][1] & 63),
                          DacTo8Bit(DacRegisters[i][2] & 63));
    for (int i = 0; i < ScreenBytes; ++i) pixels_[i] = palette[Screen[i]];
}

void WebDisplay::RenderText() {
    static uint8_t indices[TextPixels];
    DrawTextScreen(TextScreen, font_, indices);
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = TextColour(i);
    for (int i = 0; i < TextPixels; ++i) pixels_[i] = colours[indices[i]];
}
