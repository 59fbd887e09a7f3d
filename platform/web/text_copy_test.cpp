#include "text_copy.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform.h"

namespace {

struct Screen80x25 {
    uint8_t cells[TextRows * TextColumns * 2];
    Screen80x25() {
        for (int i = 0; i < TextRows * TextColumns; ++i) {
            cells[2 * i] = ' ';
            cells[2 * i + 1] = 0x07;
        }
    }
    void Put(int row, int column, const char* text) {
        for (int i = 0; text[i]; ++i)
            cells[(row * TextColumns + column + i) * 2] = static_cast<uint8_t>(text[i]);
    }
};

TEST(TextScreenCopy, RowsAsLinesWithoutTrailingBlanks) {
    Screen80x25 screen;
    EXPECT_EQ(TextScreenCopy(screen.cells), "");
    screen.Put(0, 0, "Tarnwick sound driver");
    screen.Put(2, 4, "0  No sound");
    EXPECT_EQ(TextScreenCopy(screen.cells), "Tarnwick sound driver\n\n    0  No sound");
    // The last cell of the last row counts like any other.
    screen.Put(24, 79, "!");
    const std::string copy = TextScreenCopy(screen.cells);
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 24);
    EXPECT_TRUE(copy.ends_with("\n" + std::string(79, ' ') + "!"));
}

TEST(TextScreenCopy, CodePage437AsUnicodeAndFramesAsBlanks) {
    Screen80x25 screen;
    // A framed greeting: corners and rules are blanks, the accented letter,
    // the heart and the NUL cell read as they look.
    const uint8_t row[] = {0xC9, 0xCD, 'C', 'a', 'f', 0x82, ' ', 0x03, 0x00, 'x', 0xB0, 0xDB, 0xBB};
    for (std::size_t i = 0; i < sizeof row; ++i) screen.cells[i * 2] = row[i];
    EXPECT_EQ(TextScreenCopy(screen.cells), "  Caf\xC3\xA9 \xE2\x99\xA5 x");
}

} // namespace
