// Shows moving frames at the retrace rate in the window for a number of
// seconds (default 30), or until a key, and says how many it showed: for
// measuring what a paced show costs the processor. "still" after the seconds
// keeps the frame unchanged (pacing without drawing); "wire" runs the demo's
// wireframe shows one after another instead (a key moves to the next), until
// the program is ended by a signal; "text" shows a few console lines and
// waits for keys (a still text screen, its cursor blinking). For trying the scaler's choices,
// TARNWICK_SCALING=pixel and TARNWICK_SCANLINES=1 in the environment set them;
// TARNWICK_WINDOW_SURFACE=1 draws through SDL's window surface even on X.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display.h"
#include "window_machine.h"
#include "wire3d.h"
#include "wireframe_setup.h"

namespace {

int seconds = 30;
bool still = false;
bool wire = false;

void ShowWireframes() {
    PrepareWireframeShows();
    for (;;) {
        WireframeShow1();
        WireframeShow2();
        WireframeShow3();
        WireframeShow4();
    }
}

void ShowText() {
    ClearConsole();
    WriteConsoleLine("A still text screen: the console waits for a key.");
    for (;;) GetKey();
}

void ShowFrames() {
    SetVideoMode(VideoMode::Graphics);
    for (int i = 0; i < 256; ++i) {
        DacRegisters[i][0] = static_cast<uint8_t>(i >> 2);
        DacRegisters[i][1] = static_cast<uint8_t>((i * 3) & 63);
        DacRegisters[i][2] = static_cast<uint8_t>(63 - (i >> 2));
    }
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    long frames = 0;
    while (std::chrono::steady_clock::now() < end && !KeyWaiting()) {
        // A diagonal pattern that moves one pixel a frame: every frame differs.
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                Screen[y * ScreenWidth + x] = static_cast<uint8_t>(x + y + (still ? 0 : frames));
        PresentFrame(PresentKind::Copy);
        ++frames;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[96];
    std::snprintf(text, sizeof text, "%ld frames in %.2f s: %.3f Hz\n", frames, elapsed,
                  frames / elapsed);
    ExitProgram(0, text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) seconds = std::max(1, std::atoi(argv[1]));
    still = argc > 2 && std::string(argv[2]) == "still";
    wire = argc > 2 && std::string(argv[2]) == "wire";
    const bool text = argc > 2 && std::string(argv[2]) == "text";
    WindowMachineOptions options;
    options.terminalIn = options.terminalOut = -1;
    const char* scaling = std::getenv("TARNWICK_SCALING");
    if (scaling && std::string(scaling) == "pixel") options.scaling = Scaling::Pixel;
    const char* scanlines = std::getenv("TARNWICK_SCANLINES");
    options.scanlines = scanlines && std::string(scanlines) == "1";
    const char* surface = std::getenv("TARNWICK_WINDOW_SURFACE");
    options.sharedImage = !(surface && std::string(surface) == "1");
    WindowMachine machine(options);
    std::string message;
    const int code = RunOnMachine(machine,
                                  wire   ? ShowWireframes
                                  : text ? ShowText
                                         : ShowFrames,
                                  message);
    ResetMachineState();
    std::fputs(message.c_str(), stderr);
    return code;
}
