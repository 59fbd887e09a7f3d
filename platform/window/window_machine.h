// The real machine: one SDL2 window that is the PC's whole screen, open
// from start to end, showing text mode (the VGA's 720x400 text picture) or
// the 320x200 graphics, paced like the VGA's retrace; the keyboard of the
// window as a PC BIOS gives it. When the program has a controlling terminal,
// the terminal mirrors text mode and takes keys too; the machine works the
// same without one.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_scaler.h"
#include "keys.h"
#include "machine.h"
#include "replay_file.h"
#include "retrace_pacer.h"
#include "terminal.h"
#include "text_raster.h"
#include "text_render.h"

class X11Presenter;

// Take the controlling terminal (/dev/tty), whatever standard input and
// output are.
inline constexpr int ControllingTerminal = -2;

struct WindowMachineOptions {
    int terminalIn = ControllingTerminal;  // -1: no terminal input
    int terminalOut = ControllingTerminal; // -1: the console is mirrored nowhere
    bool catchSignals = true;
    // Without a terminal, a run that ends normally leaves its last screen
    // in the window until a key, a click or the window's closing.
    bool holdLastScreen = true;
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
    // --record: the run's replay (replay.h) is written here when it ends;
    // empty: none.
    std::filesystem::path recordFile{};
    // --trail: what the recorded replay checks the run by.
    ReplayTrail recordTrail = ReplayTrail::Sparse;
    // --replay: the run this replay holds plays, with its sound answer and
    // keys; the viewer's keys do not steer it (the window's own keys, the
    // break key and closing the window still work). Null: none.
    std::shared_ptr<const Replay> replay{};
    // On an X display, updates go through an image shared with the display
    // without waiting for each (x11_presenter.h); false: SDL's window surface.
    bool sharedImage = true;
};

class WindowMachine final : public Machine {
  public:
    // Opens the window first: without one nothing else is touched (the
    // terminal, the signals) and StartError says why.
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
    bool HasTerminal() override;
    std::optional<int> SoundChoice() override;
    void Ending(int code) override;
    void Shutdown() override;

    // Why the window could not be opened; empty when it was.
    const std::string& StartError() const { return startError_; }
    // Whether a terminal mirrors the console (and keeps the closing screen).
    bool MirrorsOnTerminal() const { return terminal_->OutputIsTerminal(); }
    SDL_Window* Window() const { return window_; }
    // Frames drawn into the window so far.
    uint64_t FramesDrawn() const { return framesDrawn_; }
    // Playing a replay, the viewer ended the run (the break key, closing).
    bool ViewerEnded() const { return viewerEnded_; }
    // How long the closing screen was held until a key, a click or the
    // window's close ended the hold, in milliseconds; -1 when it was not
    // held, or a signal ended it.
    int64_t HeldMs() const { return heldMs_; }
    // The display's connection is gone and the process must end now: the
    // run noted as ended by closing (or the hold as ended), the terminal
    // given back. Returns the exit code.
    int EndWithoutDisplay();

  private:
    static int64_t Now();

    // Events, terminal bytes and signals; ends the program when one says so.
    void PumpInput();
    void HandleEvent(const SDL_Event& event);
    // The window's own keys (fullscreen, screenshot): true when command was one.
    bool WindowKey(WindowCommand command, bool repeat);
    void HandleKeyDown(const SDL_KeyboardEvent& key);
    // A key on the held last screen: the window's keys, or the end of the hold.
    void HoldKeyDown(const SDL_KeyboardEvent& key);
    void HandleText(const char* text);
    void FlushAltLetter();
    void ReadTerminal();
    void CheckSignals();
    void Queue(KeyStroke key);

    // Sleeps until deadline (or a key), staying responsive.
    enum class Wait { ForTime, ForKey };
    void SleepUntil(int64_t deadline, Wait wait);
    void WaitSlice(int64_t until);

