// The demo program in a web page: the page's machine, with the sound driver
// built in and playing through Web Audio.
#include "machine.h"
#include "sequencer.h"
#include "web_audio_output.h"

int main() {
    UseWebAudioOutput();
    return RunMachine(RunDemo);
}
