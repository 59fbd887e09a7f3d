// The demo program in a web page: the page's machine, with the sound driver
// built in and playing through Web Audio.
#include "machine.h"
#include "sequencer.h"
#include "sound_driver.h"
#include "web_audio_output.h"

int main() {
    RegisterBuiltInSoundDriver();
    UseWebAudioOutput();
    return RunMachine(RunDemo);
}
