#include "window_machine.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "cp437.h"
#include "driver_gate.h"
#include "host_clock.h"
#include "host_file.h"
#include "host_path.h"
#include "png_writer.h"
#include "replay.h"
#include "screenshot_folder.h"
#include "signals.h"
#include "vga_font.h"
#include "window_notice.h"
#include "x11_presenter.h"

namespace {

// How long a lone Esc from the terminal waits for the rest of a sequence.
constexpr int64_t EscapeWaitNs = 30'000'000;
// A second look at the display, the terminal and the signals this soon
// after the last finds nothing new.
constexpr int64_t LookRestNs = 2'000'000;
// When the display's connection has nothing new, SDL is still asked to take
// events in this often: it has timers of its own (focus, the screen saver)
// and input methods that talk to it by other ways.
constexpr int64_t EventPumpNs = 100'000'000;
// How often a wait looks at the terminal and the signals, which do not wake
// the window's event wait.
constexpr int64_t LookAroundNs = 40'000'000;
// How long the first window waits for the window manager to say what frame
// it put around it.
constexpr int64_t FrameWaitNs = 2'000'000'000;
// How long F12's notice stays over the picture.
constexpr int64_t NoticeNs = 2'000'000'000;
// The text cursor blinks as the VGA blinks it.
constexpr int64_t CursorBlinkNs = CursorBlinkRetraces * RetracePacer::PeriodNs;

// Waits until the monotonic clock reaches until. Should the system refuse
// the wait, SDL's millisecond sleep keeps the pace near enough: a wait that
// returned at once would run a show many times too fast on a whole core.
void SleepUntilNs(int64_t until) {
    if (host::SleepUntilNs(until)) return;
    const int64_t left = until - host::MonotonicNs();
    if (left > 0) SDL_Delay(static_cast<Uint32>((left + 999'999) / 1'000'000));
}

} // namespace

WindowMachine::WindowMachine(WindowMachineOptions options) : options_(options) {
    // The machine turns signals into its own ends; SDL must not take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (options_.startFolder.empty()) {
        std::error_code error;
        options_.startFolder = std::filesystem::current_path(error);
    }
    // Without a window the program ends before it touches anything else.
    if (!OpenWindow()) {
        terminal_ = std::make_unique<Terminal>(-1, -1);
        return;
    }
    int in = options_.terminalIn, out = options_.terminalOut;
    if (in == ControllingTerminal || out == ControllingTerminal) {
        ownedTerminalFd_ = OpenControllingTerminal();
        if (in == ControllingTerminal) in = ownedTerminalFd_;
        if (out == ControllingTerminal) out = ownedTerminalFd_;
    }
    terminal_ = std::make_unique<Terminal>(in, out);
    colours_ = terminal_->OutputIsTerminal()
                   ? TerminalColours(std::getenv("COLORTERM"), std::getenv("TERM"),
                                     std::getenv("NO_COLOR"))
                   : TextColours::Plain;
    escapes_ = colours_ != TextColours::Plain;
    echo_ = ConsoleEcho(colours_);
    if (options_.catchSignals) InstallSignalHandlers();
    // A fatal signal resets the colours the terminal may be left in.
    terminal_->SetResetSequence(escapes_ ? "\x1b[0m\r\n" : nullptr);
}

WindowMachine::~WindowMachine() {
    CloseWindow();
    terminal_->Restore();
    terminal_.reset();
    if (ownedTerminalFd_ >= 0) ::close(ownedTerminalFd_);
    if (startError_.empty() && options_.catchSignals) RestoreSignalHandlers();
}

int64_t WindowMachine::Now() {
    return host::MonotonicNs();
}

// ---- Backend calls -------------------------------------------------------------

void WindowMachine::ModeChanged(VideoMode mode) {
    // The same window shows the new mode at once; a frame loop's clock
    // starts again with its first frame.
    pacer_.Reset();
    ShowFrame(true);
    if (mode == VideoMode::Graphics) return;
    // The switch blanked the text screen: so is the terminal.
    screenOwned_ = true;
    if (escapes_) {
        deferred_.clear();
        deferredClear_ = false;
        ClearTerminalScreen();
    } else {
        FlushDeferredConsole();
    }
    NoteConsoleShown();
}

void WindowMachine::Present(PresentKind /*kind*/) {
    // A frame loop's wait for its tick is shorter than a retrace: a plain
    // sleep, then the frame, then the events taken in once (on X, sending
    // the frame has read what the display sent meanwhile).
    SleepUntilNs(pacer_.NextDeadline(Now()));
    ShowFrame(false);
    lastLook_ = 0;
    PumpInput();
}

void WindowMachine::Delay(unsigned ms) {
    SleepUntil(Now() + int64_t{ms} * 1'000'000, Wait::ForTime);
}

void WindowMachine::WaitForKey() {
    SleepUntil(INT64_MAX, Wait::ForKey);
}

bool WindowMachine::HasTerminal() {
    // A replay's run is asked the sound question as the recorded one was.
    if (const ReplayPlayer* player = ActiveReplayPlayer()) return player->PersonAtKeyboard();
    return window_ != nullptr || terminal_->HasInput();
}

std::optional<int> WindowMachine::SoundChoice() {
    if (const ReplayPlayer* player = ActiveReplayPlayer()) return player->SoundChoice();
    return options_.soundChoice;
}

void WindowMachine::PollInput() {
    PumpInput();
}

void WindowMachine::ConsoleWritten(std::string_view text) {
    if (CurrentVideoMode() == VideoMode::Graphics)
        deferred_ += text;
    else
        Echo(text);
    NoteConsoleShown();
}

void WindowMachine::ConsoleCleared() {
    screenOwned_ = true;
    if (CurrentVideoMode() == VideoMode::Graphics) {
        deferred_.clear();
        deferredClear_ = true;
    } else {
        ClearTerminalScreen();
    }
    NoteConsoleShown();
}

void WindowMachine::Ending(int code) {
    // Started from a menu, the window is the only place the closing screen
    // can stay: it does until the user is done. The break key, an error or
    // a signal ends at once.
    if (code != 0 || !options_.holdLastScreen || !window_ || terminal_->OutputIsTerminal() ||
        PendingEndSignal() != 0 || CurrentVideoMode() != VideoMode::Text)
        return;
    HoldLastScreen();
}

void WindowMachine::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    CloseWindow();
    // Whatever SDL still holds (the audio device among it) is let go here.
    SDL_Quit();
    FlushDeferredConsole();
    // Console output alone is left in the terminal's own colours; a screen
    // the program drew (the closing screen) in its colours.
    const bool onlyConsole = std::memcmp(TextScreen, echoedScreen_, TextScreenBytes) == 0;
    if (escapes_) {
        if (screenOwned_)
            terminal_->Write(RenderTextScreen(TextScreen, colours_, terminal_->Columns(),
                                              onlyConsole ? ConsoleAttribute : -1,
                                              TerminalRowsToKeep(onlyConsole)));
    } else if (screenOwned_ && !onlyConsole) {
        terminal_->Write(RenderTextScreen(TextScreen, TextColours::Plain, TextColumns));
    }
    terminal_->Restore();
}

int WindowMachine::TerminalRowsToKeep(bool onlyConsole) const {
    // Console output alone (an early end): the rows down to the cursor, so
    // that the shell's prompt follows the last line ("^C") at once.
    int rows = TextRows;
    if (onlyConsole) {
        const CursorPosition cursor = ConsoleCursor();
        rows = cursor.row + (cursor.column > 0 ? 1 : 0);
    }
    // A terminal too short for the rows and the prompt's line keeps the top
    // rows in view (the closing screen's title) and leaves out the bottom.
    const int terminalRows = terminal_->Rows();
    if (terminalRows > 1 && terminalRows <= rows) rows = terminalRows - 1;
    return rows;
}

void WindowMachine::HoldLastScreen() {
    holding_ = true;
    ShowFrame(true);
    holdStart_ = Now();
    while (!holdDone_ && !closeRequested_ && !X11WindowLost() && PendingEndSignal() == 0) {
        CheckSignals();
        // Polled, not waited on: when an event ends SDL's wait, SDL wakes the
        // window through a second display connection, and the window is
        // destroyed right after the key that ends the hold; that wake-up can
        // reach the display after the window is gone, an X error that ends
        // the program with 1.
        SDL_Event event;
        bool any = false;
        // Nothing after the event that ended the hold is taken.
        while (!holdDone_ && !closeRequested_ && SDL_PollEvent(&event)) {
            HandleEvent(event);
            any = true;
        }
        if (!any) SDL_Delay(20);
        // The cursor blinks on.
        ShowFrame(redrawNeeded_);
        redrawNeeded_ = false;
    }
    holding_ = false;
    if (PendingEndSignal() == 0) heldMs_ = (Now() - holdStart_) / 1'000'000;
}

int WindowMachine::EndWithoutDisplay() {
    int code = 0;
    if (holding_) {
        heldMs_ = (Now() - holdStart_) / 1'000'000;
    } else {
        NoteEndOnBreak();
        code = 255;
    }
    FlushDeferredConsole();
    terminal_->Restore();
    return code;
}

// ---- Input ---------------------------------------------------------------------

void WindowMachine::PumpInput() {
    // Asked again right after a present or a wait took everything in, the
    // display, the terminal and the signals have nothing new: only the
    // events already queued are taken (a frame loop asks once a frame).
    const int64_t now = Now();
    const bool look = now - lastLook_ >= LookRestNs;
    if (look) {
        lastLook_ = now;
        CheckSignals();
    }
    if (window_) {
        SDL_Event event;
        // Taking events in costs SDL and the display library several calls
        // into the system; a frame loop usually finds nothing.
        const bool pump =
            look && (!presenter_ || now - lastPump_ >= EventPumpNs || presenter_->InputWaiting());
        if (pump) {
            lastPump_ = now;
            while (SDL_PollEvent(&event)) HandleEvent(event);
        } else {
            while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
                HandleEvent(event);
        }
        FlushAltLetter();
        if (firstFit_ && pump) FitToFrame();
        if (redrawNeeded_) {
            redrawNeeded_ = false;
            ShowFrame(true);
        }
    }
    if (look) ReadTerminal();
    // A window destroyed from outside, or its display's connection ended,
    // ends the run as closing it does.
    if (window_ && X11WindowLost()) closeRequested_ = true;
    if (closeRequested_) {
        closeRequested_ = false;
        if (ActiveReplayPlayer()) viewerEnded_ = true;
        EndOnBreak();
    }
}

void WindowMachine::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        closeRequested_ = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closeRequested_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            redrawNeeded_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_ = true;
            focusGainedAt_ = event.window.timestamp;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        if (holding_)
            HoldKeyDown(event.key);
        else
            HandleKeyDown(event.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (holding_ && ClickEndsHold(focused_, focusGainedAt_, event.button.timestamp))
            holdDone_ = true;
        break;
    case SDL_TEXTINPUT:
        if (!holding_) HandleText(event.text.text);
        break;
    default:
        break;
    }
}

