// Code page 437, the PC's text-mode character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

extern const char16_t Cp437ToUnicode[256];

// The character a text cell shows, as UTF-8.
std::string Cp437ToUtf8(uint8_t code);
