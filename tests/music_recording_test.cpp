// The sound driver host (sound/) with the driver built into the program
// (driver/): the whole road from our image and our module to a WAV file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver_gate.h"
#include "headless.h"
#include "sound.h"
#include "sound_driver.h"
#include "test_support.h"
#include "wav_recorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The whole road with the built-in driver: our image, our module, a WAV file.
class MusicRecording : public InScratchDirectory {
  protected:
    void SetUp() override { RegisterBuiltInSoundDriver(); }
    void TearDown() override { RegisterSoundDriver({}); }
    static HeadlessResult Record(const char* wav, const std::function<void()>& program) {
        WavRecorder recorder(wav);
        EXPECT_TRUE(recorder.ok()) << recorder.error();
        HeadlessOptions options;
        options.onAdvance = recorder.AdvanceHook();
        HeadlessResult r = RunHeadless(program, options);
        std::string error;
        EXPECT_TRUE(recorder.Finish(error)) << error;
        EXPECT_EQ(recorder.Frames(),
                  static_cast<uint64_t>(WavRecorder::FrameAt(r.endMs * 1'000'000)));
        return r;
    }
    static Bytes Read(const char* name) { return ReadFileBytes(name); }
    // RMS of the 16-bit samples between two times of a recording.
    static double Rms(const Bytes& wav, double fromS, double toS) {
        const auto from = 44 + 4 * static_cast<std::size_t>(fromS * 48000);
        const auto to = std::min(wav.size(), 44 + 4 * static_cast<std::size_t>(toS * 48000));
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = from; i + 1 < to; i += 2, ++n) {
            const auto s = static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
            sum += static_cast<double>(s) * s;
        }
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    }
};

void PlayAndFade() {
    LoadSoundDriver(TARNWICK_DATA_DIR "/tarnwick.001");
    DelayMs(300);
    SelectSoundDevice();
    InitSoundDevice();
    LoadMusicModule(TARNWICK_DATA_DIR "/tarnwick.002");
    StartMusic();
    DelayMs(3000);
    for (int v = 63; v >= 0; --v) {
        SetMusicVolume(static_cast<uint16_t>(v));
        DelayMs(10);
    }
    DelayMs(500);
    StopMusic();
    CloseSoundDevice();
    UnloadSoundDriver();
    DelayMs(777);
}

TEST_F(MusicRecording, FadesAndIsTheSameEveryRun) {
    const HeadlessResult r = Record("a.wav", PlayAndFade);
    EXPECT_EQ(r.exitCode, 0) << r.message;
    EXPECT_NE(r.console.find("Music plays on WAV file a.wav."), std::string::npos) << r.console;
    EXPECT_EQ(r.endMs, 300 + 3000 + 640 + 500 + 777);
    const Bytes a = Read("a.wav");
    ASSERT_EQ(a.size(), 44 + 4 * static_cast<std::size_t>(5217 * 48));
    EXPECT_EQ(Rms(a, 0, 0.3), 0);                   // before the music starts
    EXPECT_GT(Rms(a, 0.5, 3.3), 1000);              // playing
    EXPECT_LT(Rms(a, 3.6, 3.94), Rms(a, 0.5, 3.3)); // fading
    EXPECT_EQ(Rms(a, 3.95, 5.217), 0);              // faded to 0, then stopped

    Record("b.wav", PlayAndFade);
    EXPECT_TRUE(Read("b.wav") == a);
}

TEST_F(MusicRecording, EarlyEndStopsTheMusicWithTheProgram) {
    {
        WavRecorder recorder("early.wav");
        const HeadlessResult r = RunHeadless([] {
            LoadSoundDriver(TARNWICK_DATA_DIR "/tarnwick.001");
            SelectSoundDevice();
            InitSoundDevice();
            LoadMusicModule(TARNWICK_DATA_DIR "/tarnwick.002");
            StartMusic();
            DelayMs(2000);
            RunTimeError(5);
        });
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_FALSE(DriverLoaded); // its block went with the program's memory
        EXPECT_FALSE(SoundDriver::Instance().Playing());
        EXPECT_FALSE(SoundDriver::Instance().ModuleLoaded());
        EXPECT_FALSE(SoundDriver::Instance().Output()->IsOpen());
    }
    // The next run loads the driver afresh.
    const HeadlessResult again = Record("again.wav", PlayAndFade);
    EXPECT_EQ(again.exitCode, 0) << again.message;
    EXPECT_GT(Rms(Read("again.wav"), 0.5, 3.3), 1000);
}

} // namespace