bool WindowMachine::WindowKey(WindowCommand command, bool repeat) {
    if (command == WindowCommand::None) return false;
    // Held down, a window key acts once.
    if (repeat) return true;
    if (command == WindowCommand::ToggleFullscreen) ToggleFullscreen();
    if (command == WindowCommand::Screenshot) SaveScreenshot();
    return true;
}

void WindowMachine::HandleKeyDown(const SDL_KeyboardEvent& key) {
    // A new press: an Alt+letter before it got no text of its own.
    FlushAltLetter();
    const KeyDownAction action = TranslateKeyDown(key.keysym.sym, key.keysym.mod);
    if (WindowKey(action.command, key.repeat)) return;
    if (!action.stroke) return;
    if (action.altLetter) {
        altLetter_ = action.stroke;
        altLetterChar_ = static_cast<uint8_t>(key.keysym.sym);
        return;
    }
    Queue(*action.stroke);
}

void WindowMachine::HoldKeyDown(const SDL_KeyboardEvent& key) {
    // The window's own keys keep working on the held screen.
    const KeyDownAction action = TranslateKeyDown(key.keysym.sym, key.keysym.mod);
    if (WindowKey(action.command, key.repeat)) return;
    // A key still held from the demo repeats: it was not pressed for this screen.
    if (!key.repeat && KeyEndsHold(key.keysym.sym, key.keysym.mod)) holdDone_ = true;
}

