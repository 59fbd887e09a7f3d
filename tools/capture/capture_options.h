// tarnwick-capture's command line: the options, declared once, and the
// parsers of their values (key schedule, frame list, video size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame_scaler.h"
#include "headless.h"

// The longest run the capture accepts, in virtual milliseconds: a day.
inline constexpr int64_t MaxVirtualMs = 24LL * 60 * 60 * 1000;

// The largest WAV data block the format can describe (its RIFF size field is
// 32 bits and counts 36 header bytes besides the samples).
inline constexpr uint64_t MaxWavDataBytes = 0xFFFFFFFFull - 36;

// Which present points are saved as pictures: "all", or ranges of indices
// such as "0,5,100-460", kept as ranges (sorted, merged), never expanded.
class FrameList {
  public:
    // Parses text into list; false on a malformed list.
    static bool Parse(const std::string& text, FrameList& list);
    static FrameList All();

    bool Contains(int index) const;
    bool Empty() const { return !all_ && ranges_.empty(); }
    bool IsAll() const { return all_; }
    const std::vector<std::pair<int, int>>& Ranges() const { return ranges_; }

  private:
    bool all_ = false;
    std::vector<std::pair<int, int>> ranges_; // [first, last], disjoint, ascending
};

// Parses "WxH" (even, from 16x16 to 7680x4320) or a height's name: "720p",
// "1080p", "1440p", "4k", any even "Hp", the 4:3 picture of that height
// (its width rounded to an even number).
bool ParseVideoSize(const std::string& text, int& width, int& height);

// What the video's name asks for: .mp4 (H.264 and AAC), .mkv (lossless
// FFV1 and FLAC), .gif or .webp (animated, looping, silent).
enum class VideoFormat { Mp4, Mkv, Gif, Webp };
std::optional<VideoFormat> VideoFormatOf(const std::string& path);
inline bool HasSound(VideoFormat f) {
    return f == VideoFormat::Mp4 || f == VideoFormat::Mkv;
}
// The highest rate: one frame per 70.086 Hz retrace.
inline constexpr int RetraceFps = 70;
// GIF frame delays are whole hundredths of a second.
inline constexpr int MaxGifFps = 50;

// How long the video and the WAV go on showing the closing screen after the
// demo has ended, as the window keeps it until a key, in milliseconds.
inline constexpr int64_t DefaultHoldMs = 5000;

// Parses a key schedule as the headless machine takes it, refusing key times
// beyond MaxVirtualMs.
std::optional<std::vector<ScheduledKey>> ParseCaptureKeys(const std::string& text,
                                                          std::string& error);

struct CaptureOptions {
    std::string dataDir; // --data; empty: searched (data_folder.h)
    std::string outDir = "capture";
    std::optional<std::string> keys; // none: the default tour
    std::string replay;              // --replay FILE: the keys and sound answer of a recorded run
    std::vector<ScheduledKey> schedule;
    FrameList frames;
    int64_t untilMs = -1;
    std::string video; // --video FILE
    VideoFormat videoFormat = VideoFormat::Mp4;
    int videoWidth = 1440; // --size; 640x480 for .gif and .webp
    int videoHeight = 1080;
    Scaling scaling = Scaling::Sharp; // --scaling
    bool scanlines = false;           // --scanlines
    int fps = RetraceFps;             // --fps; 50 for .gif
    int64_t fromMs = 0;               // --from: the video and WAV begin here
    int64_t toMs = -1;                // --to: they end here, and so does the run
    int64_t holdMs = DefaultHoldMs;   // --hold: the closing screen after the end
    bool holdGiven = false;           // --hold was given: it overrides a replay's own hold
    std::string wav;                  // --wav FILE
    std::string textScreen;           // --textscreen FILE.png
    std::string gallery;              // --gallery DIR: one picture of each part
    bool quiet = false;
    // Not an option: the WAV size the run refuses to pass (tests make it small).
    uint64_t wavLimitBytes = MaxWavDataBytes;
};

struct CommandLine {
    enum Outcome { Run, Help, Version, Error } outcome = Error;
    CaptureOptions options;
    std::string text; // the help or version text, or the one-line error
};

// Reads the arguments (without the program name).
CommandLine ReadCommandLine(const std::vector<std::string>& args);

// The same for callers that only run: nullopt and a one-line error for
// anything but options to run with.
std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args,
                                                    std::string& error);
