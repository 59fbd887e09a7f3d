#include "machine.h"
#include "sdl_audio_output.h"
#include "sequencer.h"
#include "sound_driver.h"

int main() {
    // The music: the driver built into the program, playing through SDL2
    // audio; the window machine's Shutdown closes the device with SDL.
    RegisterBuiltInSoundDriver();
    UseSdlAudioOutput();
    return RunMachine(RunDemo);
}