void WindowMachine::HandleText(const char* text) {
    const std::vector<char32_t> chars = DecodeUtf8(text);
    if (altLetter_) {
        const KeyStroke alt = *altLetter_;
        altLetter_.reset();
        // The letter itself: Alt+letter. Anything else is a character the
        // layout puts on that key with AltGr.
        if (chars.size() == 1 && (chars[0] | 0x20) == altLetterChar_) {
            Queue(alt);
            return;
        }
    }
    for (char32_t c : chars) {
        const int code = UnicodeToCp437(c);
        if (code > 0) Queue(KeyStroke::Char(static_cast<uint8_t>(code)));
    }
}

void WindowMachine::FlushAltLetter() {
    if (!altLetter_) return;
    Queue(*altLetter_);
    altLetter_.reset();
}

void WindowMachine::ReadTerminal() {
    if (!terminal_->HasInput()) return;
    // A terminal that hung up gives no keys: it was closed, even if no
    // SIGHUP came, and the run ends as on SIGHUP; unless hangups were to be
    // ignored (nohup): then it goes on without it.
    if (terminal_->HungUp()) {
        if (options_.catchSignals && SignalIgnoredAtStart(HangUpSignal))
            terminal_->DropInput();
        else
            NoteEndSignal(HangUpSignal);
        return;
    }
    std::vector<KeyStroke> keys;
    unsigned char buffer[256];
    for (;;) {
        const std::size_t n = terminal_->Read(buffer, sizeof buffer);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], keys);
        lastTerminalByte_ = Now();
        if (n < sizeof buffer) break;
    }
    if (decoder_.Pending() && Now() - lastTerminalByte_ >= EscapeWaitNs) decoder_.Flush(keys);
    for (const KeyStroke& k : keys) Queue(k);
}

void WindowMachine::CheckSignals() {
    DrainSignalWake();
    if (TakeStopRequest()) {
        Stopping();
        // Returns when continued, or at once when the system dropped the
        // stop (no shell controls the job): the terminal is taken back
        // either way.
        StopThisProcess();
        TakeContinue();
        Continued();
    }
    if (TakeContinue()) Continued();
    if (const int sig = PendingEndSignal()) ExitProgram(128 + sig);
    if (TakeInterrupt()) Queue(KeyStroke::BreakKey());
}

