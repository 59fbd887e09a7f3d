// Writes a text screen as the VGA shows it (text_raster.h): 720x400, in the
// font compiled into the program.
#pragma once

#include <cstdint>
#include <string>

// The font file's reader, for the browser build's font writer.
#include "console_font.h"

// Writes the text screen as an indexed PNG, marked to be shown at 4:3.
bool WriteTextScreenPng(const std::string& path, const uint8_t* textScreen);
