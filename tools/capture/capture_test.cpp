/*
 * Tests the capture end to end and in parts. Whole runs of the demo with a fixed key list are
 * checked for repeatable output, for a video with one frame per retrace, for a WAV that follows
 * the clock and is silent over the hold, and for a WAV that would pass its limit. Smaller tests
 * check the progress line's forms, argument errors and frame lists. The fixture gives every
 * capture run a scratch folder, each run writing under its own subfolder, and some tests compare
 * two runs byte for byte to show that the same options give the same files.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture.h"
#include "capture_sinks.h"
#include "test_support.h"
#include "video.h"

namespace fs = std::filesystem;

namespace {

// Keys that walk the whole demo quickly: each picture wait and show gets one.
const char* const WalkKeys = "3000:a 6000:b 9000:c 12000:d 15000:e 18000:f 21000:g 24000:h "
                             "27000:i 30000:j 33000:k 36000:l";

class Capture : public ::testing::Test {
  protected:
    // Runs differ only in the out folder and the frame list; -1 means the arguments failed to
    // parse.
    int Run(const std::string& out, const std::string& frames) {
        std::string error;
        auto options = ParseCaptureArguments({"--data", TARNWICK_DATA_DIR, "--keys", WalkKeys,
                                              "--frames", frames, "--out", (dir_ / out).string()},
                                             error);
        EXPECT_TRUE(options) << error;
        return options ? RunCapture(*options) : -1;
    }
    ScratchDirectory scratch_{ScratchDirectory::Enter::No};
    // dir_ is a reference to scratch_'s path and is declared after scratch_, so it binds to an
    // object that is already built.
    const fs::path& dir_ = scratch_.Path();
};

TEST_F(Capture, WritesTheRecordsAndIsTheSameRunAfterRun) {
    fs::create_directories(TARNWICK_DATA_DIR);
    // Two runs with the same options must produce the same files, byte for byte.
    ASSERT_EQ(Run("one", "0,2-3"), 0);
    ASSERT_EQ(Run("two", "0,2-3"), 0);
    for (const char* name : {"presents.tsv", "textscreen.bin", "console.txt", "frame-000000.png",
                             "frame-000002.png", "frame-000003.png"}) {
        ASSERT_TRUE(fs::exists(dir_ / "one" / name)) << name;
        EXPECT_EQ(ReadFileText(dir_ / "one" / name), ReadFileText(dir_ / "two" / name)) << name;
    }
    // Frame 1 is not in "0,2-3", so its PNG must not exist.
    EXPECT_FALSE(fs::exists(dir_ / "one" / "frame-000001.png"));
    EXPECT_EQ(fs::file_size(dir_ / "one" / "textscreen.bin"), 4000u);

    std::istringstream presents(ReadFileText(dir_ / "one" / "presents.tsv"));
    std::string line;
    std::getline(presents, line);
    EXPECT_EQ(line, "index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32");
    std::getline(presents, line);
    // The first record is index 0 at 0 ms, of kind wait, followed by two 8-digit CRCs with a tab
    // between them, giving 9 + 8 + 1 + 8 characters.
    EXPECT_EQ(line.substr(0, 9), "0\t0\twait\t"); // the first delay, at the start
    EXPECT_EQ(line.size(), 9u + 8 + 1 + 8);
}

// Runs a command and returns what it printed.
std::string Output(const std::string& command) {
    std::string out;
    // If the command cannot start, the output stays empty.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST_F(Capture, VideoHasOneFramePerRetraceAtTheChosenSize) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string error;
    const fs::path video = dir_ / "demo.mp4";
    auto options = ParseCaptureArguments(
        {"--data", TARNWICK_DATA_DIR, "--keys", WalkKeys, "--until", "2500", "--out",
         (dir_ / "v").string(), "--video", video.string(), "--size", "640x480", "--quiet"},
        error);
    ASSERT_TRUE(options) << error;
    ASSERT_EQ(RunCapture(*options), 0);
    // Retrace ticks in [0, 2500 ms): tick 0 at 0 ms, tick 175 at 2496.9 ms.
    const int64_t ticks = RetraceTickAtOrBefore(2'500'000'000 - 1) + 1;
    EXPECT_EQ(ticks, 176);
    // ffprobe counts the frames it decodes, so the check is on what the file actually holds.
    EXPECT_EQ(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=nb_read_frames,width,height -of csv=p=0 " +
                     video.string()),
              "640,480," + std::to_string(ticks) + "\n");
    // The temporary .part.mp4 must be gone after a successful run.
    EXPECT_FALSE(fs::exists(video.string() + ".part.mp4"));
}

// The RMS level of a stretch of 16-bit stereo samples after the 44-byte header.
double Level(const std::string& wav, double fromSeconds, double toSeconds) {
    // Samples interleave left and right channels, so one second is 48000 * 2 values.
    const auto* samples = reinterpret_cast<const int16_t*>(wav.data() + 44);
    const std::size_t count = (wav.size() - 44) / 2;
    // Example: the stretch from 20 to 21 s reads values 1920000 up to 2016000, clipped to the end
    // of the data.
    const auto first = std::min(count, static_cast<std::size_t>(fromSeconds * 48000) * 2);
    const auto last = std::min(count, static_cast<std::size_t>(toSeconds * 48000) * 2);
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
    // An empty stretch gives 0, so there is no division by zero.
    return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
}

TEST_F(Capture, MusicIsRecordedInStepWithTheClockAndFadesOut) {
    std::string error;
    const auto run = [&](const std::string& name) {
        auto options = ParseCaptureArguments({"--data", TARNWICK_DATA_DIR, "--keys", WalkKeys,
                                              "--out", (dir_ / name).string(), "--wav",
                                              (dir_ / (name + ".wav")).string(), "--quiet"},
                                             error);
        EXPECT_TRUE(options) << error;
        return options ? RunCapture(*options) : -1;
    };
    ASSERT_EQ(run("a"), 0);
    ASSERT_EQ(run("b"), 0);
    const std::string wav = ReadFileText(dir_ / "a.wav");
    EXPECT_EQ(wav, ReadFileText(dir_ / "b.wav"));
    ASSERT_GT(wav.size(), 44u);

    // The run's length: the last present point starts the last 10 ms pause;
    // then the closing screen's hold, in silence.
    std::istringstream presents(ReadFileText(dir_ / "a" / "presents.tsv"));
    std::string line, last;
    while (std::getline(presents, line)) last = line;
    // The time is the record's second column; the 10 ms added is the last pause, which the last
    // present point starts.
    const double endSeconds = (std::stod(last.substr(last.find('\t') + 1)) + 10) / 1000.0;
    // There are 48000 frames a second, and each frame is 4 bytes: two 16-bit channels.
    const double seconds = double(wav.size() - 44) / (48000 * 4);
    EXPECT_NEAR(seconds, endSeconds + DefaultHoldMs / 1000.0, 0.002);

    EXPECT_GT(Level(wav, 20, 21), 1000);                       // a show plays with music
    // In the last 12 ms before the end, the level must be near silence, the fade having ended.
    EXPECT_LT(Level(wav, endSeconds - 0.012, endSeconds), 50); // silence after the fade
    // Over the hold the level must be exactly zero, so every sample written there is silent.
    EXPECT_EQ(Level(wav, endSeconds, seconds), 0);             // and over the hold
}

// The progress line leaves a terminal's last column free, dropping what
// matters least first, down to a bare percent; its count says what it
// counts.
TEST(ProgressLine, FitsTheTerminal) {
    ProgressState p;
    p.timeMs = 43'210;
    p.stage = "wireframe show 2";
    p.videoFrames = 3028;
    p.speed = 12.5;
    p.percent = 46;
    p.secondsLeft = 75;
    struct Case {
        int columns;
        const char* line;
    } cases[] = {
        {120,
         "tarnwick-capture: 43.2 s  wireframe show 2  3028 video frames  46%  12.5x  1:15 left"},
        {80, "43.2 s  wireframe show 2  3028 video frames  46%  12.5x  1:15 left"},
        {60, "43.2 s  3028 video frames  46%  1:15 left"},
        {40, "43.2 s  46%  1:15 left"},
        {20, "46%  1:15 left"},
        {10, "46%"},
        {0, "43.2 s  wireframe show 2  3028 video frames  46%  12.5x  1:15 left"}, // unknown: 80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = ProgressText(p, c.columns);
        EXPECT_EQ(line, c.line);
        // For columns 0, the bound is 80, the width taken for an unknown terminal.
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns ? c.columns : 80));
    }
    // Pictures written, when no video is made; no end known: no share.
    p.videoFrames = -1;
    p.pictures = 21;
    p.percent = -1;
    EXPECT_EQ(ProgressText(p, 80),
              "tarnwick-capture: 43.2 s  wireframe show 2  21 pictures  12.5x");
}

TEST(CaptureArguments, MistakesAreOneLineErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--keys", "10:a 5:b"}, "backwards"},
        {{"--keys", "10:nokey"}, "nokey"},
        {{"--frames", "1-"}, "frame list"},
        {{"--until", "soon"}, "soon"},
        {{"--data", "/nonexistent/dir"}, "/nonexistent/dir"},
        {{"--bogus"}, "--bogus"},
        {{"--size", "640"}, "640"},
        {{"--size", "641x480"}, "641x480"},
        {{"--out"}, "--out needs a value: DIR"},
        {{"--data", TARNWICK_DATA_DIR "/tarnwick.001"}, "is a file, not a folder"},
        {{"--size", "100000x100000"}, "from 16x16 to 7680x4320"},
        {{"--hold", "soon"}, "soon"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Each mistake must fail, name the text at fault, and fit on one line.
        EXPECT_FALSE(ParseCaptureArguments(c.args, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(CaptureArguments, FrameListsStayRanges) {
    FrameList frames;
    ASSERT_TRUE(FrameList::Parse("100-103,0,5,4", frames));
    for (int i = 0; i < 110; ++i)
        EXPECT_EQ(frames.Contains(i), i == 0 || i == 4 || i == 5 || (i >= 100 && i <= 103)) << i;
    // Ranges come out sorted and merged regardless of their order in the text, so 4 and 5 become
    // the range {4, 5}.
    EXPECT_EQ(frames.Ranges(), (std::vector<std::pair<int, int>>{{0, 0}, {4, 5}, {100, 103}}));

    // Ranges as long as frame numbers go, overlapping, are merged, never expanded.
    ASSERT_TRUE(FrameList::Parse("2000000000-2147483647,0-1999999999,7-2000000005", frames));
    EXPECT_EQ(frames.Ranges(), (std::vector<std::pair<int, int>>{{0, INT32_MAX}}));
    EXPECT_TRUE(frames.Contains(INT32_MAX));
    for (const char* bad : {"", ",", "1,", ",1", "1,,2", "5-1", "-", "1-", "-1", "2147483648",
                            "0-2147483648", "1x", "all,1"})
        EXPECT_FALSE(FrameList::Parse(bad, frames)) << bad;
}

// The WAV guard stops a recording before it passes the limit (the format's
// 4 GiB; here, injected, one second) and leaves nothing of it.
TEST_F(Capture, AWavThatWouldPassItsLimitIsNeverWritten) {
    fs::create_directories(dir_);
    // A music.wav that is already there must come through the failed run unchanged.
    ScratchDirectory::Write(dir_ / "music.wav", "earlier music");
    std::string error;
    auto options = ParseCaptureArguments({"--data", TARNWICK_DATA_DIR, "--keys", WalkKeys, "--out",
                                          (dir_ / "out").string(), "--wav",
                                          (dir_ / "music.wav").string(), "--quiet"},
                                         error);
    ASSERT_TRUE(options) << error;
    // The limit is one second of 48000 four-byte frames, so the run fails within seconds rather
    // than at 4 GiB.
    options->wavLimitBytes = 48000 * 4;
    ::testing::internal::CaptureStderr();
    // A write failure makes RunCapture return 2.
    EXPECT_EQ(RunCapture(*options), 2);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "tarnwick-capture: cannot write " + (dir_ / "music.wav").string() +
                           ": the recording would pass 192000 bytes, the most a WAV file holds\n");
    EXPECT_EQ(ReadFileText(dir_ / "music.wav"), "earlier music");
    // The out folder the run made went with it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1); // music.wav
}

} // namespace