void WindowMachine::Queue(KeyStroke key) {
    // A replay's keys are its own; the viewer can only end it.
    if (ActiveReplayPlayer()) {
        if (key.kind != KeyStroke::Kind::Break) return;
        viewerEnded_ = true;
    }
    switch (key.kind) {
    case KeyStroke::Kind::Character:
        PushKey(key.code);
        break;
    case KeyStroke::Kind::Extended:
        PushKey(0);
        PushKey(key.code);
        break;
    case KeyStroke::Kind::Break:
        PushBreak();
        break;
    }
    ++keysQueued_;
}

// ---- Waiting -------------------------------------------------------------------

void WindowMachine::SleepUntil(int64_t deadline, Wait wait) {
    const uint64_t keysBefore = keysQueued_;
    for (;;) {
        PumpInput();
        // A wait shows what changed before it.
        ShowFrame(false);
        if (wait == Wait::ForKey && keysQueued_ != keysBefore) return;
        const int64_t now = Now();
        if (now >= deadline) return;
        // The program draws nothing while it waits here: the wait sleeps on
        // the window's events, waking for the cursor's blink and now and
        // then for the terminal's keys and the signals.
        int64_t until = std::min(deadline, now + LookAroundNs);
        if (CurrentVideoMode() == VideoMode::Text)
            until = std::min(until, (now / CursorBlinkNs + 1) * CursorBlinkNs);
        if (decoder_.Pending()) until = std::min(until, lastTerminalByte_ + EscapeWaitNs);
        WaitSlice(until);
        lastLook_ = 0; // after a sleep, everything is looked at again
    }
}

void WindowMachine::WaitSlice(int64_t until) {
    const int64_t now = Now();
    if (until <= now) return;
    const int64_t ms = (until - now) / 1'000'000;
    // SDL sleeps on the display connection only for a visible window.
    if (window_ && ms >= 1 &&
        !(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)))
            HandleEvent(event);
        else
            SleepUntilNs(until); // the part of a millisecond left: no second round of polling
    } else {
        SleepUntilNs(until);
    }
}

// ---- The window ----------------------------------------------------------------

bool WindowMachine::OpenWindow() {
    // The window surface, not a texture: without a GPU the renderers cost
    // far more for the same picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The desktop ties the window to its menu entry by its class, which SDL
    // reads from the environment when video starts; one set by the user stays.
    if (!options_.windowClass.empty()) {
        SDL_setenv("SDL_VIDEO_X11_WMCLASS", options_.windowClass.c_str(), 0);
        SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", options_.windowClass.c_str(), 0);
    }
    PrepareX11Watch();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        startError_ = std::string("tarnwick: cannot open the graphics window: ") + SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; the
    // demo would go on unseen. Only when asked for by name do they count.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!SDL_GetHint(SDL_HINT_VIDEODRIVER) && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        startError_ = "tarnwick: cannot open the graphics window: no display";
        return false;
    }
    SDL_Rect bounds{0, 0, 640, 480};
    SDL_GetDisplayUsableBounds(0, &bounds);
    const DesktopRect usable{bounds.x, bounds.y, bounds.w, bounds.h};
    // The window manager's frame is known only once the window is shown: a
    // generous allowance first (none where windows have no frame, as in
    // memory). A window manager places the frame's corner where the window
    // asks to be.
    const bool inMemory =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    const WindowFrame allowance = inMemory ? WindowFrame{} : FrameAllowance;
    const DesktopRect guess = PlaceFirstWindow(usable, allowance, options_.windowScale);
    const uint32_t flags =
        SDL_WINDOW_RESIZABLE | (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("Tarnwick!", guess.x - allowance.left, guess.y - allowance.top,
                               guess.width, guess.height, flags);
    if (!window_) {
        startError_ = std::string("tarnwick: cannot open the graphics window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!options_.fullscreen) {
        firstFit_ = FirstFit{usable, guess, Now() + FrameWaitNs};
        FitToFrame();
    }
    SDL_SetWindowMinimumSize(window_, AspectWidth, AspectHeight);
    SetWindowIcon();
    WatchX11Window(window_);
    if (options_.sharedImage) presenter_ = X11Presenter::Open(window_);
    SDL_StartTextInput();
    SDL_RaiseWindow(window_);
    fullscreen_ = options_.fullscreen;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    shownValid_ = textValid_ = false;
    pacer_.Reset();
    ShowFrame(true);
    return true;
}

void WindowMachine::FitToFrame() {
    if (!firstFit_ || !window_) return;
    const FirstFit fit = *firstFit_;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    WindowFrame frame;
    // Unknown where the system cannot say, or the window was made fullscreen
    // or resized meanwhile: it stays as it is.
    if (fullscreen_ || w != fit.guess.width || h != fit.guess.height ||
        SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) !=
            0) {
        firstFit_.reset();
        return;
    }
    // No frame yet: the window manager says what it is a moment after the
    // window is shown. None by then: there is none (no window manager), and
    // the guess keeps its size, centred.
    const bool none = frame.top == 0 && frame.left == 0 && frame.bottom == 0 && frame.right == 0;
    if (none && Now() < fit.until) return;
    firstFit_.reset();
    const DesktopRect place =
        PlaceFirstWindow(fit.usable, frame, none ? w / AspectWidth : options_.windowScale);
    if (place.width != w || place.height != h)
        SDL_SetWindowSize(window_, place.width, place.height);
    // Placed by the inside's corner: the frame around it stays in the area.
    SDL_SetWindowPosition(window_, place.x, place.y);
}

