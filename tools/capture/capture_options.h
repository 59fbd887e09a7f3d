// tarnwick-capture's command line: the options, declared once, and the
// parsers of their values (key schedule, frame list, video size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Parses "WxH": even, from 16x16 to 7680x4320.
bool ParseVideoSize(const std::string& text, int& width, int& height);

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
    std::string video;     // --video FILE
    int videoWidth = 1280; // --size WxH
    int videoHeight = 960;
    std::string wav;        // --wav FILE
    std::string textScreen; // --textscreen FILE.png
    std::string gallery;    // --gallery DIR: one picture of each part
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
