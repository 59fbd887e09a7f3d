/*
 * Builds a 1024-byte plain driver image and turns it into the shipped file. The image starts as
 * pseudo-random filler with the banner text at offset 0. Each code entry gets a record starting at
 * 0x20, 16 bytes apart. A zeroed data block at 0x100 carries the signature and the volume byte.
 * Their offsets go into entries, and DriverImageFile writes that table as little-endian words
 * ahead of a scrambled copy of the image.
 */
#include "driver_image_writer.h"

#include <bit>
#include <cstring>

#include "driver_image.h"

namespace {

constexpr char Banner[] = "Tarnwick sound driver\r\n\x1A";
constexpr uint16_t FirstRecord = 0x20;
constexpr uint16_t RecordSpacing = 0x10;
constexpr uint16_t DataBlock = 0x100;
constexpr uint16_t ImageBytes = 0x400;

} // namespace

DriverImage BuildDriverImage() {
    DriverImage driver;
    driver.image.assign(ImageBytes, 0);
    // Filler that looks like any other code: a fixed pseudo-random sequence.
    uint32_t state = 0x1D872B41u;
    for (uint8_t& b : driver.image) {
        // This is a linear congruential step; the top byte is taken because the low bits of such a
        // generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    // sizeof minus one leaves out the terminating NUL, so only the banner's text overwrites the
    // filler.
    std::memcpy(driver.image.data(), Banner, sizeof Banner - 1);
    for (int k = 0; k < driverimage::CodeEntries; ++k) {
        // For example, k = 2 gives 0x20 + 2 * 0x10 = 0x40.
        const auto at = static_cast<uint16_t>(FirstRecord + k * RecordSpacing);
        driverimage::WriteEntryRecord(driver.image.data() + at, k, DataBlock);
        driver.entries[k] = at;
    }
    uint8_t* data = driver.image.data() + DataBlock;
    // The block is cleared after the filler loop, so any byte not set below is zero rather than
    // noise.
    std::memset(data, 0, driverimage::DataBlockSize);
    std::memcpy(data, driverimage::DataSignature, sizeof driverimage::DataSignature);
    data[driverimage::VolumeWordOffset] = driverimage::FullVolume;
    driver.entries[6] = DataBlock;
    return driver;
}

void ScrambleDriverImage(std::vector<uint8_t>& image, uint16_t mask) {
    // Integer division means an odd final byte is never touched.
    const std::size_t words = image.size() / 2;
    for (std::size_t i = 0; i < words; ++i) {
        auto word = static_cast<uint16_t>(image[2 * i] | (image[2 * i + 1] << 8));
        // The position term counts down: a 0x400-byte image has 512 words, so word 0 is xored with
        // 512 and the last word with 1, before the 7-bit rotation.
        word = std::rotl(static_cast<uint16_t>(word ^ static_cast<uint16_t>(words - i) ^ mask), 7);
        image[2 * i] = static_cast<uint8_t>(word);
        image[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

std::vector<uint8_t> DriverImageFile(const DriverImage& driver, uint16_t mask) {
    std::vector<uint8_t> file;
    for (uint16_t entry : driver.entries) {
        file.push_back(static_cast<uint8_t>(entry));
        file.push_back(static_cast<uint8_t>(entry >> 8));
    }
    // The copy lets scrambling run in place while driver.image stays plain.
    std::vector<uint8_t> image = driver.image;
    ScrambleDriverImage(image, mask);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}