void WindowMachine::SetWindowIcon() {
    const int size = options_.iconSize;
    if (size <= 0 || options_.icon.size() != static_cast<std::size_t>(size) * size * 4) return;
    // The bytes are R, G, B, A in memory, whatever the byte order.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(options_.icon.data(), size, size, 32,
                                                           size * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return; // the window keeps the desktop's default icon
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void WindowMachine::CloseWindow() {
    if (!window_) return;
    SDL_StopTextInput();
    presenter_.reset();
    SDL_DestroyWindow(window_);
    SettleX11Window();
    window_ = nullptr;
    surface_ = nullptr;
    graphicsScaler_.width = textScaler_.width = 0;
    altLetter_.reset();
    firstFit_.reset();
    redrawNeeded_ = false;
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowMachine::ShowFrame(bool force) {
    if (!window_) return;
    const VideoMode mode = CurrentVideoMode();
    if (mode != shownMode_) force = true;
    // A notice whose time is up goes with the whole picture drawn again.
    if (!notice_.empty() && Now() >= noticeUntil_) {
        notice_.clear();
        force = true;
    }
    shownMode_ = mode;
    if (mode == VideoMode::Graphics)
        ShowGraphics(force);
    else
        ShowText(force);
}

void WindowMachine::ShowGraphics(bool force) {
    const bool dacChanged =
        !shownValid_ || std::memcmp(shownDac_, DacRegisters, sizeof shownDac_) != 0;
    // Only what changed is drawn again while the palette stays the same.
    changed_.clear();
    if (shownValid_)
        UpdateChangedTiles(shownScreen_, Screen, changed_);
    else
        std::memcpy(shownScreen_, Screen, ScreenBytes);
    if (!force && !dacChanged && changed_.empty()) return;
    std::memcpy(shownDac_, DacRegisters, sizeof shownDac_);
    shownValid_ = true;
    DrawWindow(force || dacChanged);
}

bool WindowMachine::CursorOn() const {
    return (Now() / CursorBlinkNs) % 2 == 0;
}

void WindowMachine::ShowText(bool force) {
    const CursorPosition cursor = ConsoleCursor();
    const bool cursorOn = CursorOn();
    const CursorPosition* drawn = cursorOn ? &cursor : nullptr;
    changed_.clear();
    if (force || !textValid_) {
        std::memcpy(shownText_, TextScreen, TextScreenBytes);
        DrawTextScreen(shownText_, VgaFont, textPixels_.data(), drawn);
    } else {
        // The rows and columns that changed, the cursor's old and new cells
        // among them, drawn again as one rectangle.
        int top = TextRows, bottom = -1, left = TextColumns, right = -1;
        const auto take = [&](int row, int column) {
            top = std::min(top, row);
            bottom = std::max(bottom, row);
            left = std::min(left, column);
            right = std::max(right, column);
        };
        for (int row = 0; row < TextRows; ++row) {
            const int at = row * TextColumns * 2;
            if (std::memcmp(shownText_ + at, TextScreen + at, TextColumns * 2) == 0) continue;
            for (int column = 0; column < TextColumns; ++column)
                if (std::memcmp(shownText_ + at + column * 2, TextScreen + at + column * 2, 2))
                    take(row, column);
        }
        if (cursorOn != shownCursorOn_ || cursor.row != shownCursor_.row ||
            cursor.column != shownCursor_.column) {
            if (shownCursorOn_) take(shownCursor_.row, shownCursor_.column);
            if (cursorOn) take(cursor.row, cursor.column);
        }
        if (bottom < 0) return;
        std::memcpy(shownText_, TextScreen, TextScreenBytes);
        DrawTextCells(shownText_, VgaFont, textPixels_.data(), top, bottom + 1, left, right + 1,
                      drawn);
        changed_.push_back({left * TextCellWidth, top * TextCellHeight,
                            (right + 1 - left) * TextCellWidth,
                            (bottom + 1 - top) * TextCellHeight});
    }
    shownCursor_ = cursor;
    shownCursorOn_ = cursorOn;
    const bool whole = !textValid_ || force;
    textValid_ = true;
    DrawWindow(whole);
}

namespace {

// The 16 text colours as 8-bit r, g, b; the rest black.
void TextPalette(uint8_t rgb[256][3]) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = i < 16 ? TextModeRgb[i] : 0;
        rgb[i][0] = static_cast<uint8_t>(c >> 16);
        rgb[i][1] = static_cast<uint8_t>(c >> 8);
        rgb[i][2] = static_cast<uint8_t>(c);
    }
}

// A 32-bit format with a byte for each colour can be drawn into directly.
std::optional<PixelFormat> DirectFormat(const SDL_PixelFormat* f) {
    if (f->BytesPerPixel != 4) return std::nullopt;
    const auto byteAt = [](uint32_t mask, int shift) { return mask == 0xFFu << shift; };
    if (!byteAt(f->Rmask, f->Rshift) || !byteAt(f->Gmask, f->Gshift) ||
        !byteAt(f->Bmask, f->Bshift) || f->Rshift % 8 || f->Gshift % 8 || f->Bshift % 8)
        return std::nullopt;
    return PixelFormat{f->Rshift, f->Gshift, f->Bshift, f->Amask};
}

} // namespace

