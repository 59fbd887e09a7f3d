// The demo program in a web page: the page's machine, with the sound driver
// built in and playing through Web Audio.
#include <cmath>
#include <vector>

// libxmp's header includes emscripten.h inside its extern "C" block: read
// here first, it is not read again there.
#include <emscripten.h>
#include <xmp.h>

#include "machine.h"
#include "sequencer.h"
#include "sound_driver.h"
#include "web_audio_output.h"
#include "web_machine.h"

namespace {

// Where the music is: libxmp's time of what it has mixed, in ms.
double MusicAt() {
    xmp_frame_info info;
    xmp_get_frame_info(static_cast<xmp_context>(SoundDriver::Instance().Context()), &info);
    return info.time;
}

// The music to ms after its start: libxmp moves to the pattern that holds
// the moment, and the mixer runs on (heard by no one) to the moment itself.
void SeekMusic(double ms) {
    SoundDriver& driver = SoundDriver::Instance();
    auto* const context = static_cast<xmp_context>(driver.Context());
    xmp_frame_info info;
    xmp_get_frame_info(context, &info);
    // A module that ended plays again from its start.
    if (info.total_time > 0) ms = std::fmod(ms, info.total_time);
    xmp_seek_time(context, static_cast<int>(ms));
    // One frame takes the player to the pattern (and says its time).
    xmp_play_frame(context);
    constexpr int Frames = 1024;
    std::vector<int16_t> scratch(Frames * 2);
    // A pattern lasts seconds: a bound on the chunks, whatever libxmp says.
    for (int chunk = 0; chunk < 60 * DriverSampleRate / Frames; ++chunk) {
        xmp_get_frame_info(context, &info);
        if (info.time >= ms) break;
        driver.Render(scratch.data(), Frames);
    }
}

} // namespace

int main() {
    RegisterBuiltInSoundDriver();
    UseWebAudioOutput();
    UseWebMusic({[] { return SoundDriver::Instance().Playing(); }, MusicAt, SeekMusic});
    return RunMachine(RunDemo);
}
