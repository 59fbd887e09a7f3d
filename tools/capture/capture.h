// tarnwick-capture: runs the demo on the headless machine with a key schedule
// and writes what it showed: the present points, chosen frames as PNG, the
// final text screen and the console text, a gallery, a video, the music.
#pragma once

#include "capture_options.h"
#include "headless.h"
#include "replay.h" // ReplayDiffersExitCode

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

// How long the default tour runs, in virtual milliseconds: the progress
// line's end.
inline constexpr int64_t TourMs = 92'170;

// Runs the demo and writes the capture; returns the exit code: the demo's,
// or 2 when an output could not be written. A stopping signal (see
// capture_signals.h) ends the run early with 128 + its number and leaves it
// pending for the caller, which then dies by it.
int RunCapture(const CaptureOptions& options);
