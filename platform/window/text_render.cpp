/*
 * Turns text-mode cells (a character byte then an attribute byte) and console text into terminal
 * output: each glyph goes through the code page 437 table to UTF-8, and each attribute becomes a
 * colour escape sequence in the style TerminalColours picks. RenderTextScreen draws the whole grid
 * either as bare lines or as homed, coloured rows. ConsoleEcho::Format streams console text,
 * keeping a column count across calls so its wrapping matches the text screen. UnicodeToCp437 maps
 * typed characters back into the code page.
 */
#include "text_render.h"

#include <algorithm>

#include <cstring>

#include "cp437.h"
#include "platform.h"

namespace {

// VGA text colour order to ANSI colour order (blue and red swap places, and
// cyan and brown/yellow).
constexpr int AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Writes the three channels as decimal "r;g;b" for a 24-bit SGR, e.g. 0xAA5500 gives "170;85;0".
void AppendRgb(std::string& out, uint32_t rgb) {
    out += std::to_string(rgb >> 16) + ';' + std::to_string((rgb >> 8) & 0xFF) + ';' +
           std::to_string(rgb & 0xFF);
}

void AppendGlyph(std::string& out, uint8_t code) {
    AppendUtf8(out, Cp437ToUnicode[code]);
}

} // namespace

TextColours TerminalColours(const char* colorterm, const char* term, const char* noColor) {
    // The plain cases are tested before COLORTERM, so they win over it; an empty NO_COLOR counts
    // as unset.
    if ((term && std::strcmp(term, "dumb") == 0) || (noColor && noColor[0] != '\0'))
        return TextColours::Plain;
    if (colorterm &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return TextColours::TrueColour;
    return TextColours::Ansi16;
}

uint32_t VgaTextRgb(int colour) {
    return TextModeRgb[colour & 15];
}

std::string AttributeSgr(uint8_t attribute, TextColours colours) {
    // Only bits 4-6 make the background, which drops the blink bit. E.g. 0x1E gives fg 14 and bg
    // 1, so Ansi16 yields 90+AnsiOrder[6]=93 and 40+AnsiOrder[1]=44, i.e. "\x1b[93;44m".
    const int fg = attribute & 15, bg = (attribute >> 4) & 7;
    std::string out;
    switch (colours) {
    case TextColours::Plain:
        break;
    case TextColours::Ansi16:
        out = "\x1b[" + std::to_string(fg < 8 ? 30 + AnsiOrder[fg] : 90 + AnsiOrder[fg - 8]) + ';' +
              std::to_string(40 + AnsiOrder[bg]) + 'm';
        break;
    case TextColours::TrueColour:
        out = "\x1b[38;2;";
        AppendRgb(out, TextModeRgb[fg]);
        out += ";48;2;";
        AppendRgb(out, TextModeRgb[bg]);
        out += 'm';
        break;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    // Picks the byte count by range, e.g. U+2591 takes three bytes: E2 96 91.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int UnicodeToCp437(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    // A linear search over the table in which the lowest matching code wins; code 0 is never
    // returned.
    for (int code = 1; code < 256; ++code) {
        // Codes 32..126 are ASCII and were answered above.
        if (code >= 32 && code < 127) continue;
        if (Cp437ToUnicode[code] == c) return code;
    }
    return -1;
}

std::string RenderTextScreen(const uint8_t* cells, TextColours colours, int columns, int ownColours,
                             int rows) {
    std::string out;
    // Plain ignores columns, ownColours and rows: it always writes TextRows lines.
    if (colours == TextColours::Plain) {
        for (int r = 0; r < TextRows; ++r) {
            const uint8_t* row = cells + r * TextColumns * 2;
            int end = TextColumns;
            // Blank cells at the end of a row leave nothing behind.
            while (end > 0 && (row[(end - 1) * 2] == ' ' || row[(end - 1) * 2] == 0 ||
                               row[(end - 1) * 2] == 255))
                --end;
            for (int k = 0; k < end; ++k) AppendGlyph(out, row[k * 2]);
            out += '\n';
        }
        return out;
    }
    // Zero, a negative width or one at least TextColumns means the full 80 columns.
    const int shown = columns > 0 && columns < TextColumns ? columns : TextColumns;
    out += "\x1b[H";
    for (int r = 0; r < std::clamp(rows, 0, TextRows); ++r) {
        const uint8_t* row = cells + r * TextColumns * 2;
        // -1 matches no attribute byte, so every row opens with its own sequence; the previous row
        // ended with a reset.
        int attribute = -1;
        for (int k = 0; k < shown; ++k) {
            if (row[k * 2 + 1] != attribute) {
                attribute = row[k * 2 + 1];
                // The reset gives these cells the terminal's default colours instead of VGA ones.
                out += attribute == ownColours
                           ? "\x1b[0m"
                           : AttributeSgr(static_cast<uint8_t>(attribute), colours);
            }
            AppendGlyph(out, row[k * 2]);
        }
        // Anything right of the 80 columns is cleared in the terminal's colours.
        out += "\x1b[0m\x1b[K\r\n";
    }
    // Clears everything below the last row drawn, leaving the cursor on the row after it.
    out += "\x1b[J";
    return out;
}

std::string ConsoleEcho::Format(std::string_view text) {
    // In the terminal's own colours: its text on its background, as the
    // console writes in the attribute it finds on the screen.
    const std::string_view lineEnd = colours_ == TextColours::Plain ? "\n" : "\r\n";
    std::string out;
    for (char ch : text) {
        if (ch == '\n') {
            out += lineEnd;
            column_ = 0;
            continue;
        }
        if (ch == '\r') {
            if (colours_ != TextColours::Plain) out += '\r';
            column_ = 0;
            continue;
        }
        AppendGlyph(out, static_cast<uint8_t>(ch));
        // column_ persists across calls, so a line written in pieces still wraps after 80
        // characters in total; Home resets it.
        if (++column_ == TextColumns) {
            // The text screen wraps here; the terminal may be wider.
            out += lineEnd;
            column_ = 0;
        }
    }
    return out;
}
