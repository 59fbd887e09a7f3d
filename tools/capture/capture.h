// tarnwick-capture: runs the demo on the headless machine with a key schedule
// and writes what it showed: the present points, chosen frames as PNG, the
// final text screen and the console text.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headless.h"

struct CaptureOptions {
    std::string dataDir = ".";
    std::string outDir = "capture";
    std::optional<std::string> keys; // none: the default tour
    bool allFrames = false;
    std::set<int> frames;
    int64_t untilMs = -1;
    std::string video;     // --video FILE
    int videoWidth = 1280; // --size WxH
    int videoHeight = 960;
    std::string wav;        // --wav FILE
    std::string textScreen; // --textscreen FILE.png
    std::string gallery;    // --gallery DIR: one picture of each part
    bool quiet = false;
};

// Parses the command line; on a mistake returns nullopt and a one-line error.
std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args,
                                                    std::string& error);

// Parses "0,5,100-460" into frame indices.
bool ParseFrameList(const std::string& text, std::set<int>& frames);

// Chooses keys as the run goes, so that every part plays long enough to be
// enjoyed: each picture a few seconds, each show a turn or more, a few zoom
// steps in the wireframe shows; about 90 seconds in all.
class DefaultTour {
  public:
    void Presented(const PresentRecord& record);

  private:
    int waits_ = 0;
    ShowTracker shows_;
};

// Runs the demo and writes the capture; returns the exit code.
int RunCapture(const CaptureOptions& options);
