// What a text cell looks like: code page 437, the PC's text-mode character
// set, as Unicode, and the 16 colours of the text modes.
#pragma once

#include <cstdint>
#include <string>

extern const char16_t Cp437ToUnicode[256];

// Appends c (any of the table's characters: all in the Basic Multilingual
// Plane) to out as UTF-8.
void AppendUtf8(std::string& out, char16_t c);

// The 16 text colours as 0xRRGGBB: black, blue, green, cyan, red, magenta,
// brown, light grey, then their bright forms.
extern const uint32_t TextModeRgb[16];
