// Writes the sound driver's image file: the plain entry table, then the image
// with the entry records and the data block, scrambled with the inverse of
// the demo's unscrambler.
#pragma once

#include <cstdint>
#include <vector>

struct DriverImage {
    uint16_t entries[7] = {};   // offsets in the image: entries 0..5, then the data block
    std::vector<uint8_t> image; // plain
};

// The driver as we ship it: records for entries 0..5, the data block (volume
// word 63) at a 2-aligned offset, filler in between.
DriverImage BuildDriverImage();

// In place: word i of W becomes rotl(p ^ (W - i) ^ mask, 7); an odd last
// byte is left as it is.
void ScrambleDriverImage(std::vector<uint8_t>& image, uint16_t mask);

// The file: the 14-byte table, little-endian, then the scrambled image.
std::vector<uint8_t> DriverImageFile(const DriverImage& driver, uint16_t mask);
