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
    std::string keys;
    bool allFrames = false;
    std::set<int> frames;
    int64_t untilMs = -1;
};

// Parses the command line; on a mistake returns nullopt and a one-line error.
std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args,
                                                    std::string& error);

// Parses "0,5,100-460" into frame indices.
bool ParseFrameList(const std::string& text, std::set<int>& frames);

// Runs the demo and writes the capture; returns the exit code.
int RunCapture(const CaptureOptions& options);
