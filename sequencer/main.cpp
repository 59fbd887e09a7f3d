// The tarnwick program: the demo on the real machine, after its command line
// has set the machine up and found the data folder.
#include "machine.h"
#include "program_options.h"
#include "sdl_audio_output.h"
#include "sequencer.h"
#include "sound_driver.h"

int main(int argc, char** argv) {
    WindowMachineOptions options;
    if (const std::optional<int> end = PrepareProgram(argc, argv, options)) return *end;
    // The music: the driver built into the program, playing through SDL2
    // audio; the window machine's Shutdown closes the device with SDL.
    RegisterBuiltInSoundDriver();
    UseSdlAudioOutput();
    return RunWindowMachine(RunDemo, options);
}
