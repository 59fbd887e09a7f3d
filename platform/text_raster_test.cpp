// The text-mode drawing every backend shares, on a small made-up font.

#include <gtest/gtest.h>

#include <vector>

#include "text_raster.h"

namespace {

// Pixels start at 99, which is outside the colours 0..15, so any pixel the drawing leaves alone
// stays visible; at() uses the same indexing as the drawing code.
struct Drawn {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(TextPixels, 99);
    uint8_t at(int row, int column, int x, int y) const {
        return pixels[(row * TextCellHeight + y) * TextPixelWidth + column * TextCellWidth + x];
    }
};

TextFont font = {};
// Runs during static initialisation, so the font is filled before any test reads it; row 0x81 sets
// the leftmost and rightmost of the eight pixels.
const bool fontMade = [] {
    for (int code = 0; code < 256; ++code)
        for (int y = 0; y < TextCellHeight; ++y)
            // Glyph 'A': a left and a right edge; box glyph 0xC4: a middle line.
            font[code][y] = code == 'A' ? 0x81 : code == 0xC4 && y == 8 ? 0xFF : 0;
    return true;
}();

TEST(TextRaster, CellsTakeTheirGlyphAndColoursAndBoxCharactersReachTheNinthColumn) {
    uint8_t cells[TextScreenBytes] = {};
    auto put = [&](int row, int column, uint8_t code, uint8_t attribute) {
        cells[(row * TextColumns + column) * 2] = code;
        cells[(row * TextColumns + column) * 2 + 1] = attribute;
    };
    put(0, 0, 'A', 0x1E);   // yellow on blue
    put(24, 79, 'A', 0xCE); // blink bit set: background red (4), not bright red
    put(3, 5, 0xC4, 0x07);
    Drawn d;
    DrawTextScreen(cells, font, d.pixels.data());
    // 'A' with 0x1E gives ink 14 on blue 1, and its x=8 is background because 'A' is not a
    // line-drawing code; glyph 0xC4 with 0x07 has its low bit set only in row 8, so x=8 is ink 7
    // there and background 0 in row 7.
    struct Case {
        const char* what;
        int row, column, x, y;
        uint8_t colour;
    } cases[] = {
        {"left edge of A", 0, 0, 0, 4, 14},
        {"inside A", 0, 0, 3, 4, 1},
        {"right edge of A", 0, 0, 7, 4, 14},
        {"ninth column of A", 0, 0, 8, 4, 1},
        {"blinking cell's background", 24, 79, 3, 0, 4},
        {"blinking cell's ink", 24, 79, 0, 15, 14},
        {"box line, ninth column", 3, 5, 8, 8, 7},
        {"box, other line", 3, 5, 8, 7, 0},
        {"empty cell", 10, 10, 4, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(d.at(c.row, c.column, c.x, c.y), c.colour) << c.what;
}

TEST(TextRaster, TheCursorIsTwoLinesInItsCellsInkAndARegionLeavesTheRestAlone) {
    uint8_t cells[TextScreenBytes] = {};
    // Each attribute becomes 0x4A, which is ink 10 on background 4; codes stay 0, a blank glyph,
    // so any pixel off the cursor lines is 4.
    for (int i = 1; i < TextScreenBytes; i += 2) cells[i] = 0x4A; // green on red
    Drawn d;
    const CursorPosition cursor{2, 3};
    // The region is row 2 and columns 3..4 only, with the cursor in its first cell.
    DrawTextCells(cells, font, d.pixels.data(), 2, 3, 3, 5, &cursor);
    for (int y = 0; y < TextCellHeight; ++y) {
        const bool line = y == CursorFirstLine || y == CursorLastLine;
        for (int x = 0; x < TextCellWidth; ++x) {
            ASSERT_EQ(d.at(2, 3, x, y), line ? 10 : 4) << x << "," << y;
            ASSERT_EQ(d.at(2, 4, x, y), 4) << "the cell beside it has no cursor";
        }
    }
    // A 99 here shows that these neighbouring cells were never written.
    EXPECT_EQ(d.at(2, 2, 0, 0), 99) << "left of the region";
    EXPECT_EQ(d.at(2, 5, 0, 0), 99) << "right of the region";
    EXPECT_EQ(d.at(3, 3, 0, 0), 99) << "below the region";
}

} // namespace
