// The closing text screen: a ready-made copy of text memory, put together by
// the compiler from the layout below and shown with one byte-for-byte copy.

#include <array>
#include <cstddef>
#include <cstdint>

#include "sequencer.h"

namespace {

// What the screen shows, one string per row, as the viewer sees it. The frame
// is drawn with the box characters themselves; they become code page 437
// codes below. The logo goes into the blank rectangle at rows 0-5, columns
// 9-25, from its pixel picture further down.
constexpr const char8_t* ScreenText[TextRows] = {
    u8"                                                                                ",
    u8"                                 T A R N W I C K !                              ",
    u8"                                                                                ",
    u8"                                                                                ",
    u8" ╔══════                   ══════════════════════════════════════════════════╗  ",
    u8" ║                                                                           ║  ",
    u8" ║                                                                           ║  ",
    u8" ║  To contact the authors:                                                  ║  ",
    u8" ║                                                                           ║  ",
    u8" ║       Oskar Vellinghaus : oskar.vellinghaus@example.com                   ║  ",
    u8" ║                  US Mail- Oskar Vellinghaus                               ║  ",
    u8" ║                           1207 Larkspur Lane, Apt. 4                      ║  ",
    u8" ║                           Fairhollow, OR 97399                            ║  ",
    u8" ║                                                                           ║  ",
    u8" ║       Ines Marlowe :      ines.marlowe@example.org                        ║  ",
    u8" ║                 US Mail- Ines Marlowe                                     ║  ",
    u8" ║                           c/o Tinderbox Studio, 88 Quarry Road            ║  ",
    u8" ║                           Millbrook Falls, VT 05999                       ║  ",
    u8" ║                                                                           ║  ",
    u8" ║       Hello to :          Brasswork Owls, the Pinecone Syndicate, Oddmoth,║  ",
    u8" ║                           Halcyon Ninefold, Quietwater Coders, Lampwick,  ║  ",
    u8" ║                           the Larchfield Pixel Club, Velvet Ampersand,    ╚═╗",
    u8" ║                           Marrowby Tracker Guild, Kestrel & Vane, Ninebark, ║",
    u8" ║                           and everyone at the Saltmarsh Assembly Hall!    ╔═╝",
    u8" ╚═══════════════════════════════════════════════════════════════════════════╝  ",
};

// The colour of every cell above: '.' white (0x0F), 'c' light cyan (0x0B),
// 'y' yellow (0x0E), 'b' cyan (0x03), 'g' light grey (0x07). The logo cells
// take their own colours.
constexpr const char* ScreenColors[TextRows] = {
    "................................................................................",
    ".................................ccccccccccccccccc..............................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    ".........yyyyyyyyyyyyyyyyy...bbbbbbbbbbbbbbbbbbbbbbbbbbbbb......................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    ".........yyyyyyyyyyyy........bbbbbbbbbbbbbbbbbbbbbbbb...........................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    "................................................................................",
    ".........cccccccc.........ggggggggggggggggggggggggggggggggggggggggggggggggggg...",
    "..........................ggggggggggggggggggggggggggggggggggggggggggggggggggg...",
    "..........................ggggggggggggggggggggggggggggggggggggggggggggggggggg...",
    "..........................gggggggggggggggggggggggggggggggggggggggggggggggggggg..",
    "..........................ggggggggggggggggggggggggggggggggggggggggggggggggggg...",
    "................................................................................",
};

// The monogram "T!", 17 x 12 pixels, '#' set. Two pixel rows make one text
// row, so the picture fills 17 x 6 cells.
constexpr int LogoWidth = 17;
constexpr int LogoHeight = 12;
constexpr int LogoRow = 0;
constexpr int LogoColumn = 9;
constexpr int LetterColumns = 11; // the T; column 11 is the gap, 12-16 the "!"

constexpr const char* LogoPixels[LogoHeight] = {
    "###########..###.", // y = 0
    "###########.#####", // y = 1
    "##..###..##.#####", // y = 2
    "#...###...#.#####", // y = 3
    "....###.....#####", // y = 4
    "....###.....#####", // y = 5
    "....###.....#####", // y = 6
    "....###.....#####", // y = 7
    "....###......###.", // y = 8
    "....###..........", // y = 9
    "...#####.....###.", // y = 10
    "...#####.....###.", // y = 11
};

// Diagonal colour stripes: each hue dark, bright, dark, moving one pixel right
// per pixel row down.
constexpr uint8_t Stripes[21] = {5, 13, 5,  4, 12, 4,  7, 15, 7, 3, 11,
                                 3, 6,  14, 6, 2,  10, 2, 1,  9, 1};

// The colour of pixel (x, y), 0 when empty.
constexpr uint8_t LogoPixel(int x, int y) {
    if (LogoPixels[y][x] != '#') return 0;
    const int shift = x < LetterColumns ? 11 : 17;
    return Stripes[((x - y + shift) % 21 + 21) % 21];
}

constexpr bool IsBright(uint8_t color) {
    return color >= 8;
}

// A cell's two pixels may share one character only if at most one is bright:
// the background of a text cell has no bright colours.
constexpr bool NoBrightPixelsStacked() {
    for (int y = 0; y < LogoHeight; y += 2) {
        for (int x = 0; x < LogoWidth; ++x) {
            if (IsBright(LogoPixel(x, y)) && IsBright(LogoPixel(x, y + 1))) return false;
        }
    }
    return true;
}
static_assert(NoBrightPixelsStacked(), "a logo cell would need a bright background");

constexpr uint8_t Space = 32;
constexpr uint8_t White = 0x0F;
constexpr uint8_t LowerHalf = 220; // ▄
constexpr uint8_t UpperHalf = 223; // ▀

// A bad layout string stops the compiler here.
constexpr void Require(bool ok) {
    if (!ok) throw "closing screen layout is malformed";
}

// The code page 437 code of the character starting at text[i]; i moves past it.
constexpr uint8_t NextCharacter(const char8_t* text, int& i) {
    const unsigned lead = text[i];
    if (lead < 0x80) {
        ++i;
        Require(lead >= 32 && lead < 127);
        return static_cast<uint8_t>(lead);
    }
    // The frame's box characters are three-byte sequences.
    Require((lead & 0xF0) == 0xE0 && (text[i + 1] & 0xC0) == 0x80 && (text[i + 2] & 0xC0) == 0x80);
    const unsigned point = (lead & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
    i += 3;
    switch (point) {
    case 0x2554:
        return 201; // ╔
    case 0x2557:
        return 187; // ╗
    case 0x255A:
        return 200; // ╚
    case 0x255D:
        return 188; // ╝
    case 0x2550:
        return 205; // ═
    case 0x2551:
        return 186; // ║
    }
    Require(false);
    return 0;
}

constexpr uint8_t ColorAttribute(char key) {
    switch (key) {
    case '.':
        return 0x0F;
    case 'c':
        return 0x0B;
    case 'y':
        return 0x0E;
    case 'b':
        return 0x03;
    case 'g':
        return 0x07;
    }
    Require(false);
    return 0;
}

// One logo cell from its upper and lower pixel.
constexpr void PutLogoCell(uint8_t* cell, uint8_t upper, uint8_t lower) {
    if (upper == 0 && lower == 0) {
        cell[0] = Space;
        cell[1] = White;
    } else if (IsBright(lower) || upper == 0) {
        cell[0] = LowerHalf;
        cell[1] = static_cast<uint8_t>(upper << 4 | lower);
    } else {
        cell[0] = UpperHalf;
        cell[1] = static_cast<uint8_t>(lower << 4 | upper);
    }
}

constexpr std::array<uint8_t, TextScreenBytes> BuildClosingScreen() {
    std::array<uint8_t, TextScreenBytes> image{};
    for (int row = 0; row < TextRows; ++row) {
        int i = 0;
        for (int column = 0; column < TextColumns; ++column) {
            Require(ScreenText[row][i] != 0 && ScreenColors[row][column] != 0);
            uint8_t* cell = &image[(row * TextColumns + column) * 2];
            cell[0] = NextCharacter(ScreenText[row], i);
            cell[1] = ColorAttribute(ScreenColors[row][column]);
        }
        Require(ScreenText[row][i] == 0 && ScreenColors[row][TextColumns] == 0);
    }
    for (int y = 0; y < LogoHeight; y += 2) {
        Require(LogoPixels[y][LogoWidth] == 0 && LogoPixels[y + 1][LogoWidth] == 0);
        for (int x = 0; x < LogoWidth; ++x) {
            uint8_t* cell = &image[((LogoRow + y / 2) * TextColumns + LogoColumn + x) * 2];
            Require(cell[0] == Space && cell[1] == White); // the logo covers nothing
            PutLogoCell(cell, LogoPixel(x, y), LogoPixel(x, y + 1));
        }
    }
    return image;
}

constexpr std::array<uint8_t, TextScreenBytes> Built = BuildClosingScreen();

} // namespace

// The image has to be a plain byte array; these spell out its 4000
// initialisers from the compiler's build above.
#define CELLS_10(k)                                                                                \
    Built[k], Built[k + 1], Built[k + 2], Built[k + 3], Built[k + 4], Built[k + 5], Built[k + 6],  \
        Built[k + 7], Built[k + 8], Built[k + 9]
#define CELLS_100(k)                                                                               \
    CELLS_10(k), CELLS_10(k + 10), CELLS_10(k + 20), CELLS_10(k + 30), CELLS_10(k + 40),           \
        CELLS_10(k + 50), CELLS_10(k + 60), CELLS_10(k + 70), CELLS_10(k + 80), CELLS_10(k + 90)
#define CELLS_1000(k)                                                                              \
    CELLS_100(k), CELLS_100(k + 100), CELLS_100(k + 200), CELLS_100(k + 300), CELLS_100(k + 400),  \
        CELLS_100(k + 500), CELLS_100(k + 600), CELLS_100(k + 700), CELLS_100(k + 800),            \
        CELLS_100(k + 900)

static_assert(TextScreenBytes == 4000);
constinit const uint8_t ClosingScreenImage[TextScreenBytes] = {CELLS_1000(0), CELLS_1000(1000),
                                                               CELLS_1000(2000), CELLS_1000(3000)};

#undef CELLS_10
#undef CELLS_100
#undef CELLS_1000

void ShowClosingScreen() {
    for (int k = 0; k < TextScreenBytes; ++k) TextScreen[k] = ClosingScreenImage[k];
}
