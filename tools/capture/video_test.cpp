// The video holds, frame for frame, what the display showed at each instant
// of its rate, scaled as the window scales: checked against a separate walk
// of the same run, with ffmpeg decoding the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "capture.h"
#include "cp437.h"
#include "png_writer.h"
#include "replay.h"
#include "test_support.h"
#include "text_raster.h"
#include "vga_font.h"
#include "video.h"

namespace fs = std::filesystem;

namespace {

// Quick keys: the title picture at 2.2 s, the next at 2.4 s, so that a
// short stretch holds text mode, the colour cycle, fades and the first
// wireframe show.
const char* const QuickKeys = "2200:a 2400:b 9000:c";

// What the display showed from an instant on: the graphics frame and its
// palette, or the text screen.
struct Shown {
    int64_t ns;
    bool text;
    std::vector<uint8_t> screen; // Screen, or TextScreen
    uint8_t dac[256][3];
    CursorPosition cursor; // text mode's
};

// The run, walked apart from the capture: every change of what is shown.
std::vector<Shown> WalkShown(int64_t untilMs) {
    std::vector<Shown> shown;
    const auto take = [&](int64_t ns) {
        Shown s{ns, CurrentVideoMode() == VideoMode::Text, {}, {}, ConsoleCursor()};
        if (s.text)
            s.screen.assign(TextScreen, TextScreen + TextScreenBytes);
        else
            s.screen.assign(Screen, Screen + ScreenBytes);
        std::memcpy(s.dac, DacRegisters, sizeof s.dac);
        shown.push_back(std::move(s));
    };
    HeadlessOptions options;
    options.untilMs = untilMs;
    options.keepPresents = false;
    options.onPresent = [&](const PresentRecord&) { take(VirtualNowNs()); };
    options.onModeChange = [&](VideoMode) { take(VirtualNowNs()); };
    // Console text shows as soon as it is written.
    options.onAdvance = [&](int64_t from, int64_t) {
        if (CurrentVideoMode() == VideoMode::Text) take(from);
    };
    RunDemoWith(QuickKeys, std::move(options));
    return shown;
}

// What the display showed at ns: the latest change at or before it.
const Shown& ShownAt(const std::vector<Shown>& shown, int64_t ns) {
    const Shown* at = &shown.front();
    for (const Shown& s : shown)
        if (s.ns <= ns) at = &s;
    return *at;
}

// The window's scaler applied to what was shown, as bytes red, green, blue;
// text mode with its cursor when it is on.
std::vector<uint8_t> Scaled(const Shown& s, int width, int height, Scaling scaling, bool scanlines,
                            bool cursorOn = false) {
    FrameScaler scaler;
    uint8_t rgb[256][3] = {};
    std::vector<uint8_t> pixels;
    const uint8_t* source = s.screen.data();
    if (s.text) {
        scaler.Configure(width, height, scaling, scanlines, TextPixelWidth, TextPixelHeight);
        pixels.resize(TextPixels);
        DrawTextScreen(s.screen.data(), VgaFont, pixels.data(), cursorOn ? &s.cursor : nullptr);
        source = pixels.data();
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c)
                rgb[i][c] = static_cast<uint8_t>(TextModeRgb[i] >> (16 - 8 * c));
    } else {
        scaler.Configure(width, height, scaling, scanlines);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) rgb[i][c] = DacTo8Bit(s.dac[i][c]);
    }
    scaler.SetPalette(rgb, PixelFormat{});
    std::vector<uint32_t> frame(static_cast<std::size_t>(width) * height);
    scaler.DrawFrame(source, frame.data(), width);
    std::vector<uint8_t> bytes;
    for (uint32_t p : frame)
        bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return bytes;
}

// The video's frames as ffmpeg decodes them (ImageMagick an animated WebP,
// which this ffmpeg cannot), bytes red, green, blue.
std::vector<std::vector<uint8_t>> Decoded(const fs::path& video, int width, int height) {
    const std::string command = video.extension() == ".webp"
                                    ? "convert '" + video.string() + "' -coalesce -depth 8 rgb:-"
                                    : "ffmpeg -v error -i '" + video.string() +
                                          "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -";
    std::vector<std::vector<uint8_t>> frames;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return frames;
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) frames.push_back(frame);
    pclose(p);
    return frames;
}

