// A music module loaded by the built-in driver through entry 2 and played for
// a few buffers: a module it cannot load leaves its error code, closes the
// playback gates and gives silence; one it loads plays.

#include "driver_image.h"
#include "fuzz_inputs.h"
#include "sound_driver.h"
#include "sound_inputs.h"

std::string RunModuleInput(const uint8_t* data, std::size_t size) {
    static const std::string driverPath =
        WriteScratchFile("tarnwick.001", ShippedDriverFile().data(), ShippedDriverFile().size());
    const std::string path = WriteScratchFile("tarnwick.002", data, size);
    const SoundRun run = RunSoundGates(driverPath, path);

    if (!run.finished || run.exitCode != 0)
        return "the gates did not run through: exit " + std::to_string(run.exitCode) + ", \"" +
               run.message + "\"";
    if (run.moduleError == 0) {
        if (size == 0) return "an empty module was taken for music";
        if (!run.playing) return "a module that loaded does not play";
    } else if (run.moduleError == DriverErrorInvalidFormat ||
               run.moduleError == DriverErrorNoMemory) {
        if (run.playing) return "a module that failed to load plays";
    } else {
        return "module error " + std::to_string(run.moduleError) + " for a readable file";
    }
    if (!run.silentAfterUnload) return "the driver still played after UnloadSoundDriver";
    return {};
}
