// CRC-32 as zlib and presents.tsv compute it (the platform links no zlib),
// of a buffer at once or of a frame that changes a little between readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t Crc32Bytes(const uint8_t* data, std::size_t size);

// The CRC of a frame (width x height bytes, row after row) read again and
// again, such as the screen at every present point of a recorded run: only
// the rectangle that changed since the last reading is read into it.
// CRC-32 is linear: the CRCs of two messages of one length differ by the
// CRC, without its starting and final inversions, of their difference.
class FrameCrc32 {
  public:
    FrameCrc32(int width, int height)
        : width_(width), height_(height), last_(static_cast<std::size_t>(width) * height) {}
    uint32_t Of(const uint8_t* frame);

  private:
    int width_, height_;
    std::vector<uint8_t> last_; // the frame at the last reading
    uint32_t crc_ = 0;
    bool read_ = false;
};