// A video's sound track as ffmpeg decodes it: 16-bit stereo samples at 48 kHz.
std::string DecodedSound(const fs::path& video) {
    const std::string command = "ffmpeg -v error -i '" + video.string() +
                                "' -map 0:a -f s16le -acodec pcm_s16le -ar 48000 -ac 2 -";
    std::string sound;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return sound;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) sound.append(buffer, n);
    pclose(p);
    return sound;
}

// tarnwick-capture on the test data with these arguments, quiet, its
// standard output (a replay's verdict) kept out of the test's; the exit code.
int Captured(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", TARNWICK_DATA_DIR, "--quiet"});
    std::string error;
    auto options = ParseCaptureArguments(args, error);
    EXPECT_TRUE(options) << error;
    if (!options) return -1;
    ::testing::internal::CaptureStdout();
    const int code = RunCapture(*options);
    ::testing::internal::GetCapturedStdout();
    return code;
}

// Each frame's instant, and whether text mode's cursor shows in it: on for
// 8 retraces, off for 8.
TEST(VideoGrid, FramesFallAtWholeInstantsOfTheRate) {
    struct Case {
        int fps;
        int64_t k, ns;
        bool cursorOn;
    } cases[] = {
        {60, 0, 0, true},
        {60, 1, 16'666'666, true},            // 1/60 s, floored to the nanosecond
        {60, 3, 50'000'000, true},            // whole milliseconds where the rate allows
        {50, 7, 140'000'000, false},          // retrace 9: the second eight
        {70, 1, RetraceTickNs(1), true},      // the retrace itself
        {70, 7, RetraceTickNs(7), true},      // the last retrace with the cursor
        {70, 8, RetraceTickNs(8), false},     // the first without
        {70, 15, RetraceTickNs(15), false},   //
        {70, 16, RetraceTickNs(16), true},    // on again
        {70, 70086, 1'000'000'000'000, true}, // no drift after 1000 s (retrace 70086)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, frame " + std::to_string(c.k));
        EXPECT_EQ(FrameInstantNs(c.fps, c.k), c.ns);
        EXPECT_EQ(FirstFrameAtOrAfter(c.fps, c.ns), c.k);
        EXPECT_EQ(FirstFrameAtOrAfter(c.fps, c.ns + 1), c.k + 1);
        EXPECT_EQ(TextCursorOnAt(c.ns), c.cursorOn);
    }
    // The blink turns at the retrace, not a nanosecond before.
    EXPECT_TRUE(TextCursorOnAt(RetraceTickNs(8) - 1));
    EXPECT_EQ(FrameRateOf(70).num, 70086);
    EXPECT_EQ(FrameRateOf(70).den, 1000);
}

TEST(VideoSize, NamesAreThe43PictureOfTheirHeight) {
    struct Case {
        const char* text;
        int width, height; // 0: refused
    } cases[] = {
        {"720p", 960, 720},        {"1080p", 1440, 1080}, {"1440p", 1920, 1440},
        {"4k", 2880, 2160},        {"2160p", 2880, 2160}, {"500p", 666, 500}, // 666.7, even below
        {"1920x1080", 1920, 1080}, {"1081p", 0, 0},       {"p", 0, 0},
        {"4320p", 5760, 4320},     {"4322p", 0, 0},       {"1080", 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(ParseVideoSize(c.text, w, h), c.width != 0) << c.text;
        if (c.width) {
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height)) << c.text;
        }
    }
}

