// Text mode on a terminal: code page 437 cells as UTF-8, attributes as colour
// escape sequences, the console's lines echoed as they are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How colours reach the terminal: none (not a terminal), the 16 ANSI colours,
// or the exact VGA colours as 24-bit RGB.
enum class TextColours { Plain, Ansi16, TrueColour };

// What a terminal is to be sent, from its environment (nullptr: unset):
// nothing but plain text for TERM=dumb or a non-empty NO_COLOR, otherwise
// what COLORTERM says it can show.
TextColours TerminalColours(const char* colorterm, const char* term = nullptr,
                            const char* noColor = nullptr);

// The 24-bit RGB of VGA text colour 0..15.
uint32_t VgaTextRgb(int colour);

// The escape sequence that selects a cell attribute's colours (bits 0-3
// foreground, 4-6 background; the blink bit is shown as nothing). Empty for
// Plain.
std::string AttributeSgr(uint8_t attribute, TextColours colours);

void AppendUtf8(std::string& out, char32_t c);
// The code page 437 code of a typed character, or -1 when it has none.
int UnicodeToCp437(char32_t c);

// The 80x25 cells as the terminal is to keep them. For a terminal: from the
// top-left corner, the first rows (0 to 25) of them, each clipped to
// columns, every cell in its colours, the rest of the screen cleared and the
// cursor left on the row below the last one drawn.
// Plain: 25 lines of UTF-8 without trailing blanks.
// Cells of attribute ownColours (-1: none) take the terminal's own colours.
std::string RenderTextScreen(const uint8_t* cells, TextColours colours, int columns,
                             int ownColours = -1, int rows = 25);

// The escape sequence that clears a terminal and homes its cursor.
inline constexpr std::string_view ClearTerminal = "\x1b[0m\x1b[H\x1b[2J";

// Console output as it is written: code page 437 text in the terminal's own
// colours, '\n' ending a line, a line wrapping after 80 characters as the
// text screen does.
class ConsoleEcho {
  public:
    explicit ConsoleEcho(TextColours colours) : colours_(colours) {}
    std::string Format(std::string_view text);
    void Home() { column_ = 0; }

  private:
    TextColours colours_;
    int column_ = 0;
};