    bool OpenWindow();
    void CloseWindow();
    // The first window, sized and placed with the allowance for its frame,
    // is sized and placed again once the window manager says what frame it
    // gave it (asked while firstFit_ waits for that).
    void FitToFrame();
    void SetWindowIcon();
    // Shows the screen of the current mode: Screen through the DAC, or the
    // text screen and its cursor, if it changed since last shown (or
    // always, when forced).
    void ShowFrame(bool force);
    void ShowGraphics(bool force);
    void ShowText(bool force);
    // Whether the text cursor shows now (it blinks with the retrace).
    bool CursorOn() const;
    // Draws the whole window, or the parts that show the changed rectangles,
    // from the shown copies of the current mode.
    void DrawWindow(bool whole);
    // After the program's end without a terminal: the window shows the last
    // screen until a key, a click or its closing.
    void HoldLastScreen();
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
    // How many of the text screen's rows the terminal keeps at the end.
    int TerminalRowsToKeep(bool onlyConsole) const;

    WindowMachineOptions options_;
    std::string startError_;
    int ownedTerminalFd_ = -1; // the controlling terminal, opened here
    std::unique_ptr<Terminal> terminal_;
    TextColours colours_ = TextColours::Plain;
    // The terminal takes escape sequences: colours, clearing, placing. Not a
    // pipe or file, TERM=dumb or NO_COLOR: plain lines only.
    bool escapes_ = false;
    ConsoleEcho echo_{TextColours::Plain};

    SDL_Window* window_ = nullptr;
    bool fullscreen_ = false;
    struct FirstFit {
        DesktopRect usable, guess;
        int64_t until; // no frame by then: there is none
    };
    std::optional<FirstFit> firstFit_;
    RetracePacer pacer_;
    // One scaler for each mode's picture, each set up for the surface size
    // it last drew into.
    struct Scaler {
        FrameScaler scaler;
        int width = 0, height = 0;
    };
    Scaler graphicsScaler_, textScaler_;
    SDL_Surface* surface_ = nullptr;          // the window surface last drawn into
    std::unique_ptr<X11Presenter> presenter_; // instead of the surface, on X
    VideoMode shownMode_ = VideoMode::Text;
    std::vector<uint32_t> staging_;   // for a window surface without 8-bit channels
    std::vector<SourceRect> changed_; // changed since last shown
    std::vector<SDL_Rect> updates_;   // window rectangles drawn
    uint8_t shownScreen_[ScreenBytes] = {};
    uint8_t shownDac_[256][3] = {};
    bool shownValid_ = false;
    // Text mode as last shown: the cells, the cursor, and their picture.
    uint8_t shownText_[TextScreenBytes] = {};
    CursorPosition shownCursor_;
    bool shownCursorOn_ = false;
    bool textValid_ = false;
    std::vector<uint8_t> textPixels_ = std::vector<uint8_t>(TextPixels);
    bool redrawNeeded_ = false;
    uint64_t framesDrawn_ = 0;
    // A notice over the picture (the screenshot saved) until noticeUntil_.
    std::string notice_;
    int64_t noticeUntil_ = 0;

    TerminalKeyDecoder decoder_;
    int64_t lastTerminalByte_ = 0;
    std::optional<KeyStroke> altLetter_; // an Alt+letter waiting for its text event
    uint8_t altLetterChar_ = 0;
    uint64_t keysQueued_ = 0;
    int64_t lastLook_ = 0; // when the display, terminal and signals were last asked
    int64_t lastPump_ = 0; // when SDL last took the window's events in
    bool closeRequested_ = false;
    bool viewerEnded_ = false;
    // The window has the keyboard, since (SDL's clock) focusGainedAt_.
    bool focused_ = false;
    uint32_t focusGainedAt_ = 0;
    bool holding_ = false; // showing the last screen after the end
    bool holdDone_ = false;
    int64_t heldMs_ = -1;
    int64_t holdStart_ = 0;

    // Console output while graphics show waits for text mode to come back.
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

// An error that ends the program, on standard error, and in a message box
// too when no terminal shows standard error (started from a menu).
void ShowErrorMessage(const std::string& message);

// RunMachine with these options: the demo in the window, or the reason
// there is none (exit code 1).
int RunWindowMachine(void (*program)(), const WindowMachineOptions& options);
