#include <gtest/gtest.h>

#include <SDL.h>
#include <atomic>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "headless.h"
#include "machine.h"
#include "sdl_audio_output.h"
#include "sound_driver.h"

namespace {

// Someone at the terminal who answers the sound question with a key, or on
// the command line.
class AnsweringMachine final : public Machine {
  public:
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {}
    void Delay(unsigned) override {}
    void WaitForKey() override { PushKey(key); }
    void PollInput() override {}
    void ConsoleWritten(std::string_view text) override { console += text; }
    bool HasTerminal() override { return true; }
    std::optional<int> SoundChoice() override { return answer; }
    void Shutdown() override {}
    uint8_t key = '0';
    std::optional<int> answer;
    std::string console;
};

// No sound chosen: ahead of time the audio system is never started; chosen
// in the menu, what listing the devices started is given back at once.
TEST(SdlAudioOutput, NoSoundLeavesTheAudioSystemAlone) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    RegisterBuiltInSoundDriver();
    UseSdlAudioOutput();
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "chosen ahead" : "chosen in the menu");
        AnsweringMachine machine;
        if (ahead) machine.answer = 0;
        std::string message;
        RunOnMachine(
            machine,
            [] {
                SoundDriver& d = SoundDriver::Instance();
                d.SelectDevice();
                EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
                d.OpenDevice();
                EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
                EXPECT_FALSE(d.Output()->IsOpen());
            },
            message);
        EXPECT_NE(machine.console.find("No sound: the music stays silent."), std::string::npos)
            << machine.console;
    }
}

// With ALSA and no card to play on, there is no output to offer: the driver
// says so on its console without asking, and ALSA's own lines stay off
// standard error.
TEST(SdlAudioOutput, AlsaSaysNothingOnStandardError) {
    if (!SDL_GetAudioDriver(0)) GTEST_SKIP() << "SDL has no audio drivers";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        setenv("ALSA_CONFIG_PATH", "/dev/null", 1); // no cards, no default device
        RegisterBuiltInSoundDriver();
        UseSdlAudioOutput();
        AnsweringMachine machine;
        machine.answer = 1;
        std::string message;
        RunOnMachine(
            machine,
            [] {
                SoundDriver::Instance().SelectDevice();
                SoundDriver::Instance().OpenDevice();
            },
            message);
        const bool said = machine.console.find("No audio output found: the music stays silent.") !=
                          std::string::npos;
        _exit(said && SoundDriver::Instance().Devices().empty() ? 0 : 3);
    }
    close(err[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << " (3: outputs offered, or not said)";
    EXPECT_EQ(said, "");
}

// SDL's dummy audio driver: a real device thread pulling from the mixer,
// without sound hardware.
TEST(SdlAudioOutput, PlaysOnTheDefaultDeviceAndGivesTheAudioSubsystemBack) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    RegisterBuiltInSoundDriver(); // so the program's end shuts the driver down
    UseSdlAudioOutput();
    SoundDriver& driver = SoundDriver::Instance();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u); // started only when asked for devices

    alignas(2) static uint16_t volume = 63;
    const HeadlessResult r = RunHeadless([] {
        SoundDriver& d = SoundDriver::Instance();
        d.SelectDevice();
        d.OpenDevice();
        uint16_t error = 0;
        ASSERT_TRUE(d.LoadModule(TARNWICK_DATA_DIR "/tarnwick.002", error)) << error;
        d.UseVolumeWord(&volume);
        d.Start();
        ASSERT_TRUE(d.Output()->IsOpen());
        for (int v = 63; v >= 0; --v) { // the device thread mixes meanwhile
            std::atomic_ref<uint16_t>(volume).store(static_cast<uint16_t>(v)); // as the host does
            SDL_Delay(2);
        }
        d.Stop();
        d.Close();
        EXPECT_FALSE(d.Output()->IsOpen());
        d.OpenDevice(); // opened again, and left open for the program's end
        EXPECT_TRUE(d.Output()->IsOpen());
    });
    EXPECT_EQ(r.exitCode, 0) << r.message;
    // The stand-in driver is named for what it is, not as a system's output.
    EXPECT_NE(r.console.find("  1  SDL's dummy audio: nothing is heard (default)\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Music plays on SDL's dummy audio: nothing is heard.\n"),
              std::string::npos)
        << r.console;
    // The end of the program closed the device and the subsystem.
    EXPECT_FALSE(driver.Output()->IsOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

} // namespace
