// The demo script: one fixed, linear run from the instruction lines to the
// closing screen. Every stage runs to completion before the next; nothing here
// tests a result.

#include "display.h"
#include "sequencer.h"

namespace {

void ClearScreen() {
    FillSurface(Screen, 0, 64000, 0);
}
void ClearBackBuffer() {
    FillSurface(BackBuffer, 0, 64000, 0);
}
void WaitForKey() {
    LastKey = GetKey();
}

} // namespace

void RunDemo() {
    BackBuffer = GetMem(64000);

    // TODO(sound): LoadSoundDriver("tarnwick.001")

    ClearConsole();
    WriteConsoleLine("During the demo, press a key to move to the next part...");
    WriteConsoleLine("Also, during the 3d part, use the \"+\" & \"-\" keys to control zoomfactor.");
    WriteConsoleLine("");
    DelayMs(500);
    WriteConsoleLine("Welcome to Tarnwick! Tell us about your soundsystem.");
    WriteConsoleLine("");
    DelayMs(500);

    // TODO(sound): SelectSoundDevice, InitSoundDevice, LoadMusicModule("tarnwick.002"), StartMusic

    // Title pictures.
    SetGraphicsMode();
    // TODO(pictures): ShowPcxPicture("tarnwick.006")
    DelayMs(1000);
    // TODO(pictures): CycleColorBand
    WaitForKey();
    // TODO(pictures): FadeToBlack
    ClearScreen();
    // TODO(pictures): ShowPcxPicture("tarnwick.005")
    WaitForKey();
    // TODO(pictures): FadeToBlack
    ClearScreen();

    // Wireframes, drawn in entry 15: white, then red for the last show.
    SetDacColor(15, 255, 255, 255);
    // TODO(wire3d): Zoom = 1.0, BuildTrigTables
    ClearBackBuffer();
    // TODO(pictures): FadeToBlack
    // TODO(wire3d): WireframeShow1
    ClearBackBuffer();
    // TODO(wire3d): WireframeShow2
    ClearBackBuffer();
    // TODO(wire3d): WireframeShow3
    ClearBackBuffer();
    SetDacColor(15, 255, 0, 0);
    // TODO(wire3d): WireframeShow4

    // Formations on white.
    // TODO(pictures): FadeToWhite
    ClearBackBuffer();
    // TODO(sprites): FormationShow1
    // TODO(pictures): FadeToWhite
    ClearBackBuffer();
    // TODO(sprites): FormationShow2
    // TODO(pictures): FadeToWhite
    ClearBackBuffer();
    // TODO(sprites): FormationShow3

    // Closing picture and shut-down.
    // TODO(pictures): FadeToBlack
    ClearScreen();
    // TODO(pictures): ShowPcxPicture("tarnwick.004")
    WaitForKey();
    // TODO(pictures): FadeToBlack
    for (int volume = 63; volume >= 0; --volume) {
        // TODO(sound): SetMusicVolume(volume)
        DelayMs(10);
    }
    // TODO(sound): StopMusic, CloseSoundDevice, UnloadSoundDriver
    SetTextMode();
    ClearConsole();
    // TODO(closing screen): ShowClosingScreen
    ExitProgram(0);
}
