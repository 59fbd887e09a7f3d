/*
 * Checks the closing screen's built image by reading its cells back out of ClosingScreenImage, two
 * bytes per cell (character, then attribute), and comparing them with where each part should sit.
 * Helper functions describe the expected frame, logo rectangle and greetings run, and the layout
 * tests walk every cell against them. The logo tests decode the half-block cells back into the 17
 * x 12 picture, then check its stripe colours and shapes. The last two tests run ShowClosingScreen
 * headless and compare the resulting text memory and cursor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "headless.h"
#include "sequencer.h"

namespace {

// Cell (row, col) starts at byte (row * TextColumns + col) * 2; with 80 columns, row 4 column 1 is
// byte 642.
uint8_t CellChar(int row, int col) {
    return ClosingScreenImage[(row * TextColumns + col) * 2];
}
uint8_t CellAttr(int row, int col) {
    return ClosingScreenImage[(row * TextColumns + col) * 2 + 1];
}

// The characters of row from column from to column to, both included.
std::string RowText(int row, int from, int to) {
    std::string text;
    // Box and half-block codes above 127 come through as raw bytes, so compare them with the code
    // page 437 values rather than with UTF-8 text.
    for (int col = from; col <= to; ++col) text += static_cast<char>(CellChar(row, col));
    return text;
}

bool IsBlank(int row, int col) {
    return CellChar(row, col) == ' ' && CellAttr(row, col) == 0x0F;
}

constexpr uint8_t TopLeft = 201, TopRight = 187, BottomLeft = 200, BottomRight = 188;
constexpr uint8_t Horizontal = 205, Vertical = 186;
bool IsBoxChar(uint8_t c) {
    return c == TopLeft || c == TopRight || c == BottomLeft || c == BottomRight ||
           c == Horizontal || c == Vertical;
}

// The frame as the screen should show it: the box character at a cell, 0 where
// the frame has none.
uint8_t FrameChar(int row, int col) {
    // The top edge stops after column 7 and resumes at column 27, leaving columns 8-26 open around
    // the logo.
    if (row == 4) {
        if (col == 1) return TopLeft;
        if ((col >= 2 && col <= 7) || (col >= 27 && col <= 76)) return Horizontal;
        if (col == 77) return TopRight;
        return 0;
    }
    if (row == 24) {
        if (col == 1) return BottomLeft;
        if (col >= 2 && col <= 76) return Horizontal;
        if (col == 77) return BottomRight;
        return 0;
    }
    // Rows 0-3 lie above the frame.
    if (row < 5) return 0;
    if (col == 1) return Vertical;
    // The right edge stays at column 77 only through row 20; rows 21-23 step out to column 79.
    if (row <= 20 && col == 77) return Vertical;
    // The step out around row 22.
    if (row == 21)
        return col == 77 ? BottomLeft : col == 78 ? Horizontal : col == 79 ? TopRight : 0;
    if (row == 22) return col == 79 ? Vertical : 0;
    if (row == 23)
        return col == 77 ? TopLeft : col == 78 ? Horizontal : col == 79 ? BottomRight : 0;
    return 0;
}

constexpr int LogoTop = 0, LogoBottom = 5, LogoLeft = 9, LogoRight = 25;
bool InLogo(int row, int col) {
    return row >= LogoTop && row <= LogoBottom && col >= LogoLeft && col <= LogoRight;
}

// The last column of the greetings list's grey run on a row.
int GreetingsRunEnd(int row) {
    // Row 22's run ends one column later because the frame's step leaves column 77 free there.
    return row == 22 ? 77 : 76;
}
bool InGreetingsRun(int row, int col) {
    return row >= 19 && row <= 23 && col >= 26 && col <= GreetingsRunEnd(row);
}

TEST(ClosingScreen, KeyCellsSitAtTheirTextMemoryOffsets) {
    // Byte 642 is row 4 column 1, 226 is row 1 column 33 (the title's first letter), and 3998 is
    // the last cell, row 24 column 79.
    EXPECT_EQ(ClosingScreenImage[642], TopLeft);
    EXPECT_EQ(ClosingScreenImage[643], 0x0F);
    EXPECT_EQ(ClosingScreenImage[226], 'T');
    EXPECT_EQ(ClosingScreenImage[227], 0x0B);
    EXPECT_EQ(ClosingScreenImage[3998], ' ');
    EXPECT_EQ(ClosingScreenImage[3999], 0x0F);
}

TEST(ClosingScreen, FrameIsWhereItBelongsAndNowhereElse) {
    for (int row = 0; row < TextRows; ++row) {
        for (int col = 0; col < TextColumns; ++col) {
            SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
            const uint8_t expected = FrameChar(row, col);
            if (expected != 0) {
                EXPECT_EQ(CellChar(row, col), expected);
                EXPECT_EQ(CellAttr(row, col), 0x0F);
            } else {
                // A box character where FrameChar gives 0 means the frame has leaked into text or
                // blanks.
                EXPECT_FALSE(IsBoxChar(CellChar(row, col)));
            }
        }
    }
    // Column 0 and the right margin outside the step stay blank.
    for (int row = 0; row < TextRows; ++row) {
        EXPECT_TRUE(IsBlank(row, 0)) << "row " << row;
        // Rows 21-23 hold the step, so their columns 78-79 are frame, not margin.
        if (row >= 21 && row <= 23) continue;
        EXPECT_TRUE(IsBlank(row, 78)) << "row " << row;
        EXPECT_TRUE(IsBlank(row, 79)) << "row " << row;
    }
    // The logo's gap in the top edge.
    EXPECT_TRUE(IsBlank(4, 8));
    EXPECT_TRUE(IsBlank(4, 26));
}

TEST(ClosingScreen, Title) {
    EXPECT_EQ(RowText(1, 33, 49), "T A R N W I C K !");
    for (int col = 33; col <= 49; ++col) EXPECT_EQ(CellAttr(1, col), 0x0B) << col;
    EXPECT_TRUE(IsBlank(1, 32));
    EXPECT_TRUE(IsBlank(1, 50));
}

TEST(ClosingScreen, NothingBlinks) {
    // Odd offsets are attributes; bit 7 of an attribute would make the cell blink.
    for (int k = 1; k < TextScreenBytes; k += 2) {
        EXPECT_EQ(ClosingScreenImage[k] & 0x80, 0) << "offset " << k;
    }
}

// Whether the blank at (row, col) has, on both sides, a letter in its own
// colour with only cells of that colour in between.
bool InsideRun(int row, int col) {
    const uint8_t attr = CellAttr(row, col);
    auto letterAt = [&](int step) {
        // Walks outward from col and fails at the screen edge or at the first cell of another
        // colour.
        for (int c = col + step; c >= 0 && c < TextColumns; c += step) {
            if (CellAttr(row, c) != attr) return false;
            if (CellChar(row, c) != ' ') return true;
        }
        return false;
    };
    return letterAt(-1) && letterAt(+1);
}

TEST(ClosingScreen, TextStaysInItsAreasAndBlanksAreWhite) {
    auto inTextArea = [](int row, int col) {
        // Frame and logo cells are covered by their own tests, so any character is allowed there.
        if (FrameChar(row, col) != 0 || InLogo(row, col)) return true;
        if (row == 1) return col >= 33 && col <= 49;
        if (row == 7) return col >= 4 && col <= 26;
        if ((row >= 9 && row <= 12) || (row >= 14 && row <= 17)) return col >= 9 && col <= 76;
        if (row == 19 && col >= 9 && col <= 18) return true;
        // The list's text starts at column 29; columns 26-28 are grey blanks.
        return row >= 19 && row <= 23 && col >= 29 && col <= GreetingsRunEnd(row);
    };
    for (int row = 0; row < TextRows; ++row) {
        for (int col = 0; col < TextColumns; ++col) {
            SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
            if (!inTextArea(row, col)) {
                EXPECT_EQ(CellChar(row, col), ' ');
            }
            // Logo cells carry stripe colours, so the attribute rules below do not apply to them.
            if (InLogo(row, col)) continue;
            const uint8_t attr = CellAttr(row, col);
            if (InGreetingsRun(row, col)) {
                EXPECT_EQ(attr, 0x07);
            } else if (CellChar(row, col) == ' ') {
                // A coloured blank only between two letters of its own colour,
                // as the gaps in the title or a name.
                EXPECT_TRUE(attr == 0x0F || InsideRun(row, col)) << std::hex << int(attr);
            } else {
                // Logo colours appear in the logo only.
                EXPECT_TRUE(attr == 0x0F || attr == 0x0B || attr == 0x0E || attr == 0x03)
                    << std::hex << int(attr);
            }
        }
    }
}

// ---- Logo ------------------------------------------------------------------

bool IsBright(int color) {
    return color >= 8;
}

struct CellPixels {
    int upper = 0; // colour, 0 when empty
    int lower = 0;
};

CellPixels DecodeLogoCell(int row, int col) {
    const uint8_t c = CellChar(row, col);
    const int fg = CellAttr(row, col) & 0x0F;
    const int bg = CellAttr(row, col) >> 4;
    // In character 220 the lower half is solid, so the foreground is the lower pixel and the
    // background the upper: attribute 0x5D gives upper 5 and lower 13. Character 223 swaps the
    // two.
    if (c == 220) return {bg, fg};
    if (c == 223) return {fg, bg};
    // Any other cell must be an empty blank, which decodes to two empty pixels.
    EXPECT_EQ(c, ' ') << "row " << row << " col " << col;
    EXPECT_EQ(CellAttr(row, col), 0x0F) << "row " << row << " col " << col;
    return {};
}

// The 17 x 12 picture read back from the logo cells.
std::array<std::array<int, 17>, 12> LogoPicture() {
    std::array<std::array<int, 17>, 12> picture{};
    // Each text row holds pixel rows y and y + 1.
    for (int y = 0; y < 12; y += 2) {
        for (int x = 0; x < 17; ++x) {
            const CellPixels p = DecodeLogoCell(LogoTop + y / 2, LogoLeft + x);
            picture[y][x] = p.upper;
            picture[y + 1][x] = p.lower;
        }
    }
    return picture;
}

TEST(ClosingScreenLogo, CellsFollowTheHalfBlockRule) {
    for (int row = LogoTop; row <= LogoBottom; ++row) {
        for (int col = LogoLeft; col <= LogoRight; ++col) {
            SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
            const uint8_t c = CellChar(row, col);
            if (c == ' ') {
                EXPECT_EQ(CellAttr(row, col), 0x0F);
                continue;
            }
            ASSERT_TRUE(c == 220 || c == 223) << int(c);
            // The solid half is drawn in the foreground, so foreground 0 would hide a pixel;
            // backgrounds above 7 are not available in a text cell.
            EXPECT_NE(CellAttr(row, col) & 0x0F, 0) << "the solid half is an empty pixel";
            EXPECT_LE(CellAttr(row, col) >> 4, 7);
            const CellPixels p = DecodeLogoCell(row, col);
            EXPECT_FALSE(IsBright(p.upper) && IsBright(p.lower));
            // The lower half block is used exactly when the lower pixel is bright or the upper one
            // is empty, which keeps every bright pixel in the foreground.
            EXPECT_EQ(c == 220, IsBright(p.lower) || p.upper == 0);
        }
    }
}

TEST(ClosingScreenLogo, ColoursRunInDiagonalStripes) {
    constexpr int S[21] = {5, 13, 5, 4, 12, 4, 7, 15, 7, 3, 11, 3, 6, 14, 6, 2, 10, 2, 1, 9, 1};
    const auto picture = LogoPicture();
    int letterPixels = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 17; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Column 11 is the gap between the letter and the exclamation mark.
            if (x == 11) {
                EXPECT_EQ(picture[y][x], 0);
                continue;
            }
            if (picture[y][x] == 0) continue;
            if (x < 11) ++letterPixels;
            // Pixel (0, 0) in the letter gives index (0 - 0 + 11) % 21 = 11, colour 3; pixel (12,
            // 1) in the mark gives (12 - 1 + 17) % 21 = 7, colour 15.
            const int shift = x < 11 ? 11 : 17;
            EXPECT_EQ(picture[y][x], S[((x - y + shift) % 21 + 21) % 21]);
        }
    }
    // Without this check, a logo with no letter pixels would pass the stripe test with nothing
    // compared.
    EXPECT_GT(letterPixels, 0);
}

TEST(ClosingScreenLogo, ExclamationMarkRows) {
    // Set columns of each pixel row, from and to; -1 for an empty row.
    constexpr int Spans[12][2] = {{13, 15}, {12, 16}, {12, 16}, {12, 16}, {12, 16}, {12, 16},
                                  {12, 16}, {12, 16}, {13, 15}, {-1, -1}, {13, 15}, {13, 15}};
    const auto picture = LogoPicture();
    for (int y = 0; y < 12; ++y) {
        for (int x = 12; x <= 16; ++x) {
            // Row 9's span of -1 to -1 matches no column from 12 to 16, so the whole row must be
            // empty.
            const bool expected = x >= Spans[y][0] && x <= Spans[y][1];
            EXPECT_EQ(picture[y][x] != 0, expected) << "pixel " << x << "," << y;
        }
    }
}

TEST(ClosingScreenLogo, LetterReadsAsAT) {
    const auto picture = LogoPicture();
    // A full-width bar on top, a stem down the middle, mirror-symmetric.
    for (int x = 0; x <= 10; ++x) EXPECT_NE(picture[0][x], 0) << x;
    for (int y = 0; y < 12; ++y) {
        EXPECT_NE(picture[y][5], 0) << y;
        for (int x = 0; x < 5; ++x) {
            // Column x mirrors column 10 - x around the stem at column 5.
            EXPECT_EQ(picture[y][x] != 0, picture[y][10 - x] != 0) << x << "," << y;
        }
    }
    // Below the bar only the stem: the outer columns are empty.
    for (int y = 4; y < 12; ++y) {
        for (int x : {0, 1, 2, 8, 9, 10}) EXPECT_EQ(picture[y][x], 0) << x << "," << y;
    }
}

// ---- Contacts and greetings --------------------------------------------------

TEST(ClosingScreen, ContactHeading) {
    EXPECT_EQ(RowText(7, 4, 26), "To contact the authors:");
    for (int col = 4; col <= 26; ++col) EXPECT_EQ(CellAttr(7, col), 0x0F);
}

struct ContactEntry {
    int row;
    int labelColumn;
};

class ContactLayout : public testing::TestWithParam<ContactEntry> {};

TEST_P(ContactLayout, NameMailAndPostalRows) {
    const int row = GetParam().row;
    const int label = GetParam().labelColumn;

    // Name in yellow from column 9, then " :" in white right after it.
    EXPECT_TRUE(IsBlank(row, 8));
    // The name runs for as long as the cells stay yellow (0x0E).
    int end = 9;
    while (CellAttr(row, end) == 0x0E) ++end;
    const std::string name = RowText(row, 9, end - 1);
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
    EXPECT_TRUE(IsBlank(row, end));
    EXPECT_EQ(CellChar(row, end + 1), ':');
    EXPECT_EQ(CellAttr(row, end + 1), 0x0F);
    // Everything between the colon and column 29 stays blank.
    for (int col = end + 2; col <= 28; ++col) EXPECT_TRUE(IsBlank(row, col)) << col;

    // Mail address in cyan from column 29, under a reserved example domain.
    int mailEnd = 29;
    while (CellAttr(row, mailEnd) == 0x03) ++mailEnd;
    const std::string mail = RowText(row, 29, mailEnd - 1);
    EXPECT_NE(mail.find('@'), std::string::npos) << mail;
    EXPECT_EQ(mail.find(' '), std::string::npos) << mail;
    // Takes the last 11 characters; the min keeps substr from underflowing when the address is
    // shorter.
    const std::string domain = mail.substr(mail.size() - std::min<size_t>(mail.size(), 11));
    EXPECT_TRUE(domain == "example.com" || domain == "example.org" || domain == "example.net")
        << mail;
    EXPECT_TRUE(IsBlank(row, mailEnd));

    // Postal rows in white: the label, then the name; two more rows from column 29.
    for (int r = row + 1; r <= row + 3; ++r) {
        for (int col = 2; col <= 76; ++col) EXPECT_EQ(CellAttr(r, col), 0x0F) << r << "," << col;
    }
    EXPECT_TRUE(IsBlank(row + 1, label - 1));
    // The label's column differs per entry: 20 on row 10 and 19 on row 15.
    EXPECT_EQ(RowText(row + 1, label, label + 7), "US Mail-");
    std::string after = RowText(row + 1, label + 8, 76);
    after.erase(0, after.find_first_not_of(' '));
    EXPECT_EQ(after.substr(0, name.size()), name);
    for (int r = row + 2; r <= row + 3; ++r) {
        // The two address rows below are blank through column 28 and start their text at column
        // 29.
        EXPECT_EQ(RowText(r, 2, 28), std::string(27, ' ')) << r;
        EXPECT_NE(CellChar(r, 29), ' ') << r;
    }
}

// Each entry gives the name row and the column of its postal label on the next row.
INSTANTIATE_TEST_SUITE_P(ClosingScreen, ContactLayout,
                         testing::Values(ContactEntry{9, 20}, ContactEntry{14, 19}));

TEST(ClosingScreen, GreetingsHeading) {
    EXPECT_EQ(RowText(19, 9, 16), "Hello to");
    for (int col = 9; col <= 16; ++col) EXPECT_EQ(CellAttr(19, col), 0x0B) << col;
    EXPECT_TRUE(IsBlank(19, 17));
    EXPECT_EQ(CellChar(19, 18), ':');
    EXPECT_EQ(CellAttr(19, 18), 0x0F);
}

TEST(ClosingScreen, GreetingsList) {
    for (int row = 19; row <= 23; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        const int runEnd = GreetingsRunEnd(row);
        // The grey run begins exactly at column 26 and ends exactly at GreetingsRunEnd.
        EXPECT_NE(CellAttr(row, 25), 0x07);
        for (int col = 26; col <= runEnd; ++col) EXPECT_EQ(CellAttr(row, col), 0x07) << col;
        EXPECT_NE(CellAttr(row, runEnd + 1), 0x07);

        EXPECT_EQ(RowText(row, 26, 28), "   ");
        EXPECT_NE(CellChar(row, 29), ' ');
        std::string line = RowText(row, 29, runEnd);
        line.erase(line.find_last_not_of(' ') + 1);
        // At most 49 characters from column 29 reach column 77 at the farthest.
        EXPECT_LE(line.size(), 49u) << line;
    }
    // Only row 22's line runs on into column 77, under the frame's step.
    EXPECT_NE(CellChar(22, 77), ' ');
    EXPECT_TRUE(IsBlank(22, 78));
}

// ---- Showing it ----------------------------------------------------------------

TEST(ShowClosingScreen, LeavesTheImageOnTheTextScreenWithTheCursorHome) {
    // RunHeadless runs the body and hands back its exit code, final text memory and cursor
    // position.
    const HeadlessResult r = RunHeadless([] {
        SetVideoMode(VideoMode::Text);
        ClearConsole();
        ShowClosingScreen();
        ExitProgram(0);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(std::memcmp(r.textScreen, ClosingScreenImage, TextScreenBytes), 0);
    // The cursor stays where ClearConsole put it, since ShowClosingScreen writes text memory
    // directly.
    EXPECT_EQ(r.cursor.row, 0);
    EXPECT_EQ(r.cursor.column, 0);
}

TEST(ShowClosingScreen, CoversEverythingAndLeavesTheCursorAlone) {
    const HeadlessResult r = RunHeadless([] {
        SetVideoMode(VideoMode::Text);
        ClearConsole();
        WriteConsoleLine("left over");
        // Filling every byte with 0xB1 means any cell ShowClosingScreen failed to write would
        // differ from the image.
        std::memset(TextScreen, 0xB1, TextScreenBytes);
        ShowClosingScreen();
        ExitProgram(0);
    });
    EXPECT_EQ(std::memcmp(r.textScreen, ClosingScreenImage, TextScreenBytes), 0);
    // WriteConsoleLine moved the cursor to row 1, and ShowClosingScreen leaves it there.
    EXPECT_EQ(r.cursor.row, 1);
    EXPECT_EQ(r.cursor.column, 0);
}

} // namespace
