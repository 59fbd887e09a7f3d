// Encodes the demo as a video on the virtual clock: each output frame is what
// the display showed at its instant (the latest present at or before it),
// the graphics frame through its palette or the text screen, scaled here by
// the window's own scaler (frame_scaler.h) to the video's size. ffmpeg only
// encodes: it takes the scaled frames as raw 24-bit pixels through a pipe,
// each picture once with its time (nut.h), and repeats them on the grid.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_options.h"
#include "frame_scaler.h"
#include "host_process.h"
#include "nut.h"

// Whether ffmpeg can be started. Every ffmpeg started here gets nothing or
// the frames' pipe as standard input and none of the caller's other
// descriptors or handles (host_process.h).
bool FfmpegAvailable();

// Whether ffmpeg is there and has what the format needs, from its list of
// encoders (listFile is a scratch file for it): one start of ffmpeg, which
// costs a fifth of a second of loading its libraries.
struct EncoderCheck {
    bool found = false; // ffmpeg could be started
    // "" when it has every encoder the format needs, else the sentence that
    // says which is missing and which format would do.
    std::string missing;
};
EncoderCheck CheckEncoders(VideoFormat format, bool withSound, const std::string& listFile);

struct VideoSettings {
    VideoFormat format = VideoFormat::Mp4;
    int width = 1440, height = 1080;
    Scaling scaling = Scaling::Sharp;
    bool scanlines = false;
    int fps = RetraceFps; // 1 .. 70; 70 is the retrace's 70.086 Hz
    int64_t fromNs = 0;   // no frame before this instant
};

// The output's frame rate as an exact fraction: 70 is 70086/1000.
struct FrameRate {
    int64_t num, den;
};
FrameRate FrameRateOf(int fps);
// The virtual instant of frame k of the output grid (counted from time 0):
// floor(k * den / num seconds) in nanoseconds; at 70 the retrace ticks.
int64_t FrameInstantNs(int fps, int64_t k);
// The first frame of the grid at or after ns.
int64_t FirstFrameAtOrAfter(int fps, int64_t ns);
// Whether text mode's cursor shows at virtual instant ns: on for the first
// CursorBlinkRetraces ticks of the retrace clock, off for the next, and so on.
bool TextCursorOnAt(int64_t ns);

// The picture the display shows, kept as the program left it, and scaled
// into a frame of bytes red, green, blue only when it is asked for after a
// change. Two frames take turns: the one returned stays unchanged until the
// next change but one, so that a pipe may hold on to its pages.
class VideoPicture {
  public:
    VideoPicture(int width, int height, Scaling scaling, bool scanlines);

    void ShowGraphics(const uint8_t* screen, const uint8_t dac[256][3]);
    void ShowText(const uint8_t* textScreen, CursorPosition cursor);
    // The scaled frame at virtual instant ns (text mode's cursor blinks),
    // width * height pixels of 3 bytes.
    const uint8_t* Frame(int64_t ns);
    // Whether the last Frame returned the frame before it, unchanged.
    bool Repeated() const { return repeated_; }
    std::size_t FrameBytes() const { return rgb_[0].size(); }

  private:
    int width_, height_;
    FrameScaler graphics_, text_;
    bool isText_ = true, changed_ = true, repeated_ = false;
    CursorPosition cursor_;
    bool cursorOn_ = false;
    uint8_t screen_[ScreenBytes] = {};
    uint8_t dac_[256][3] = {};
    uint8_t cells_[TextScreenBytes] = {};
    std::vector<uint8_t> textPixels_;
    std::vector<uint32_t> row_;   // one row of the scaler's pixels
    std::vector<uint8_t> rgb_[2]; // the same, packed for ffmpeg, in turns
    int shown_ = 0;               // the one Frame returns
};

// The filter that reads the WAV file wav as a sound source, the path
// quoted for ffmpeg's filter graphs whatever characters it holds.
std::string SoundSource(const std::string& wav);

// How the frames reach ffmpeg: every frame of the grid, raw, one after
// another; or each picture once, with its time, in NUT (nut.h).
enum class FrameInput { Raw, Timed };

// ffmpeg's arguments that encode frames of these settings from input (a
// file, or pipe:0) into output; with sound (a WAV file, whole before ffmpeg
// starts), its music as the video's sound in the same run: AAC (.mp4) or
// FLAC (.mkv). Both inputs give the same video.
std::vector<std::string> EncoderArguments(const VideoSettings& s, const std::string& input,
                                          const std::string& output, const std::string& sound = {},
                                          FrameInput frames = FrameInput::Raw);

class VideoEncoder {
  public:
    // Starts ffmpeg writing the video to path, with the WAV file sound as
    // its sound when given; what it says on its standard error goes into
    // errorLog, whose last lines a failure quotes.
    VideoEncoder(std::string path, const VideoSettings& settings, std::string errorLog,
                 const std::string& sound = {});
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool Started() const { return ffmpeg_ && ffmpeg_->Started(); }

    // What the display shows from now on.
    VideoPicture& Picture() { return picture_; }
    // The clock moved from fromNs to toNs: a frame for every instant of the
    // output grid in [fromNs, toNs) from settings.fromNs on.
    void Advance(int64_t fromNs, int64_t toNs);
    // Closes the stream and waits for ffmpeg: "" when the video was written,
    // else what went wrong.
    std::string Finish();
    // Whether ffmpeg stopped taking frames (it failed, or a signal came).
    bool Failed() const { return failed_; }
    // After Failed: waits for ffmpeg and says how it ended.
    std::string Stop();

    // Frames of the grid so far, repeats included.
    int64_t FramesWritten() const { return frames_; }

  private:
    void WriteFrame();
    // Sends the frame at pts of the grid (counted from the first) to ffmpeg;
    // nothing once failed.
    void Send(const uint8_t* frame, int64_t pts);

    std::string path_, errorLog_;
    VideoSettings settings_;
    VideoPicture picture_;
    std::unique_ptr<host::ChildProcess> ffmpeg_;
    bool failed_ = false;
    int64_t frames_ = 0;
    int64_t first_ = 0, next_ = 0; // the first and the next frame of the grid
    NutStream nut_;
    const uint8_t* last_ = nullptr; // the last frame, when it was a repeat not yet sent
    int64_t sentPts_ = -1;          // the time of the last frame sent
};