void WindowMachine::DrawWindow(bool whole) {
    // Where the picture goes: the image shared with the display, or else
    // the window surface; fresh when it is new (the window was resized).
    uint32_t* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;
    std::optional<PixelFormat> direct;
    bool fresh = false;
    SDL_Surface* surface = nullptr;
    if (presenter_) {
        const X11Presenter::Target t = presenter_->Begin();
        if (t.pixels) {
            pixels = t.pixels;
            width = t.width;
            height = t.height;
            pitch = t.pitch;
            direct = PixelFormat{16, 8, 0, t.opaque};
            fresh = t.fresh;
        } else {
            presenter_.reset(); // the display took no image of this size
        }
    }
    if (!pixels) {
        surface = SDL_GetWindowSurface(window_);
        if (!surface || surface->w <= 0 || surface->h <= 0) return;
        width = surface->w;
        height = surface->h;
        pitch = surface->pitch / 4;
        direct = DirectFormat(surface->format);
        fresh = surface != surface_;
        surface_ = surface;
    }
    const bool text = shownMode_ == VideoMode::Text;
    Scaler& s = text ? textScaler_ : graphicsScaler_;
    // Both pictures must be drawn whole into a new target.
    if (fresh) graphicsScaler_.width = textScaler_.width = 0;
    if (width != s.width || height != s.height) {
        if (text)
            s.scaler.Configure(width, height, options_.scaling, options_.scanlines, TextPixelWidth,
                               TextPixelHeight);
        else
            s.scaler.Configure(width, height, options_.scaling, options_.scanlines);
        s.width = width;
        s.height = height;
        whole = true;
    }
    uint8_t rgb[256][3] = {};
    if (text) {
        TextPalette(rgb);
    } else {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) rgb[i][c] = DacTo8Bit(shownDac_[i][c]);
    }
    const uint8_t* source = text ? textPixels_.data() : shownScreen_;
    // Otherwise the frame is drawn as ARGB and converted.
    s.scaler.SetPalette(rgb, direct.value_or(PixelFormat{}));
    if (surface && SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    updates_.clear();
    if (direct) {
        if (surface) pixels = static_cast<uint32_t*>(surface->pixels);
        if (whole) {
            s.scaler.DrawFrame(source, pixels, pitch);
        } else {
            for (const SourceRect& c : changed_) {
                const TargetRect t =
                    s.scaler.DrawRegion(source, pixels, pitch, c.y, c.y + c.h, c.x, c.x + c.w);
                if (t.w > 0 && t.h > 0) updates_.push_back({t.x, t.y, t.w, t.h});
            }
        }
    } else {
        whole = true;
        staging_.resize(static_cast<std::size_t>(width) * height);
        s.scaler.DrawFrame(source, staging_.data(), width);
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, staging_.data(), width * 4,
                          surface->format->format, surface->pixels, surface->pitch);
    }
    // The notice over the picture, drawn again over whatever was drawn under it.
    if (!notice_.empty()) {
        uint32_t* out = direct ? pixels : staging_.data();
        const TargetRect t = DrawWindowNotice(notice_, VgaFont, out, direct ? pitch : width,
                                              s.scaler.Layout(), direct.value_or(PixelFormat{}));
        if (!direct)
            SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, staging_.data(), width * 4,
                              surface->format->format, surface->pixels, surface->pitch);
        else if (!whole && t.w > 0)
            updates_.push_back({t.x, t.y, t.w, t.h});
    }
    if (surface && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) updates_.assign(1, SDL_Rect{0, 0, width, height});
    if (!surface)
        presenter_->Show(updates_.data(), static_cast<int>(updates_.size()));
    else if (whole)
        SDL_UpdateWindowSurface(window_);
    else if (!updates_.empty())
        SDL_UpdateWindowSurfaceRects(window_, updates_.data(), static_cast<int>(updates_.size()));
    ++framesDrawn_;
}

