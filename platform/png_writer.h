// Writes 8-bit indexed PNG pictures (screenshots and captured frames).
#pragma once

#include <cstdint>
#include <string>

// One 6-bit DAC component as 8 bits: 0 -> 0, 63 -> 255, rounded.
inline uint8_t DacTo8Bit(uint8_t c) {
    return static_cast<uint8_t>((c * 255 + 31) / 63);
}

// pixels: width*height palette indices; palette: 256 entries of 8-bit r, g, b.
// pixelAspect (a pixel's height over its width) other than 1 is recorded so
// that viewers can show the picture in its proportions. Returns false (and
// leaves no file behind) when the file cannot be written.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t palette[256][3], double pixelAspect = 1.0);

// The same picture written through an open descriptor, every write checked;
// false with a reason in error when one fails. The descriptor stays open.
bool WriteIndexedPngToFd(int fd, int width, int height, const uint8_t* pixels,
                         const uint8_t palette[256][3], std::string& error,
                         double pixelAspect = 1.0);

// Screen through the DAC, as shown, 320x200.
bool WriteScreenPng(const std::string& path);
