#include <gtest/gtest.h>

#include <SDL.h>
#include <atomic>
#include <cstdlib>

#include "headless.h"
#include "sdl_audio_output.h"
#include "sound_driver.h"

namespace {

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
    EXPECT_NE(r.console.find("(default)"), std::string::npos) << r.console;
    // The end of the program closed the device and the subsystem.
    EXPECT_FALSE(driver.Output()->IsOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

} // namespace