// Each video of a stretch, decoded, equals frame for frame the scaler's
// output of what the display showed at the frame's instant: lossless (MKV,
// WebP), and GIF where a frame has at most 256 colours (pixel scaling).
TEST(Video, EachFrameIsTheScaledDisplayAtItsInstant) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* what;
        const char* name;
        std::vector<std::string> args;
        int width, height, fps;
        Scaling scaling;
        bool scanlines;
        int64_t fromMs, toMs;
    } cases[] = {
        // Text mode, the colour cycle, a fade in and out, the first show;
        // frames larger than the pipe, which are lent to it, not copied.
        {"lossless, every retrace",
         "clip.mkv",
         {"--size", "800x600"},
         800,
         600,
         70,
         Scaling::Sharp,
         false,
         800,
         4300},
        {"60 fps, pixels and scanlines",
         "clip60.mkv",
         {"--size", "320x240", "--fps", "60", "--scaling", "pixel", "--scanlines"},
         320,
         240,
         60,
         Scaling::Pixel,
         true,
         800,
         3400},
        {"animated GIF",
         "clip.gif",
         {"--size", "320x240", "--scaling", "pixel"},
         320,
         240,
         50,
         Scaling::Pixel,
         false,
         800,
         3400},
        {"lossless WebP, letterboxed",
         "clip.webp",
         {"--size", "360x240", "--fps", "30"},
         360,
         240,
         30,
         Scaling::Sharp,
         false,
         800,
         4300},
    };
    ScratchDirectory scratch{ScratchDirectory::Enter::No};
    const std::vector<Shown> shown = WalkShown(4300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path video = scratch.Path() / c.name;
        std::vector<std::string> args = {"--keys",  QuickKeys,
                                         "--out",   (scratch.Path() / "out").string(),
                                         "--video", video.string(),
                                         "--from",  std::to_string(c.fromMs),
                                         "--to",    std::to_string(c.toMs)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(Captured(args), 0);
        // The video's sound is named after the video, not its scratch file.
        const std::string console = ReadFileText(scratch.Path() / "out" / "console.txt");
        EXPECT_EQ(console.find(".part"), std::string::npos) << console;

        const int64_t first = FirstFrameAtOrAfter(c.fps, c.fromMs * 1'000'000);
        const int64_t end = FirstFrameAtOrAfter(c.fps, c.toMs * 1'000'000);
        std::vector<std::vector<uint8_t>> expected;
        std::map<std::pair<const Shown*, bool>, std::vector<uint8_t>> scaled;
        bool sawText = false, sawGraphics = false, sawCursorOn = false, sawCursorOff = false;
        for (int64_t k = first; k < end; ++k) {
            const int64_t ns = FrameInstantNs(c.fps, k);
            const Shown& s = ShownAt(shown, ns);
            const bool cursorOn = s.text && TextCursorOnAt(ns);
            (s.text ? sawText : sawGraphics) = true;
            if (s.text) (cursorOn ? sawCursorOn : sawCursorOff) = true;
            auto& frame = scaled[{&s, cursorOn}];
            if (frame.empty())
                frame = Scaled(s, c.width, c.height, c.scaling, c.scanlines, cursorOn);
            expected.push_back(frame);
        }
        EXPECT_TRUE(sawText && sawGraphics);
        EXPECT_TRUE(sawCursorOn && sawCursorOff);
        auto frames = Decoded(video, c.width, c.height);
        // An animated WebP shows a repeated frame once, for longer.
        if (video.extension() == ".webp")
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        ASSERT_EQ(frames.size(), expected.size());
        int differing = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i] != expected[i] && ++differing <= 3)
                ADD_FAILURE() << "frame " << i << " differs";
        EXPECT_EQ(differing, 0);
    }
}

#ifndef _WIN32 // the stand-in ffmpeg below is a shell script
// The frames' stream as ffmpeg gets it: NUT packets whose checksums hold,
// each sync point pointing back to the one before, and the times of the
// frames in the order sent; "" in error when all is well.
std::vector<int64_t> SentTimes(const std::string& nut, std::string& error) {
    const auto crc = [&](std::size_t from, std::size_t to) {
        uint32_t c = 0;
        for (std::size_t i = from; i < to; ++i) {
            c ^= static_cast<uint32_t>(static_cast<uint8_t>(nut[i])) << 24;
            for (int bit = 0; bit < 8; ++bit) c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
        }
        return c; // over data and its own checksum: 0 when they agree
    };
    std::size_t at = 0;
    const auto v = [&] {
        uint64_t value = 0;
        while (at < nut.size()) {
            const auto byte = static_cast<uint8_t>(nut[at++]);
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) break;
        }
        return value;
    };
    std::vector<int64_t> times;
    if (nut.compare(0, 25, std::string("nut/multimedia container\0", 25)) != 0) {
        error = "no NUT mark";
        return times;
    }
    at = 25;
    std::size_t lastSync = 0;
    while (at < nut.size()) {
        const std::size_t start = at;
        if (nut[at] == 'N') {
            const std::string code = nut.substr(at, 2);
            at += 8;
            const std::size_t length = v(), body = at;
            if (body + length > nut.size() || crc(body, body + length) != 0) {
                error = "a bad packet " + code + " at " + std::to_string(start);
                return times;
            }
            if (code == "NK") {
                v(); // its time
                const std::size_t back = start - 16 * v();
                if (lastSync && (back < lastSync || back > lastSync + 15)) {
                    error = "a sync point at " + std::to_string(start) + " points back wrongly";
                    return times;
                }
                lastSync = start;
            }
            at = body + length;
            continue;
        }
        ++at; // frame code 0
        const int64_t pts = static_cast<int64_t>(v()) - (1 << 14);
        const std::size_t size = v();
        if (crc(start, at + 4) != 0) {
            error = "a bad frame header at " + std::to_string(start);
            return times;
        }
        at += 4 + size;
        times.push_back(pts);
    }
    if (at != nut.size()) error = "a frame cut short";
    return times;
}

