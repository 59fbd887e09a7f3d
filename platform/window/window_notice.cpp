/*
 * Fits a one-line notice into the bottom-left of a picture's rectangle and paints it into a 32-bit
 * target. It picks a scale from the picture's height, cuts the text to the glyphs that fit, fills
 * an opaque dark box, then sets each scaled glyph's lit bits white. It returns the box, or an
 * empty rectangle with nothing touched when the picture is too small.
 */
#include "window_notice.h"

#include <algorithm>
#include <string>

namespace {

constexpr int GlyphWidth = 8;
constexpr int Padding = 4; // around the text inside the box, in font pixels
constexpr int Margin = 8;  // between the box and the target's edges

uint32_t Pack(PixelFormat f, uint32_t r, uint32_t g, uint32_t b) {
    return r << f.redShift | g << f.greenShift | b << f.blueShift | f.opaque;
}

} // namespace

TargetRect DrawWindowNotice(std::string_view text, const TextFont& font, uint32_t* target,
                            int pitch, const FrameLayout& picture, PixelFormat format) {
    const int width = picture.width, height = picture.height;
    // One font pixel per 400 target rows, as text mode's cells are 16 of 400.
    const int scale = std::max(1, (height + 1) / 400);
    const int margin = Margin * scale, padding = Padding * scale;
    const int room = (width - 2 * margin - 2 * padding) / (GlyphWidth * scale);
    const int boxHeight = TextCellHeight * scale + 2 * padding;
    // At least four glyph slots are needed so that cutting to "..." below still leaves a character
    // and the size never underflows.
    if (room < 4 || height < boxHeight + 2 * margin) return {};
    std::string shown(text.substr(0, static_cast<std::size_t>(room)));
    // A cut keeps room - 3 characters and then "...": with room 22, a 100-character name shows 19
    // of them plus the dots.
    if (text.size() > shown.size()) shown.replace(shown.size() - 3, 3, "...");

    const TargetRect box{picture.x + margin, picture.y + height - margin - boxHeight,
                         static_cast<int>(shown.size()) * GlyphWidth * scale + 2 * padding,
                         boxHeight};
    const uint32_t dark = Pack(format, 0x20, 0x20, 0x20);
    const uint32_t light = Pack(format, 0xFF, 0xFF, 0xFF);
    // Opaque, so drawing it again over itself looks the same.
    for (int y = 0; y < box.h; ++y)
        std::fill_n(target + static_cast<std::size_t>(box.y + y) * pitch + box.x, box.w, dark);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Indexing by the unsigned byte keeps characters above 0x7F from giving a negative index.
        const auto& glyph = font[static_cast<uint8_t>(shown[i])];
        const int left = box.x + padding + static_cast<int>(i) * GlyphWidth * scale;
        for (int row = 0; row < TextCellHeight * scale; ++row) {
            // Each font row repeats scale times downward and each bit scale times across, with the
            // high bit as the leftmost pixel.
            const uint8_t bits = glyph[row / scale];
            uint32_t* out = target + static_cast<std::size_t>(box.y + padding + row) * pitch + left;
            for (int column = 0; column < GlyphWidth * scale; ++column)
                if (bits & (0x80 >> (column / scale))) out[column] = light;
        }
    }
    return box;
}
