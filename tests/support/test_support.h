// Helpers shared by the tests: scratch directories, key schedules, runs of
// the demo on the headless machine and what they gave, and the parts of the
// demo told from its present points.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless.h"
#include "scratch_directory.h"

// A fixture whose tests each run in a scratch directory of their own.
class InScratchDirectory : public ::testing::Test {
  protected:
    ScratchDirectory scratch_;
};

// The folder the build writes the demo's data files into.
std::filesystem::path DemoDataDir();

// Copies the demo's data files (tarnwick.*) into dir.
void CopyDemoData(const std::filesystem::path& dir);

// A whole file's bytes, or its text; empty if it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);

// The keys of a schedule such as "3000:a 8000:up"; a malformed schedule fails
// the current test and gives no keys.
std::vector<ScheduledKey> KeySchedule(const std::string& text);

// Headless options with that schedule and stop time.
HeadlessOptions WithKeys(const std::string& text, int64_t untilMs = -1);

// Runs program on the headless machine with dir as the working directory,
// which is given back afterwards.
HeadlessResult RunHeadlessIn(const std::filesystem::path& dir, const std::function<void()>& program,
                             HeadlessOptions options = {});

// The whole demo on the headless machine in dir (the built data files unless
// told otherwise) with the key schedule keys; the result holds the exit code
// and message, the present points, the final text screen and the console.
// Inline, so that only the tests that run the demo need the demo's library.
[[noreturn]] void RunDemo(); // sequencer.h
inline HeadlessResult RunDemoIn(const std::filesystem::path& dir, const std::string& keys,
                                HeadlessOptions options = {}) {
    options.keys = KeySchedule(keys);
    return RunHeadlessIn(
        dir, [] { RunDemo(); }, std::move(options));
}
inline HeadlessResult RunDemoWith(const std::string& keys, HeadlessOptions options = {}) {
    return RunDemoIn(DemoDataDir(), keys, std::move(options));
}

// A present point as a line of a presents file: index, time in ms, kind, and
// the CRC-32 of Screen and of the palette, tab-separated, with a line feed.
std::string PresentLine(const PresentRecord& r);
// The first line of a presents file.
inline constexpr const char* PresentsHeader = "index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32\n";

// Row row of the text screen as its characters, without trailing blanks.
std::string TextRow(const uint8_t* textScreen, int row);

// Names the part of the demo each present point belongs to, as it goes:
// "opening text", "first title", "second title", "wireframe show N",
// "formation show N", "closing picture", and " (fade out)" after a part's
// name for the fade that ends it. Feed it every present point of a run of
// the demo, in order, while the run is going (it asks the machine's mode).
class DemoStageTracker {
  public:
    const std::string& Presented(const PresentRecord& r);
    const std::string& Stage() const { return stage_; }
    // The show (counted from 1) the last present point belongs to, 0 if none.
    int Show() const { return show_; }
    int FrameInShow() const { return shows_.FrameInShow(); }

  private:
    ShowTracker shows_;
    int show_ = 0;
    bool graphicsSeen_ = false;
    std::string part_; // the last part that was not a fade
    std::string stage_ = "opening text";
};