// Each picture goes to ffmpeg once, with its time, however long it shows;
// and whichever frame is last, the frame before it is sent a step before
// (ffmpeg takes the last step as the last frame's length): for a clip that
// ends on a change after a hold, and one that ends inside a hold.
TEST(Video, EachPictureGoesOnceAndTheLastStepIsOne) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDirectory scratch{ScratchDirectory::Enter::No};
    const fs::path stream = scratch.Path() / "stream.nut", bin = scratch.Path() / "bin";
    // An ffmpeg that keeps the frames it is sent and makes an empty video;
    // asked anything else, the real one answers.
    fs::create_directories(bin);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nPATH='" << path
                                  << "'\n[ \"$1\" = -y ] || exec ffmpeg \"$@\"\n"
                                     "for last; do :; done\ncat > '"
                                  << stream.string() << "'\n: > \"$last\"\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);

    // Where a picture held three frames or more changes.
    const std::vector<Shown> shown = WalkShown(4300);
    const auto same = [&](int64_t a, int64_t b) {
        const int64_t na = FrameInstantNs(RetraceFps, a), nb = FrameInstantNs(RetraceFps, b);
        const Shown &sa = ShownAt(shown, na), &sb = ShownAt(shown, nb);
        return sa.text == sb.text && sa.screen == sb.screen &&
               (sa.text ? sa.cursor.row == sb.cursor.row && sa.cursor.column == sb.cursor.column &&
                              TextCursorOnAt(na) == TextCursorOnAt(nb)
                        : std::memcmp(sa.dac, sb.dac, sizeof sa.dac) == 0);
    };
    int64_t change = 0;
    for (int64_t k = 3; !change && k < 4000 * 70 / 1000; ++k)
        if (!same(k, k - 1) && same(k - 1, k - 2) && same(k - 2, k - 3)) change = k;
    ASSERT_GT(change, 0);

    struct PathFirst {
        std::string kept;
        explicit PathFirst(const std::string& first, const std::string& path) : kept(path) {
            setenv("PATH", (first + ":" + path).c_str(), 1);
        }
        ~PathFirst() { setenv("PATH", kept.c_str(), 1); }
    } pathFirst(bin.string(), path);
    for (const int64_t last : {change, change - 1}) {
        SCOPED_TRACE("the last frame " + std::to_string(last) + ", a change at " +
                     std::to_string(change));
        const int64_t toMs = FrameInstantNs(RetraceFps, last) / 1'000'000 + 1;
        ASSERT_EQ(Captured({"--keys", QuickKeys, "--out", (scratch.Path() / "out").string(),
                            "--size", "64x48", "--video", (scratch.Path() / "v.mkv").string(),
                            "--to", std::to_string(toMs)}),
                  0);
        std::string error;
        const std::vector<int64_t> times = SentTimes(ReadFileText(stream), error);
        ASSERT_EQ(error, "");
        ASSERT_GE(times.size(), 2u);
        EXPECT_EQ(times.front(), 0);
        EXPECT_EQ(times.back(), last);
        EXPECT_EQ(times.back() - times[times.size() - 2], 1);
        EXPECT_LT(static_cast<int64_t>(times.size()), (last + 1) * 3 / 4) << "repeats were sent";
        for (std::size_t i = 1; i < times.size(); ++i) {
            ASSERT_GT(times[i], times[i - 1]);
            if (times[i] - times[i - 1] > 1 && i + 1 < times.size()) {
                EXPECT_EQ(times[i + 1] - times[i], 1) << "after " << times[i];
            }
        }
    }
}
#endif

// A clip that would begin after the run has ended is refused, and nothing
// is left of it: not the video, nor the output folders the capture made.
TEST(Video, AClipAfterTheRunsEndIsRefused) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDirectory scratch{ScratchDirectory::Enter::No};
    const fs::path video = scratch.Path() / "late.mkv";
    std::string error;
    auto options = ParseCaptureArguments({"--data", TARNWICK_DATA_DIR, "--keys", "1000:a", "--out",
                                          (scratch.Path() / "made" / "out").string(), "--video",
                                          video.string(), "--from", "600000", "--quiet"},
                                         error);
    ASSERT_TRUE(options) << error;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunCapture(*options), 2);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("before the video's first frame (--from)"), std::string::npos)
        << message;
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(scratch.Path() / "made"));
    EXPECT_TRUE(fs::exists(scratch.Path()));
}

