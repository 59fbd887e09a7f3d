#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "headless.h"
#include "machine.h"
#include "pull_output.h"
#include "scratch_directory.h"
#include "sound_driver.h"
#include "special_files.h"

namespace {

const std::string ModulePath = TARNWICK_DATA_DIR "/tarnwick.002";

// A machine with someone at the terminal, typing the given key values.
class TerminalMachine final : public Machine {
  public:
    explicit TerminalMachine(std::vector<uint8_t> keys) : keys_(keys.begin(), keys.end()) {}
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {}
    void Delay(unsigned ms) override { delayedMs += ms; }
    void WaitForKey() override {
        if (keys_.empty()) ExitProgram(99, "waited for a key the test never types");
        PushKey(keys_.front());
        keys_.pop_front();
    }
    void PollInput() override {}
    void ConsoleWritten(std::string_view text) override { console += text; }
    bool HasTerminal() override { return true; }
    std::optional<int> SoundChoice() override { return answer; }
    void Shutdown() override {}
    std::string console;
    std::optional<int> answer; // given on the command line
    unsigned delayedMs = 0;

  private:
    std::deque<uint8_t> keys_;
};

// The driver with a pull output of its own, shut down again afterwards.
class Driver : public ::testing::Test {
  protected:
    void TearDown() override { driver().SetOutput(nullptr); }
    static SoundDriver& driver() { return SoundDriver::Instance(); }
    // Installs a pull output offering these devices; it lives as long as the test.
    PullOutput& Offer(std::vector<std::string> devices) {
        // The driver lets go of an earlier one before it goes.
        auto next = std::make_unique<PullOutput>(std::move(devices));
        driver().SetOutput(next.get());
        offered_ = std::move(next);
        return *offered_;
    }
    std::unique_ptr<PullOutput> offered_;