void WindowMachine::ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redrawNeeded_ = true;
}

void WindowMachine::SaveScreenshot() {
    // The picture of the mode on the screen, as last shown.
    const bool text = shownMode_ == VideoMode::Text;
    if (text ? !textValid_ : !shownValid_) return;
    uint8_t palette[256][3];
    std::vector<uint8_t> textPicture;
    if (text) {
        TextPalette(palette);
        // The cells without the cursor, which blinks: the same picture at
        // any moment.
        textPicture.resize(TextPixels);
        DrawTextScreen(shownText_, VgaFont, textPicture.data());
    } else {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) palette[i][c] = DacTo8Bit(shownDac_[i][c]);
    }
    const SavedScreenshot saved =
        ::SaveScreenshot(ScreenshotPlacesFromEnvironment(options_.screenshotFolder,
                                                         options_.startFolder, options_.dataFolder),
                         text ? textPicture.data() : shownScreen_, palette,
                         text ? TextScreenshotShape : GraphicsScreenshotShape);
    // Said on stderr: the terminal's own output is the demo's console.
    std::fprintf(stderr, "tarnwick: %s\n", saved.message.c_str());
    // And in the window, where a viewer in fullscreen sees it.
    // The file's name in the text font's characters.
    std::string name;
    for (const char32_t c : DecodeUtf8(host::Utf8Name(saved.file.filename()))) {
        const int code = UnicodeToCp437(c);
        name += static_cast<char>(code > 0 ? code : '?');
    }
    notice_ = saved.file.empty() ? std::string("Screenshot not saved") : "Saved " + name;
    noticeUntil_ = Now() + NoticeNs;
    // Drawn over what is shown now, not over a frame still being drawn.
    DrawWindow(true);
}

// ---- The console on the terminal ---------------------------------------------------

void WindowMachine::Echo(std::string_view text) {
    terminal_->Write(echo_.Format(text));
    NoteTerminalShows();
}

void WindowMachine::ClearTerminalScreen() {
    if (escapes_) terminal_->Write(ClearTerminal);
    echo_.Home();
    NoteTerminalShows();
}

void WindowMachine::NoteTerminalShows() {
    std::memcpy(terminalScreen_, TextScreen, TextScreenBytes);
    terminalCursor_ = ConsoleCursor();
    terminalShows_ = screenOwned_;
}

void WindowMachine::RedrawTerminal() {
    // Only a screen the program cleared is its own to draw again.
    if (!escapes_ || !terminalShows_) return;
    // While the program runs the terminal shows console output only: in the
    // terminal's own colours.
    std::string out =
        RenderTextScreen(terminalScreen_, colours_, terminal_->Columns(), ConsoleAttribute);
    out += "\x1b[" + std::to_string(terminalCursor_.row + 1) + ';' +
           std::to_string(terminalCursor_.column + 1) + 'H';
    terminal_->Write(out);
}

void WindowMachine::Stopping() {
    // The shell gets its terminal back as it gave it; the window stays as it is.
    terminal_->Suspend();
    if (escapes_) terminal_->Write("\x1b[0m");
}

void WindowMachine::Continued() {
    if (terminal_->Resume()) {
        RedrawTerminal();
        // Bytes of a sequence cut by the stop are not finished by new ones.
        decoder_ = TerminalKeyDecoder();
    }
    // The window missed its redraws while stopped; the frame clock starts again.
    redrawNeeded_ = window_ != nullptr;
    pacer_.Reset();
}

void WindowMachine::FlushDeferredConsole() {
    if (deferredClear_) {
        ClearTerminalScreen();
        deferredClear_ = false;
    }
    if (!deferred_.empty()) {
        Echo(deferred_);
        deferred_.clear();
    }
}

void WindowMachine::NoteConsoleShown() {
    std::memcpy(echoedScreen_, TextScreen, TextScreenBytes);
}

// ---- The runner ----------------------------------------------------

int RunMachine(void (*program)()) {
    return RunWindowMachine(program, {});
}

void ShowErrorMessage(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    // Started from a menu, no one reads standard error.
    if (!HasControllingTerminal()) {
        // SDL_Quit forgot the hint; without it SDL would take SIGTERM and
        // SIGINT as events nobody reads while the box waits.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        EndWithBoxOnSignals();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tarnwick", message.c_str(), nullptr);
    }
}

namespace {

// The replay whole or not at all: written beside its name, then moved over it.
std::string WriteReplayFile(const std::filesystem::path& path, const Replay& replay,
                            ReplayTrail trail) {
    const std::string text = FormatReplay(replay, trail), part = host::Utf8Name(path) + ".part";
    std::FILE* file = host::OpenForWriting(part);
    if (!file) return std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        const int error = written ? errno : writeError;
        std::remove(part.c_str());
        return std::strerror(error);
    }
    if (const int error = host::MoveReplacing(part, host::Utf8Name(path))) {
        std::remove(part.c_str());
        return std::strerror(error);
    }
    return {};
}

