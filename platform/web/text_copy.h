// The text screen as plain text, for the page's copy that screen readers
// read: code page 437 to Unicode, one line a row, without the trailing
// blanks of a row or the empty rows at the bottom. Frames, shading and
// blocks (the line-drawing and block characters) read as blanks: they draw,
// they say nothing.
#pragma once

#include <cstdint>
#include <string>

// UTF-8 text of an 80x25 text screen (character, attribute pairs).
std::string TextScreenCopy(const uint8_t* textScreen);