// A clip's sound is the same stretch of the whole run's music, sample for
// sample: the music before it is rendered and left out.
TEST(Video, AClipsSoundIsItsStretchOfTheWholeMusic) {
    ScratchDirectory scratch{ScratchDirectory::Enter::No};
    const auto record = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = {"--keys", QuickKeys,
                                         "--out",  (scratch.Path() / "out").string(),
                                         "--wav",  (scratch.Path() / name).string()};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_EQ(Captured(args), 0);
        return ReadFileText(scratch.Path() / name);
    };
    const std::string whole = record("whole.wav", {"--until", "5000"});
    const std::string clip = record("clip.wav", {"--from", "2500", "--to", "4000"});
    constexpr std::size_t Header = 44, FrameBytes = 4;
    const std::size_t first = 2500 * 48 * FrameBytes, end = 4000 * 48 * FrameBytes;
    ASSERT_EQ(whole.size(), Header + 5000 * 48 * FrameBytes);
    ASSERT_EQ(clip.size(), Header + end - first);
    EXPECT_TRUE(clip.compare(Header, end - first, whole, Header + first, end - first) == 0);
}

// ffmpeg reads the video's sound through a filter graph, where quotes,
// colons, commas, brackets, backslashes and spaces all have meanings: a
// video in a folder whose name holds them still has the run's music.
TEST(Video, ItsSoundIsTheMusicWhateverItsFolderIsCalled) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDirectory scratch{ScratchDirectory::Enter::No};
#ifdef _WIN32
    const fs::path odd = scratch.Path() / "it's a [clip], x; y";
#else
    const fs::path odd = scratch.Path() / "it's: a [clip], x;y \\ z\\";
#endif
    fs::create_directories(odd);
    const std::vector<std::string> run = {"--keys", QuickKeys, "--until",
                                          "3000",   "--out",   (scratch.Path() / "out").string()};
    const auto captured = [&](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return Captured(more);
    };
    const fs::path video = odd / "the clip's [1].mkv", wav = scratch.Path() / "music.wav";
    ASSERT_EQ(captured({"--video", video.string(), "--size", "96x72"}), 0);
    ASSERT_EQ(captured({"--wav", wav.string()}), 0);
    // Decoded from a plain name: the test's own command goes through a shell.
    const fs::path plain = scratch.Path() / "clip.mkv";
    fs::copy_file(video, plain);
    const std::string music = ReadFileText(wav);
    ASSERT_GT(music.size(), 44u);
    EXPECT_TRUE(DecodedSound(plain) == music.substr(44)) << "the video's sound differs";
}