class RecorderInstalled {
  public:
    explicit RecorderInstalled(ReplayRecorder* recorder) { InstallReplayRecorder(recorder); }
    ~RecorderInstalled() { InstallReplayRecorder(nullptr); }
    RecorderInstalled(const RecorderInstalled&) = delete;
    RecorderInstalled& operator=(const RecorderInstalled&) = delete;
};

// After a replay's run: the verdict on standard error, and the exit code as
// the capture tool gives it.
int ReplayEnd(const ReplayPlayer& player, int code, bool stopped) {
    const std::optional<ReplayDifference> d = player.Difference();
    const bool differs = d && (!stopped || d->index < player.Compared());
    if (differs) {
        std::fprintf(stderr, "%s\n", player.Verdict().c_str());
        return ReplayDiffersExitCode;
    }
    if (stopped)
        std::fprintf(stderr, "replay stopped: %llu of %llu presents match\n",
                     static_cast<unsigned long long>(player.Compared()),
                     static_cast<unsigned long long>(player.Presents()));
    else
        std::fprintf(stderr, "%s\n", player.Verdict().c_str());
    return code;
}

// The run in progress, for the end of a run whose display connection was lost.
struct RunInProgress {
    WindowMachine& machine;
    ReplayRecorder& recorder;
    const WindowMachineOptions& options;
};
RunInProgress* runInProgress = nullptr;

// The window's client was killed from outside (or the display went): the
// run ends as closing the window ends it, with its replay written.
int EndRunWithoutDisplay() {
    RunInProgress& run = *runInProgress;
    const int code = run.machine.EndWithoutDisplay();
    if (code != 0) run.recorder.Ended(code);
    run.recorder.Held(run.machine.HeldMs());
    if (!run.options.recordFile.empty())
        if (const std::string error = WriteReplayFile(
                run.options.recordFile, run.recorder.Recorded(), run.options.recordTrail);
            !error.empty()) {
            std::fprintf(stderr, "tarnwick: cannot write the replay %s: %s\n",
                         host::Utf8Name(run.options.recordFile).c_str(), error.c_str());
            return code == 0 ? 1 : code;
        }
    std::fflush(stderr);
    return code;
}

class RunWatched {
  public:
    explicit RunWatched(RunInProgress run) : run_(run) {
        runInProgress = &run_;
        OnX11ConnectionLost(EndRunWithoutDisplay);
    }
    ~RunWatched() {
        OnX11ConnectionLost(nullptr);
        runInProgress = nullptr;
    }
    RunWatched(const RunWatched&) = delete;
    RunWatched& operator=(const RunWatched&) = delete;

  private:
    RunInProgress run_;
};

} // namespace

int RunWindowMachine(void (*program)(), const WindowMachineOptions& options) {
    std::string message;
    int code = 0, endedBy = 0;
    ReplayRecorder recorder;
    std::optional<ReplayPlayer> player;
    if (options.replay) player.emplace(*options.replay);
    bool viewerEnded = false;
    {
        WindowMachine machine(options);
        if (!machine.StartError().empty()) {
            ShowErrorMessage(machine.StartError() + "\n");
            return 1;
        }
        RunWatched watched({machine, recorder, options});
        RecorderInstalled recording(options.recordFile.empty() ? nullptr : &recorder);
        ReplayPlayerInstalled playing(player ? &*player : nullptr);
        code = RunOnMachine(machine, program, message);
        if (const int sig = PendingEndSignal(); sig && code == 128 + sig) endedBy = sig;
        viewerEnded = machine.ViewerEnded();
        // A video made from the replay holds the closing screen as long.
        recorder.Held(machine.HeldMs());
    } // the terminal and the signal handlers given back
    // Every run that started is recorded, however it ended.
    if (endedBy) recorder.Cut();
    if (!options.recordFile.empty()) {
        if (const std::string error =
                WriteReplayFile(options.recordFile, recorder.Recorded(), options.recordTrail);
            !error.empty()) {
            ShowErrorMessage("tarnwick: cannot write the replay " +
                             host::Utf8Name(options.recordFile) + ": " + error + "\n");
            if (code == 0) code = 1;
        }
    }
    // The memory and files the program still holds go back before the exit.
    ResetMachineState();
    // A music file the driver would not play: the demo ran silent, and the
    // user learns why once the terminal is given back.
    if (const std::string notice = TakeSoundDriverNotice(); !notice.empty())
        std::fprintf(stderr, "tarnwick: %s\n", notice.c_str());
    if (!message.empty()) ShowErrorMessage(message);
    if (player) code = ReplayEnd(*player, code, viewerEnded || endedBy);
    std::fflush(stderr);
    // Ended by SIGTERM or SIGHUP: everything is given back; now the process
    // ends by that signal, so that whoever started it can tell.
    if (endedBy) DieBySignal(endedBy);
    return code;
}
