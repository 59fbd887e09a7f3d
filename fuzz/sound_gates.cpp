// One pass through the sound driver host as the demo makes it, on the
// headless machine, with the built-in driver playing into an output that is
// pulled by hand between the calls.

#include "sound_inputs.h"

#include "driver_image_writer.h"
#include "headless.h"
#include "pull_output.h"
#include "sound.h"
#include "sound_driver.h"

namespace {

PullOutput& Output() {
    static PullOutput output;
    static const bool installed = [] {
        RegisterBuiltInSoundDriver();
        SoundDriver::Instance().SetOutput(&output);
        return true;
    }();
    (void)installed;
    return output;
}

// A few buffers of the music: the mixer reads the module and the volume word.
bool PullSound(int buffers) {
    int16_t samples[DriverBufferFrames * DriverChannels];
    bool silent = true;
    for (int i = 0; i < buffers; ++i) {
        Output().Pull(samples, DriverBufferFrames);
        for (int16_t s : samples) silent = silent && s == 0;
    }
    return silent;
}

} // namespace

const std::vector<uint8_t>& ShippedDriverFile() {
    static const std::vector<uint8_t> file = DriverImageFile(BuildDriverImage(), DriverImageMask);
    return file;
}

SoundRun RunSoundGates(const std::string& driverFile, const std::string& moduleFile) {
    Output();
    SoundRun run;
    const HeadlessResult result = RunHeadless([&] {
        LoadSoundDriver(driverFile.c_str());
        run.loaded = DriverLoaded;
        run.imageLength = DriverImageLength;
        run.image.assign(DriverBlock, DriverBlock + DriverImageLength);
        std::copy(std::begin(DriverEntries), std::end(DriverEntries), run.entries);
        SelectSoundDevice();
        InitSoundDevice();
        LoadMusicModule(moduleFile.c_str());
        run.moduleError = ModuleError;
        StartMusic();
        run.playing = SoundDriver::Instance().Playing();
        PullSound(2);
        SetMusicVolume(FuzzVolume);
        run.afterVolume.assign(DriverBlock, DriverBlock + DriverImageLength);
        PullSound(2);
        StopMusic();
        CloseSoundDevice();
        UnloadSoundDriver();
        run.silentAfterUnload = PullSound(1);
        run.finished = true;
    });
    run.exitCode = result.exitCode;
    run.message = result.message;
    return run;
}
