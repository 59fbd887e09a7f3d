/*
 * Turns text memory into a buffer of colour indices: DrawTextScreen passes the full row and column
 * range to DrawTextCells, which does all the drawing. Each cell is two bytes, a character code
 * then an attribute, and becomes a 9x16 block written one pixel row at a time.
 */
#include "text_raster.h"

#include <algorithm>

void DrawTextCells(const uint8_t* cells, const TextFont& font, uint8_t* pixels, int firstRow,
                   int endRow, int firstColumn, int endColumn, const CursorPosition* cursor) {
    // Each end is clamped to at least its start, so an inverted or off-screen range draws nothing
    // instead of reaching past the buffers.
    firstRow = std::clamp(firstRow, 0, TextRows);
    endRow = std::clamp(endRow, firstRow, TextRows);
    firstColumn = std::clamp(firstColumn, 0, TextColumns);
    endColumn = std::clamp(endColumn, firstColumn, TextColumns);
    for (int row = firstRow; row < endRow; ++row) {
        for (int column = firstColumn; column < endColumn; ++column) {
            const uint8_t code = cells[(row * TextColumns + column) * 2];
            const uint8_t attribute = cells[(row * TextColumns + column) * 2 + 1];
            // For example, attribute 0xCE gives fg 14 and bg 4, because bit 7 is dropped.
            const uint8_t fg = attribute & 15, bg = (attribute >> 4) & 7;
            // The line-drawing characters stretch into the ninth column, so
            // that frames join up across cells.
            const bool extend = code >= 0xC0 && code <= 0xDF;
            const bool cursorHere = cursor && cursor->row == row && cursor->column == column;
            for (int y = 0; y < TextCellHeight; ++y) {
                uint8_t* out =
                    pixels + (row * TextCellHeight + y) * TextPixelWidth + column * TextCellWidth;
                // Cursor lines cover the whole cell width, ninth column included, and skip the
                // glyph for that row.
                if (cursorHere && y >= CursorFirstLine && y <= CursorLastLine) {
                    std::fill_n(out, TextCellWidth, fg);
                    continue;
                }
                const uint8_t bits = font[code][y];
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
                // The ninth column copies the glyph's eighth pixel (its low bit) only for codes
                // 0xC0..0xDF; every other code gets background there.
                out[8] = (extend && (bits & 1)) ? fg : bg;
            }
        }
    }
}

void DrawTextScreen(const uint8_t* cells, const TextFont& font, uint8_t* pixels,
                    const CursorPosition* cursor) {
    DrawTextCells(cells, font, pixels, 0, TextRows, 0, TextColumns, cursor);
}
