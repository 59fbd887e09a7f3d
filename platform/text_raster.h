// Text mode as the VGA draws it: 80x25 cells of 9x16 pixels (720x400), each
// cell a glyph of an 8x16 font in its attribute's colours, the ninth column
// repeating the eighth for the line-drawing characters, and the cursor as
// two lines near the bottom of its cell. The one drawing of text memory that
// the window, the browser page and tarnwick-capture all use.
#pragma once

#include <cstdint>

#include "platform.h"

inline constexpr int TextCellWidth = 9;
inline constexpr int TextCellHeight = 16;
inline constexpr int TextPixelWidth = TextColumns * TextCellWidth;  // 720
inline constexpr int TextPixelHeight = TextRows * TextCellHeight;   // 400
inline constexpr int TextPixels = TextPixelWidth * TextPixelHeight; // 288000

// 256 glyphs in code page 437 order, 16 rows of 8 pixels, the leftmost in
// the high bit.
using TextFont = uint8_t[256][TextCellHeight];

// The cursor's lines in its cell: the VGA's default underline.
inline constexpr int CursorFirstLine = 13;
inline constexpr int CursorLastLine = 14;
// The cursor blinks: on for this many retraces, then off for as many.
inline constexpr int CursorBlinkRetraces = 8;

// Draws cells (TextScreenBytes of text memory) into pixels (TextPixels bytes,
// 720 a row): each pixel a text colour 0..15. The background takes bits 4-6
// of the attribute (bit 7 blinks, it does not brighten). With a cursor, its
// lines are drawn in its cell's foreground colour.
void DrawTextScreen(const uint8_t* cells, const TextFont& font, uint8_t* pixels,
                    const CursorPosition* cursor = nullptr);

// The same for the cells in rows firstRow..endRow-1 and columns
// firstColumn..endColumn-1 only (clamped to the screen); the rest of pixels
// is left as it was.
void DrawTextCells(const uint8_t* cells, const TextFont& font, uint8_t* pixels, int firstRow,
                   int endRow, int firstColumn, int endColumn,
                   const CursorPosition* cursor = nullptr);