    // Pulls frames and gives their RMS.
    static double PullRms(PullOutput& output, int frames) {
        std::vector<int16_t> samples(static_cast<std::size_t>(frames) * 2);
        output.Pull(samples.data(), frames);
        double sum = 0;
        for (int16_t s : samples) sum += static_cast<double>(s) * s;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }
};

TEST_F(Driver, MenuTakesADigitEnterOrNoSoundAndIgnoresOtherKeys) {
    struct Case {
        std::vector<uint8_t> keys;
        int chosen;
        const char* confirmation;
    } cases[] = {
        {{'2'}, 1, "Music plays on Speakers."},
        {{'\r'}, 0, "Music plays on Default device."},
        {{'0'}, -1, "No sound: the music stays silent."},
        // Alt+B gives 0 and scan code 48, the code of '0': not a choice.
        {{0, 48, '3'}, 2, "Music plays on Headphones."},
        {{'9', 'x', ' ', '1'}, 0, "Music plays on Default device."},
    };
    Offer({"Default device", "Speakers", "Headphones"});
    for (const Case& c : cases) {
        TerminalMachine machine(c.keys);
        std::string message;
        const int code = RunOnMachine(
            machine,
            [] {
                SoundDriver::Instance().SelectDevice();
                SoundDriver::Instance().OpenDevice();
                SoundDriver::Instance().Close(); // opened again in the next case
            },
            message);
        EXPECT_EQ(code, 0) << message;
        EXPECT_EQ(driver().ChosenDevice(), c.chosen) << machine.console;
        EXPECT_NE(machine.console.find("  1  Default device (default)\n  2  Speakers\n"
                                       "  3  Headphones\n  0  No sound\n"),
                  std::string::npos)
            << machine.console;
        EXPECT_NE(machine.console.find(std::string(c.confirmation) + "\n"), std::string::npos)
            << machine.console;
    }
}

// The question as it reads with no, one and two outputs, Enter pressed.
TEST_F(Driver, QuestionListsTheOutputsThereAre) {
    struct Case {
        std::vector<std::string> outputs;
        const char* console;
    } cases[] = {
        // Nothing to choose from: said, and no key is asked for.
        {{}, "Tarnwick sound driver\nNo audio output found: the music stays silent.\n"},
        {{"Speakers"},
         "Tarnwick sound driver\n  1  Speakers (default)\n  0  No sound\n"
         "Press 1 to choose, 0 for no sound, Enter for the default.\n"
         "Music plays on Speakers.\n"},
        {{"Speakers", "Headphones"},
         "Tarnwick sound driver\n  1  Speakers (default)\n  2  Headphones\n  0  No sound\n"
         "Press 1-2 to choose, 0 for no sound, Enter for the default.\n"
         "Music plays on Speakers.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs.size());
        Offer(c.outputs);
        // Without outputs a key asked for would end the run with 99.
        TerminalMachine machine(c.outputs.empty() ? std::vector<uint8_t>{}
                                                  : std::vector<uint8_t>{'\r'});
        std::string message;
        const int code = RunOnMachine(
            machine,
            [] {
                SoundDriver::Instance().SelectDevice();
                SoundDriver::Instance().OpenDevice();
                SoundDriver::Instance().Close(); // opened again in the next case
            },
            message);
        EXPECT_EQ(code, 0) << message;
        EXPECT_EQ(machine.console, c.console);
        // The line that says why nothing plays stays in view until a key,
        // or 5 s, as the failure to open does.
        EXPECT_EQ(machine.delayedMs, c.outputs.empty() ? 5000u : 0u);
    }
}

TEST_F(Driver, AnswerGivenAheadIsTakenWithoutAKey) {
    struct Case {
        int answer;
        int chosen;
        const char* said;
    } cases[] = {
        {2, 1, "Chosen on the command line: 2.\nMusic plays on Speakers.\n"},
        {0, -1, "Chosen on the command line: 0.\nNo sound: the music stays silent.\n"},
        // Past the outputs found: the default, as Enter gives it.
        {4, 0, "There is no output 4: taking the default.\nMusic plays on Default device.\n"},
    };
    Offer({"Default device", "Speakers", "Headphones"});
    for (const Case& c : cases) {
        TerminalMachine machine({}); // a key asked for would end the run with 99
        machine.answer = c.answer;
        std::string message;
        const int code = RunOnMachine(
            machine,
            [] {
                SoundDriver::Instance().SelectDevice();
                SoundDriver::Instance().OpenDevice();
                SoundDriver::Instance().Close(); // opened again in the next case
            },
            message);
        EXPECT_EQ(code, 0) << message;
        EXPECT_EQ(driver().ChosenDevice(), c.chosen) << machine.console;
        EXPECT_NE(machine.console.find(std::string("  0  No sound\n") + c.said), std::string::npos)
            << machine.console;
    }
}

TEST_F(Driver, MenuWithoutOutputOrTerminalAsksNothing) {
    // Headless: no one at the keyboard, and an empty key schedule: a question
    // would starve the run.
    HeadlessResult silent = RunHeadless([] {
        SoundDriver::Instance().SelectDevice();
        SoundDriver::Instance().OpenDevice();
        SoundDriver::Instance().Close(); // opened again in the next case
    });
    EXPECT_EQ(silent.exitCode, 0) << silent.message;
    EXPECT_EQ(silent.console,
              "Tarnwick sound driver\nNo audio output found: the music stays silent.\n");
    EXPECT_EQ(driver().ChosenDevice(), -1);

    Offer({"WAV file music.wav"});
    HeadlessResult chosen = RunHeadless([] {
        SoundDriver::Instance().SelectDevice();
        SoundDriver::Instance().OpenDevice();
        SoundDriver::Instance().Close(); // opened again in the next case
    });
    EXPECT_EQ(chosen.exitCode, 0) << chosen.message;
    EXPECT_EQ(chosen.console, "Tarnwick sound driver\n  1  WAV file music.wav (default)\n"
                              "  0  No sound\nNo one at the keyboard: taking the default.\n"
                              "Music plays on WAV file music.wav.\n");
    EXPECT_EQ(driver().ChosenDevice(), 0);
}

TEST_F(Driver, BreakKeyInTheMenuEndsTheProgram) {
    Offer({"Default device"});
    TerminalMachine machine({});
    std::string message;
    const int code = RunOnMachine(
        machine,
        [] {
            PushBreak();
            SoundDriver::Instance().SelectDevice();
        },
        message);
    EXPECT_EQ(code, 255);
}

// The failure is one line in text mode, left in view for a while or until
// a key (which goes no further); with no one at the keyboard it is only said.
TEST_F(Driver, OutputThatCannotOpenIsSaidOnOneLineAndLeavesTheMusicSilent) {
    struct Case {
        std::string reason, said;
    } cases[] = {
        {"device busy", "No sound: the output could not be opened (device busy).\n"},
        // A long reason is cut to keep the line within 79 columns.
        {"ALSA: Couldn't open audio device: No such file or directory (the card in slot 0 "
         "went away)",
         "No sound: the output could not be opened (ALSA: Couldn't open audio device...).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        PullOutput& output = Offer({"Default device"});
        output.FailOpenWith(c.reason);
        HeadlessResult r = RunHeadless([] {
            SoundDriver& d = SoundDriver::Instance();
            d.SelectDevice();
            d.OpenDevice();
        });
        EXPECT_EQ(r.exitCode, 0) << r.message;
        ASSERT_GE(r.console.size(), c.said.size());
        EXPECT_EQ(r.console.substr(r.console.size() - c.said.size()), c.said) << r.console;
        EXPECT_LE(c.said.size(), 80u);
        EXPECT_EQ(r.console.find("Music plays on"), std::string::npos) << r.console;
        EXPECT_FALSE(output.IsOpen());
    }
    for (const bool keyPressed : {false, true}) {
        SCOPED_TRACE(keyPressed ? "a key pressed" : "no key");
        PullOutput& output = Offer({"Default device"});
        output.FailOpenWith("device busy");
        TerminalMachine machine({'\r'});
        std::string message;
        bool keyLeft = true;
        const int code = RunOnMachine(
            machine,
            [&] {
                SoundDriver& d = SoundDriver::Instance();
                d.SelectDevice();
                if (keyPressed) {
                    PushKey(0); // F1: both halves are taken
                    PushKey(59);
                }
                d.OpenDevice();
                keyLeft = KeyWaiting();
            },
            message);
        EXPECT_EQ(code, 0) << message;
        EXPECT_FALSE(keyLeft);
        EXPECT_EQ(machine.delayedMs, keyPressed ? 0u : 5000u);
        EXPECT_NE(machine.console.find("No sound: the output could not be opened (device busy).\n"),
                  std::string::npos)
            << machine.console;
    }
}

// A scratch directory with files that are not modules.
class ModuleFiles : public Driver {
  protected:
    void SetUp() override {
        std::ofstream(dir_ + "/text") << "This is not music, only words.\n";
        std::ofstream(dir_ + "/empty");
        std::ofstream(dir_ + "/cut", std::ios::binary)
            << std::ifstream(ModulePath, std::ios::binary).rdbuf();
        std::filesystem::resize_file(dir_ + "/cut", 600); // the header ends inside the sample table
        std::filesystem::create_directory(dir_ + "/folder");
    }
    ScratchDirectory scratch_{ScratchDirectory::Enter::No};
    const std::string dir_ = scratch_.Path().string();
};

TEST_F(ModuleFiles, LoadReportsWhyAModuleCannotBePlayed) {
    struct Case {
        std::string name;
        bool ok;
        uint16_t code;
    } cases[] = {
        {ModulePath, true, 0},
        {dir_ + "/missing", false, DriverErrorFileNotFound},
        {dir_ + "/text/x", false, DriverErrorPathNotFound},
        {dir_ + "/folder", false, DriverErrorAccessDenied},
        {dir_ + "/text", false, DriverErrorInvalidFormat},
        {dir_ + "/empty", false, DriverErrorInvalidFormat},
        {dir_ + "/cut", false, DriverErrorInvalidFormat},
    };
    for (const Case& c : cases) {
        uint16_t code = 0;
        EXPECT_EQ(driver().LoadModule(c.name.c_str(), code), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(code, c.code) << c.name;
        }
        EXPECT_EQ(driver().ModuleLoaded(), c.ok) << c.name;
    }
}

std::vector<uint8_t> ShippedModule() {
    std::ifstream in(ModulePath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The formats the driver takes: the shipped module with its header changed.
TEST_F(ModuleFiles, OnlyFourChannelModulesOfTheKnownMarksLoad) {
    using Bytes = std::vector<uint8_t>;
    const Bytes shipped = ShippedModule();
    ASSERT_GT(shipped.size(), 1084u);
    const auto with = [&](std::function<void(Bytes&)> change) {
        Bytes b = shipped;
        change(b);
        return b;
    };
    const auto mark = [&](const char* m) {
        return with([m](Bytes& b) { std::memcpy(&b[1080], m, 4); });
    };
    std::size_t patterns = 0;
    for (int i = 0; i < 128; ++i) patterns = std::max<std::size_t>(patterns, shipped[952 + i] + 1u);
    struct Case {
        const char* what;
        Bytes bytes;
        bool plays;
    } cases[] = {
        {"M.K.", shipped, true},
        {"M!K!", mark("M!K!"), true},
        {"4CHN", mark("4CHN"), true},
        {"FLT4", mark("FLT4"), true},
        {"sample data cut short", Bytes(shipped.begin(), shipped.end() - 1000), true},
        {"6CHN", mark("6CHN"), false},
        {"8CHN", mark("8CHN"), false},
        {"FLT8", mark("FLT8"), false},
        {"CD81", mark("CD81"), false},
        {"N.T.", mark("N.T."), false},
        {"no mark (15 samples or anything)", mark("\0\0\0\0"), false},
        {"another format's header before the mark",
         with([](Bytes& b) { std::memcpy(b.data(), "Extended Module: ", 17); }), false},
        {"song length 0", with([](Bytes& b) { b[950] = 0; }), false},
        {"song length 129", with([](Bytes& b) { b[950] = 129; }), false},
        {"order naming pattern 128", with([](Bytes& b) { b[952 + 127] = 128; }), false},
        {"order naming a pattern not in the file",
         with([&](Bytes& b) { b[952 + 127] = static_cast<uint8_t>((b.size() - 1084) / 1024 + 1); }),
         false},
        {"cut in the last pattern",
         Bytes(shipped.begin(), shipped.begin() + 1084 + 1024 * patterns - 1), false},
        {"sample volume 65", with([](Bytes& b) { b[20 + 25] = 65; }), false},
        {"no sample data", with([](Bytes& b) {
             for (int i = 0; i < 31; ++i) b[20 + i * 30 + 22] = b[20 + i * 30 + 23] = 0;
         }),
         false},
    };
    for (const Case& c : cases) {
        const std::string path = dir_ + "/module";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        uint16_t code = 0;
        EXPECT_EQ(driver().LoadModule(path.c_str(), code), c.plays) << c.what;
        const std::string refusal = driver().TakeRefusal();
        if (c.plays) {
            EXPECT_EQ(refusal, "") << c.what;
        } else {
            EXPECT_EQ(code, DriverErrorInvalidFormat) << c.what;
            EXPECT_EQ(refusal.rfind(path + ": not a playable module: ", 0), 0u)
                << c.what << ": " << refusal;
            EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
            EXPECT_EQ(driver().TakeRefusal(), "") << "said twice";
        }
    }
}

// A module file that is no regular file is refused at once, without waiting
// for a writer or reading a device; a child ends on an alarm if it hangs.
TEST_F(ModuleFiles, FilesThatAreNotRegularAreRefusedAtOnce) {
    const SpecialFiles special(dir_);
    for (const std::string& name : special.Names()) {
        EXPECT_EXIT(
            {
                SpecialFiles::EndAfter(10);
                uint16_t code = 0;
                const bool loaded = driver().LoadModule(name.c_str(), code);
                std::_Exit(loaded ? 100 : code);
            },
            testing::ExitedWithCode(DriverErrorAccessDenied), "")
            << name;
    }
}

// A playing driver on a pull output, its volume word in a block of our own.
class Playing : public Driver {
  protected:
    void SetUp() override {
        driver().SetOutput(&output_); // the default device is chosen until a menu says otherwise
        driver().OpenDevice();
        ASSERT_EQ(output_.OpenedDevice(), 0);
        uint16_t code = 0;
        ASSERT_TRUE(driver().LoadModule(ModulePath.c_str(), code)) << code;
        driver().UseVolumeWord(&volume_);
        driver().Start();
        ASSERT_TRUE(driver().Playing());
    }
    PullOutput output_;
    alignas(2) uint16_t volume_ = 63;
};

TEST_F(Playing, VolumeWordScalesLinearlyAndCapsAt63) {
    // The same stretch of music at each volume: the player restarts each time.
    auto rmsAt = [this](uint16_t volume) {
        driver().Stop();
        driver().Start();
        volume_ = volume;
        PullRms(output_, 48000); // past the first beats
        return PullRms(output_, 96000);
    };
    const double full = rmsAt(63);
    ASSERT_GT(full, 500);
    EXPECT_EQ(rmsAt(0), 0);
    EXPECT_NEAR(rmsAt(21) / full, 21.0 / 63, 0.01);
    EXPECT_NEAR(rmsAt(42) / full, 42.0 / 63, 0.01);
    EXPECT_EQ(rmsAt(300), full);
    EXPECT_EQ(rmsAt(0xFFFF), full);
}

TEST_F(Playing, NewVolumeIsHeardFromTheNextBuffer) {
    PullRms(output_, 48000);
    volume_ = 0;
    EXPECT_EQ(PullRms(output_, DriverBufferFrames), 0);
    volume_ = 63;
    EXPECT_GT(PullRms(output_, 4 * DriverBufferFrames), 0);
}

TEST_F(Playing, MusicLoopsWithoutEnding) {
    // About 100 s of music: at 150 s it is still playing.
    std::vector<int16_t> samples(48000 * 2);
    for (int second = 0; second < 150; ++second) output_.Pull(samples.data(), 48000);
    EXPECT_GT(PullRms(output_, 48000), 500);
}

TEST_F(Playing, StopReleaseAndCloseEachSilenceTheMusic) {
    driver().Stop();
    EXPECT_EQ(PullRms(output_, 4096), 0);
    driver().Start();
    EXPECT_GT(PullRms(output_, 48000), 0);
    // The host's block goes away: the word is never read again.
    driver().ReleaseDataBlock();
    EXPECT_FALSE(driver().Playing());
    EXPECT_EQ(PullRms(output_, 4096), 0);
    driver().Close();
    EXPECT_FALSE(output_.IsOpen());
    EXPECT_FALSE(driver().ModuleLoaded());
    driver().Start(); // no module: nothing starts
    EXPECT_FALSE(driver().Playing());
}

// A mixing thread of its own, as a device has, while the entries run and the
// volume changes: the thread sanitizer build (make test-tsan) sees every
// access the two make.
TEST_F(Playing, EntriesAndVolumeChangeWhileAThreadMixes) {
    std::atomic<bool> stop{false};
    std::atomic<int> buffers{0};
    std::thread mixer([&] {
        std::vector<int16_t> samples(DriverBufferFrames * DriverChannels);
        while (!stop.load()) {
            output_.Pull(samples.data(), DriverBufferFrames);
            ++buffers;
        }
    });
    for (int round = 0; round < 30; ++round) {
        std::atomic_ref<uint16_t>(volume_).store(static_cast<uint16_t>(63 - round));
        if (round % 10 == 5) {
            uint16_t code = 0;
            ASSERT_TRUE(driver().LoadModule(ModulePath.c_str(), code)) << code;
        }
        driver().Stop();
        driver().Start();
        EXPECT_TRUE(driver().Playing());
        while (buffers.load() < round) std::this_thread::yield();
    }
    driver().ReleaseDataBlock();
    driver().Close();
    stop = true;
    mixer.join();
    EXPECT_FALSE(driver().Playing());
    EXPECT_FALSE(output_.IsOpen());
}

} // namespace
