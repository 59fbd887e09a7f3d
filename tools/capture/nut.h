// Raw frames with their times, in ffmpeg's NUT container: as little of the
// format as one stream of packed 24-bit pixels needs. A frame that repeats
// the one before need not be sent again: ffmpeg reads each frame's time and
// the encoder's frame rate filter repeats it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NutStream {
  public:
    // One stream of width x height frames of bytes red, green, blue, times
    // counted in units of timeNum/timeDen seconds.
    NutStream(int width, int height, int64_t timeNum, int64_t timeDen);

    // What goes right before the bytes of a frame at time pts: a sync point
    // (ffmpeg reads each frame as a key frame found from one) and the frame's
    // own header; before the first frame, the file's mark, its main header
    // and the stream's header too. Frames come in the order they are sent.
    std::vector<uint8_t> FrameHeader(int64_t pts, std::size_t bytes);

  private:
    void PutHeaders(std::vector<uint8_t>& out) const;

    int width_, height_;
    int64_t timeNum_, timeDen_;
    uint64_t offset_ = 0;        // bytes handed out so far, frames included
    uint64_t lastSyncpoint_ = 0; // where the last sync point began; 0 for none
};
