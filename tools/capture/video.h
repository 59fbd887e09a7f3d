// Encodes the demo as a video on the VGA's timeline: one frame per 70.086 Hz
// retrace, each showing what the display showed at that moment: the graphics
// frame through its palette, or the text screen. Frames go to ffmpeg at
// 640x400 (graphics doubled, text in 8x16 cells) and are scaled there to 4:3.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_process.h"

// Whether ffmpeg can be started. Every ffmpeg started here gets nothing or
// the frames' pipe as standard input and none of the caller's other
// descriptors or handles (host_process.h).
bool FfmpegAvailable();

class VideoEncoder {
  public:
    // Starts ffmpeg writing H.264 video at width x height (4:3) to path.
    VideoEncoder(std::string path, int width, int height);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool Started() const { return ffmpeg_ && ffmpeg_->Started(); }

    // What the display shows from now on: Screen through the palette, or
    // the text screen.
    void ShownGraphics(const uint8_t* screen, const uint8_t dac[256][3]);
    void ShownText(const uint8_t* textScreen);
    // The clock moved from fromNs to toNs: one frame for every retrace tick
    // in [fromNs, toNs).
    void Advance(int64_t fromNs, int64_t toNs);
    // Closes the stream and waits for ffmpeg: "" when the video was written,
    // else what went wrong.
    std::string Finish();
    // Whether ffmpeg stopped taking frames (it failed, or a signal came).
    bool Failed() const { return failed_; }
    // After Failed: waits for ffmpeg and says how it ended.
    std::string Stop();

    int64_t FramesWritten() const { return frames_; }

  private:
    void WriteFrame();

    std::string path_;
    std::unique_ptr<host::ChildProcess> ffmpeg_;
    bool failed_ = false;
    int64_t frames_ = 0;
    int64_t nextTick_ = 0;
    std::vector<uint8_t> rgb_;  // FrameWidth x FrameHeight, 8-bit r, g, b
    std::vector<uint8_t> text_; // the text screen as the VGA draws it, 720x400
};

// Muxes a video file and a WAV file into out (H.264 copied, audio as AAC):
// "" on success, else what went wrong.
std::string MuxAudio(const std::string& video, const std::string& wav, const std::string& out);
