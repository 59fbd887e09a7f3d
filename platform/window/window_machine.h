// The real machine: graphics in an SDL2 window opened at the switch to
// graphics and closed at the switch back, paced like the VGA's retrace; text
// mode and keys in the terminal the program was started from; the keyboard
// of the window as a PC BIOS gives it.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame_scaler.h"
#include "keys.h"
#include "machine.h"
#include "retrace_pacer.h"
#include "terminal.h"
#include "text_render.h"

struct WindowMachineOptions {
    int terminalIn = 0;  // -1: no terminal input
    int terminalOut = 1; // -1: console output goes nowhere
    bool catchSignals = true;
    Scaling scaling = Scaling::Sharp;
    bool scanlines = false;  // each source row as a bright and a darker line
    bool fullscreen = false; // each time the window opens
    int windowScale = 0;     // the window as N times 320x240; 0: the largest that fits
    // The sound driver's device question answered ahead of time: the output's
    // number from 1, or 0 for no sound.
    std::optional<int> soundChoice{};
    // Screenshots go to screenshotFolder when given, else to the pictures
    // folder, else to startFolder (empty: the current directory when the
    // machine starts); never to dataFolder (screenshot_folder.h).
    std::filesystem::path screenshotFolder{};
    std::filesystem::path startFolder{};
    std::filesystem::path dataFolder{};
    // The window's class, which ties it to its menu entry, and its icon:
    // iconSize x iconSize pixels, RGBA. Empty: SDL's own.
    std::string windowClass{};
    std::vector<uint8_t> icon{};
    int iconSize = 0;
};

class WindowMachine final : public Machine {
  public:
    explicit WindowMachine(WindowMachineOptions options = {});
    ~WindowMachine() override;
    WindowMachine(const WindowMachine&) = delete;
    WindowMachine& operator=(const WindowMachine&) = delete;

    void ModeChanged(VideoMode mode) override;
    void Present(PresentKind kind) override;
    void Delay(unsigned ms) override;
    void WaitForKey() override;
    void PollInput() override;
    void ConsoleWritten(std::string_view text) override;
    void ConsoleCleared() override;
    bool HasTerminal() override { return terminal_.HasInput(); }
    std::optional<int> SoundChoice() override { return options_.soundChoice; }
    void Shutdown() override;

    SDL_Window* Window() const { return window_; }
    // Frames drawn into the window so far.
    uint64_t FramesDrawn() const { return framesDrawn_; }

  private:
    static int64_t Now();

    // Events, terminal bytes and signals; ends the program when one says so.
    void PumpInput();
    void HandleEvent(const SDL_Event& event);
    void HandleKeyDown(const SDL_KeyboardEvent& key);
    void HandleText(const char* text);
    void FlushAltLetter();
    void ReadTerminal();
    void CheckSignals();
    void Queue(KeyStroke key);

    // Sleeps until deadline (or a key), staying responsive.
    enum class Wait { ForTick, ForTime, ForKey };
    void SleepUntil(int64_t deadline, Wait wait);
    void WaitSlice(int64_t until);

    void OpenWindow();
    void CloseWindow();
    void SetWindowIcon();
    // Shows Screen through the DAC if either changed since last shown (or
    // always, when forced).
    void ShowFrame(bool force);
    // Draws the whole window, or the parts that show the changed rectangles,
    // from the shown copies.
    void DrawWindow(bool whole);
    void ToggleFullscreen();
    void SaveScreenshot();

    // Job control: the program is about to stop, and has continued.
    void Stopping();
    void Continued();

    void Echo(std::string_view text);
    void ClearTerminalScreen();
    // What the terminal shows now: the text screen as last echoed.
    void NoteTerminalShows();
    // Draws it again, cursor and all (after a stop, when the shell has
    // written over it).
    void RedrawTerminal();
    void FlushDeferredConsole();
    void NoteConsoleShown();

    WindowMachineOptions options_;
    Terminal terminal_;
    TextColours colours_;
    // The terminal takes escape sequences: colours, clearing, placing. Not a
    // pipe or file, TERM=dumb or NO_COLOR: plain lines only.
    bool escapes_;
    ConsoleEcho echo_;

    SDL_Window* window_ = nullptr;
    bool fullscreen_ = false;
    RetracePacer pacer_;
    FrameScaler scaler_;
    SDL_Surface* surface_ = nullptr; // the window surface last drawn into
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    std::vector<uint32_t> staging_;   // for a window surface without 8-bit channels
    std::vector<SourceRect> changed_; // changed since last shown
    std::vector<SDL_Rect> updates_;   // window rectangles drawn
    uint8_t shownScreen_[ScreenBytes] = {};
    uint8_t shownDac_[256][3] = {};
    bool shownValid_ = false;
    bool redrawNeeded_ = false;
    uint64_t framesDrawn_ = 0;

    TerminalKeyDecoder decoder_;
    int64_t lastTerminalByte_ = 0;
    std::optional<KeyStroke> altLetter_; // an Alt+letter waiting for its text event
    uint8_t altLetterChar_ = 0;
    uint64_t keysQueued_ = 0;
    bool closeRequested_ = false;

    // Console output while the window is open waits for it to close.
    std::string deferred_;
    bool deferredClear_ = false;
    // The program has cleared the text screen: it is ours to leave behind.
    bool screenOwned_ = false;
    uint8_t echoedScreen_[TextScreenBytes] = {};
    uint8_t terminalScreen_[TextScreenBytes] = {};
    CursorPosition terminalCursor_;
    bool terminalShows_ = false;
    bool shutDown_ = false;
};

// RunMachine with these options.
int RunWindowMachine(void (*program)(), const WindowMachineOptions& options);
