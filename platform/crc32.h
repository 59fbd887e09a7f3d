// CRC-32 as zlib and presents.tsv compute it (the platform links no zlib),
// of a buffer at once or of one that changes a little between readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t Crc32Bytes(const uint8_t* data, std::size_t size);

// The CRC of a buffer of a fixed size read again and again, such as the
// screen at every present point of a recorded run: only the bytes between
// the first and the last that changed since the last reading are read into
// it. CRC-32 is linear: the CRCs of two messages of one length differ by
// the CRC, without its starting and final inversions, of their difference.
class ChangingCrc32 {
  public:
    explicit ChangingCrc32(std::size_t size) : last_(size) {}
    uint32_t Of(const uint8_t* data);

  private:
    std::vector<uint8_t> last_; // the buffer at the last reading
    uint32_t crc_ = 0;
    bool read_ = false;
};
