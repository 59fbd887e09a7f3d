/*
 * Reads every second byte of each cell (the character) through code page 437 into UTF-8 lines, one
 * per row.
 */
#include "text_copy.h"

#include "cp437.h"
#include "platform.h"

namespace {

// Box drawing (U+2500-257F) and block elements (U+2580-259F).
bool Drawing(char16_t c) {
    return c >= 0x2500 && c <= 0x259F;
}

} // namespace

std::string TextScreenCopy(const uint8_t* textScreen) {
    std::string out;
    std::size_t kept = 0; // out's length after the last row that has text
    for (int row = 0; row < TextRows; ++row) {
        std::string line;
        std::size_t end = 0;
        for (int column = 0; column < TextColumns; ++column) {
            const char16_t c = Cp437ToUnicode[textScreen[(row * TextColumns + column) * 2]];
            if (c == u' ' || Drawing(c)) {
                line += ' ';
                continue;
            }
            AppendUtf8(line, c);
            // end counts bytes, so a multi-byte character stays whole when resize drops the row's
            // trailing blanks.
            end = line.size();
        }
        line.resize(end);
        if (row > 0) out += '\n';
        out += line;
        if (end > 0) kept = out.size();
    }
    // Cuts the newlines of blank rows at the bottom; a blank screen gives an empty string.
    out.resize(kept);
    return out;
}
