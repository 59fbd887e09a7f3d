// The demo script: one fixed, linear run from the instruction lines to the
// closing screen. Every stage runs to completion before the next; nothing here
// tests a result.

#include "display.h"
#include "sequencer.h"
#include "sound.h"
#include "sprites.h"
#include "wire3d.h"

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

    LoadSoundDriver("tarnwick.001");

    ClearConsole();
    WriteConsoleLine("During the demo, press a key to move to the next part...");
    WriteConsoleLine("Also, during the 3d part, use the \"+\" & \"-\" keys to control zoomfactor.");
    WriteConsoleLine("");
    DelayMs(500);
    WriteConsoleLine("Welcome to Tarnwick! Tell us about your soundsystem.");
    WriteConsoleLine("");
    DelayMs(500);

    // The sound driver talks with the user about the hardware, then the music starts.
    SelectSoundDevice();
    InitSoundDevice();
    LoadMusicModule("tarnwick.002");
    StartMusic();

    // Title pictures.
    SetGraphicsMode();
    ShowPcxPicture("tarnwick.006");
    DelayMs(1000);
    CycleColorBand();
    WaitForKey();
    FadeToBlack();
    ClearScreen();
    ShowPcxPicture("tarnwick.005");
    WaitForKey();
    FadeToBlack();
    ClearScreen();

    // Wireframes, drawn in entry 15: white, then red for the last show.
    SetDacColor(15, 255, 255, 255);
    Zoom = 1.0;
    BuildTrigTables();
    ClearBackBuffer();
    FadeToBlack();
    WireframeShow1();
    ClearBackBuffer();
    WireframeShow2();
    ClearBackBuffer();
    WireframeShow3();
    ClearBackBuffer();
    SetDacColor(15, 255, 0, 0);
    WireframeShow4();

    // Formations on white.
    FadeToWhite();
    ClearBackBuffer();
    FormationShow1();
    FadeToWhite();
    ClearBackBuffer();
    FormationShow2();
    FadeToWhite();
    ClearBackBuffer();
    FormationShow3();

    // Closing picture and shut-down.
    FadeToBlack();
    ClearScreen();
    ShowPcxPicture("tarnwick.004");
    WaitForKey();
    FadeToBlack();
    for (int volume = 63; volume >= 0; --volume) {
        SetMusicVolume(volume);
        DelayMs(10);
    }
    StopMusic();
    CloseSoundDevice();
    UnloadSoundDriver();
    SetTextMode();
    ClearConsole();
    ShowClosingScreen();
    ExitProgram(0);
}
