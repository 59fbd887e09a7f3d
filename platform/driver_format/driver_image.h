// The driver image file's format, shared by the host that loads it (sound/),
// the gate that checks it (platform/), the driver (driver/) and the tool that
// writes it (tools/driverimage/). The image carries no code that is ever run:
// every code entry offset points at a small record naming the entry, and each
// record points at the driver's data block, whose word at byte 10 is the music
// volume. The gate checks a record before it lets a call through to the
// driver built into the program.
#pragma once

#include <cstdint>
#include <optional>

// The mask the image's words are scrambled with (the demo unscrambles them).
inline constexpr uint16_t DriverImageMask = 0x5A3C;

// The codes entry 2 hands back on failure (DOS error numbers).
enum DriverError : uint16_t {
    DriverErrorNoEntry = 1,       // the image holds no such entry: nothing was called
    DriverErrorFileNotFound = 2,  // the module file does not exist
    DriverErrorPathNotFound = 3,  // a directory on its way does not exist
    DriverErrorAccessDenied = 5,  // it exists but cannot be read (or is a directory)
    DriverErrorNoMemory = 8,      // the module does not fit in memory
    DriverErrorInvalidFormat = 11 // not a module the driver can play
};

namespace driverimage {

// Record: 6 signature bytes, the entry number, the data block's offset in the
// image (16-bit little-endian), and a check byte over the nine bytes before.
inline constexpr uint8_t RecordSignature[6] = {'T', 'w', 'S', 'n', 'd', 0x1A};
inline constexpr uint32_t RecordSize = 10;
inline constexpr int CodeEntries = 6;

// The data block: its own signature, then the volume word at byte 10.
inline constexpr uint8_t DataSignature[6] = {'T', 'w', 'D', 'a', 't', 0x1A};
inline constexpr uint32_t VolumeWordOffset = 10;
inline constexpr uint32_t DataBlockSize = 16;
inline constexpr uint16_t FullVolume = 63;

constexpr uint8_t RecordCheck(const uint8_t* record) {
    uint8_t check = 0xA5;
    for (uint32_t i = 0; i < RecordSize - 1; ++i)
        check = static_cast<uint8_t>(((check << 1) | (check >> 7)) ^ record[i]);
    return check;
}

// Writes the record of entry k, whose data block lies at dataOffset, into
// out[0 .. RecordSize).
constexpr void WriteEntryRecord(uint8_t* out, int k, uint16_t dataOffset) {
    for (int i = 0; i < 6; ++i) out[i] = RecordSignature[i];
    out[6] = static_cast<uint8_t>(k);
    out[7] = static_cast<uint8_t>(dataOffset & 0xFF);
    out[8] = static_cast<uint8_t>(dataOffset >> 8);
    out[9] = RecordCheck(out);
}

// The data block offset named by the record of entry k at offset in
// image[0 .. length), or nothing when no such record lies wholly there. The
// offset is compared before any byte is touched, so nothing outside the
// image is read.
inline std::optional<uint16_t> ReadEntryRecord(const uint8_t* image, uint32_t length,
                                               uint32_t offset, int k) {
    if (image == nullptr || k < 0 || k >= CodeEntries) return std::nullopt;
    if (offset > length || length - offset < RecordSize) return std::nullopt;
    const uint8_t* record = image + offset;
    for (int i = 0; i < 6; ++i)
        if (record[i] != RecordSignature[i]) return std::nullopt;
    if (record[6] != k || record[9] != RecordCheck(record)) return std::nullopt;
    return static_cast<uint16_t>(record[7] | (record[8] << 8));
}

// Where the volume word lies in image[0 .. length), given the seven words of
// the entry table (0 to 5 the code entries, 6 the data block); nothing when
// the data block does not check out. The host writes the word here and the
// driver reads it here, so both use this one test: the block lies wholly in
// the image, starts with its signature, sits at an even offset (the word is
// stored with one aligned 16-bit store) and shares no byte with the record
// of any code entry, so no volume written can change what the gate checks.
inline std::optional<uint32_t> VolumeWordAt(const uint8_t* image, uint32_t length,
                                            const uint16_t* entries) {
    if (image == nullptr || entries == nullptr) return std::nullopt;
    const uint32_t block = entries[CodeEntries];
    if (block % 2 != 0) return std::nullopt;
    if (block > length || length - block < DataBlockSize) return std::nullopt;
    for (uint32_t i = 0; i < sizeof DataSignature; ++i)
        if (image[block + i] != DataSignature[i]) return std::nullopt;
    for (int k = 0; k < CodeEntries; ++k) {
        const uint32_t record = entries[k];
        if (record < block + DataBlockSize && block < record + RecordSize) return std::nullopt;
    }
    return block + VolumeWordOffset;
}

} // namespace driverimage