// A video of the whole tour goes on after the demo's end with the closing
// screen as the window holds it, the cursor blinking, for --hold (5 s by
// default, 0 for none); its sound is silence there, and is the WAV's. A video of a replay
// holds it as long as the recorded run did, where the replay says.
TEST(Video, ATourEndsOnItsClosingScreenForTheHold) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    // The tour walked apart: where it ends and what it leaves on the screen,
    // recorded as a replay.
    int64_t endNs = 0;
    DefaultTour tour;
    HeadlessOptions walk;
    walk.keepPresents = false;
    walk.onPresent = [&](const PresentRecord& r) { tour.Presented(r); };
    walk.onAdvance = [&](int64_t, int64_t to) { endNs = to; };
    ReplayRecorder recorder;
    InstallReplayRecorder(&recorder);
    const HeadlessResult ended = RunHeadlessIn(
        DemoDataDir(), [] { RunDemo(); }, walk);
    InstallReplayRecorder(nullptr);
    ASSERT_EQ(ended.finalMode, VideoMode::Text);
    Shown closing{endNs, true, {}, {}, ended.cursor};
    closing.screen.assign(ended.textScreen, ended.textScreen + TextScreenBytes);

    constexpr int Width = 96, Height = 72;
    const std::vector<uint8_t> cursorOn =
        Scaled(closing, Width, Height, Scaling::Sharp, false, true);
    const std::vector<uint8_t> cursorOff = Scaled(closing, Width, Height, Scaling::Sharp, false);
    ASSERT_NE(cursorOn, cursorOff);
    const int64_t fromMs = TourMs - 400;
    constexpr int64_t NoReplay = -2;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int64_t replayHeldMs; // the tour as a replay that says this hold (-1: none)
        int64_t holdMs;
    } cases[] = {
        {"the default hold", {}, NoReplay, 5000},
        {"--hold 0", {"--hold", "0"}, NoReplay, 0},
        {"a replay's own hold", {}, 1234, 1234},
        {"a replay that says no hold", {}, -1, 5000},
        {"--hold over a replay's", {"--hold", "300"}, 1234, 300},
    };
    ScratchDirectory scratch{ScratchDirectory::Enter::No};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path video = scratch.Path() / "tour.mkv", wav = scratch.Path() / "tour.wav";
        std::vector<std::string> replayArgs;
        if (c.replayHeldMs != NoReplay) {
            Replay replay = recorder.Recorded();
            replay.heldMs = c.replayHeldMs;
            const fs::path file = scratch.Path() / "tour.replay";
            std::ofstream(file, std::ios::binary) << FormatReplay(replay);
            replayArgs = {"--replay", file.string()};
        }
        std::vector<std::string> args = {"--out",   (scratch.Path() / "out").string(),
                                         "--size",  "96x72",
                                         "--from",  std::to_string(fromMs),
                                         "--wav",   wav.string(),
                                         "--video", video.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), replayArgs.begin(), replayArgs.end());
        ASSERT_EQ(Captured(args), 0);

        const int64_t first = FirstFrameAtOrAfter(RetraceFps, fromMs * 1'000'000);
        const int64_t end = FirstFrameAtOrAfter(RetraceFps, endNs + c.holdMs * 1'000'000);
        const auto frames = Decoded(video, Width, Height);
        ASSERT_EQ(static_cast<int64_t>(frames.size()), end - first);
        int held = 0, differing = 0, blinks = 0;
        for (int64_t k = first; k < end; ++k) {
            const int64_t ns = FrameInstantNs(RetraceFps, k);
            const auto& frame = frames[static_cast<std::size_t>(k - first)];
            if (ns < endNs) {
                EXPECT_NE(frame, cursorOff) << "frame " << k << " before the end";
                continue;
            }
            ++held;
            if (k > first &&
                TextCursorOnAt(ns) != TextCursorOnAt(FrameInstantNs(RetraceFps, k - 1)))
                ++blinks;
            if (frame != (TextCursorOnAt(ns) ? cursorOn : cursorOff) && ++differing <= 3)
                ADD_FAILURE() << "held frame " << k << " differs";
        }
        EXPECT_EQ(differing, 0);
        // The video's 70 frames a second (5 s: 350 or 351), the cursor turning every 8.
        const int heldFrames = static_cast<int>(c.holdMs * RetraceFps / 1000);
        EXPECT_GE(held, heldFrames);
        EXPECT_LE(held, heldFrames + 1);
        EXPECT_GE(blinks, heldFrames / 8 - 2);

        // The WAV lasts as long, silent over the hold.
        constexpr std::size_t Header = 44, FrameBytes = 4;
        const std::string music = ReadFileText(wav);
        const auto frameAt = [](int64_t ns) {
            return static_cast<std::size_t>(static_cast<__int128>(ns) * 48000 / 1'000'000'000);
        };
        const std::size_t startFrame = frameAt(FrameInstantNs(RetraceFps, first));
        ASSERT_EQ(music.size(),
                  Header + (frameAt(endNs + c.holdMs * 1'000'000) - startFrame) * FrameBytes);
        const std::size_t heldFrom = Header + (frameAt(endNs) - startFrame) * FrameBytes;
        EXPECT_EQ(music.find_first_not_of('\0', heldFrom), std::string::npos);
        // The video's lossless sound is the WAV, sample for sample.
        EXPECT_TRUE(DecodedSound(video) == music.substr(Header)) << "the video's sound differs";
    }
}

// The progress line's end for the tour is the tour's length.
TEST(Tour, LastsAsLongAsTheProgressLineSays) {
    DefaultTour tour;
    HeadlessOptions options;
    options.keepPresents = false;
    options.onPresent = [&](const PresentRecord& r) { tour.Presented(r); };
    const HeadlessResult result = RunHeadlessIn(
        DemoDataDir(), [] { RunDemo(); }, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.endMs, TourMs);
}

} // namespace
