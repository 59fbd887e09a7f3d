#include "window_machine.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver_gate.h"
#include "png_writer.h"
#include "screenshot_file.h"
#include "screenshot_folder.h"
#include "signals.h"
#include "terminal_wait.h"

namespace {

// How long a lone Esc from the terminal waits for the rest of a sequence.
constexpr int64_t EscapeWaitNs = 30'000'000;

void SleepUntilNs(int64_t until) {
    timespec t{static_cast<time_t>(until / 1'000'000'000),
               static_cast<long>(until % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

} // namespace

WindowMachine::WindowMachine(WindowMachineOptions options)
    : options_(options), terminal_(options.terminalIn, options.terminalOut),
      colours_(terminal_.OutputIsTerminal()
                   ? TerminalColours(std::getenv("COLORTERM"), std::getenv("TERM"),
                                     std::getenv("NO_COLOR"))
                   : TextColours::Plain),
      escapes_(colours_ != TextColours::Plain), echo_(colours_) {
    // The machine turns signals into its own ends; SDL must not take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (options_.startFolder.empty()) {
        std::error_code error;
        options_.startFolder = std::filesystem::current_path(error);
    }
    if (options_.catchSignals) InstallSignalHandlers();
    // A fatal signal resets the colours the terminal may be left in.
    terminal_.SetResetSequence(escapes_ ? "\x1b[0m\r\n" : nullptr);
}

WindowMachine::~WindowMachine() {
    CloseWindow();
    terminal_.Restore();
    if (options_.catchSignals) RestoreSignalHandlers();
}

int64_t WindowMachine::Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// ---- Backend calls -------------------------------------------------------------

void WindowMachine::ModeChanged(VideoMode mode) {
    if (mode == VideoMode::Graphics) {
        OpenWindow();
        return;
    }
    CloseWindow();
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
    SleepUntil(pacer_.NextDeadline(Now()), Wait::ForTick);
    ShowFrame(false);
}

void WindowMachine::Delay(unsigned ms) {
    SleepUntil(Now() + int64_t{ms} * 1'000'000, Wait::ForTime);
}

void WindowMachine::WaitForKey() {
    SleepUntil(INT64_MAX, Wait::ForKey);
}

void WindowMachine::PollInput() {
    PumpInput();
}

void WindowMachine::ConsoleWritten(std::string_view text) {
    if (window_)
        deferred_ += text;
    else
        Echo(text);
    NoteConsoleShown();
}

void WindowMachine::ConsoleCleared() {
    screenOwned_ = true;
    if (window_) {
        deferred_.clear();
        deferredClear_ = true;
    } else {
        ClearTerminalScreen();
    }
    NoteConsoleShown();
}

void WindowMachine::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    CloseWindow();
    // Whatever SDL still holds (the audio device among it) is let go here.
    SDL_Quit();
    FlushDeferredConsole();
    if (escapes_) {
        if (screenOwned_)
            terminal_.Write(RenderTextScreen(TextScreen, colours_, terminal_.Columns()));
    } else if (screenOwned_ && std::memcmp(TextScreen, echoedScreen_, TextScreenBytes) != 0) {
        terminal_.Write(RenderTextScreen(TextScreen, TextColours::Plain, TextColumns));
    }
    terminal_.Restore();
}

// ---- Input ---------------------------------------------------------------------

void WindowMachine::PumpInput() {
    CheckSignals();
    if (window_) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) HandleEvent(event);
        FlushAltLetter();
        if (redrawNeeded_) {
            redrawNeeded_ = false;
            ShowFrame(true);
        }
    }
    ReadTerminal();
    if (closeRequested_) {
        closeRequested_ = false;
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
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        HandleKeyDown(event.key);
        break;
    case SDL_TEXTINPUT:
        HandleText(event.text.text);
        break;
    default:
        break;
    }
}

void WindowMachine::HandleKeyDown(const SDL_KeyboardEvent& key) {
    // A new press: an Alt+letter before it got no text of its own.
    FlushAltLetter();
    const KeyDownAction action = TranslateKeyDown(key.keysym.sym, key.keysym.mod);
    if (action.command != WindowCommand::None) {
        if (key.repeat) return;
        if (action.command == WindowCommand::ToggleFullscreen) ToggleFullscreen();
        if (action.command == WindowCommand::Screenshot) SaveScreenshot();
        return;
    }
    if (!action.stroke) return;
    if (action.altLetter) {
        altLetter_ = action.stroke;
        altLetterChar_ = static_cast<uint8_t>(key.keysym.sym);
        return;
    }
    Queue(*action.stroke);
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
    if (!terminal_.HasInput()) return;
    std::vector<KeyStroke> keys;
    unsigned char buffer[256];
    for (;;) {
        const std::size_t n = terminal_.Read(buffer, sizeof buffer);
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
        StopThisProcess(); // returns when continued
    }
    if (TakeContinue()) Continued();
    if (const int sig = PendingEndSignal()) ExitProgram(128 + sig);
    if (TakeInterrupt()) Queue(KeyStroke::BreakKey());
}

void WindowMachine::Queue(KeyStroke key) {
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
        // A wait shows the frame, and what changes while it lasts, once a
        // retrace; a frame in a loop waits for its tick before it is shown.
        if (wait != Wait::ForTick) ShowFrame(false);
        if (wait == Wait::ForKey && keysQueued_ != keysBefore) return;
        const int64_t now = Now();
        if (now >= deadline) return;
        // With the window open, the terminal and the signals are looked at
        // once a retrace; in text mode the wait wakes on them by itself.
        int64_t until = window_ ? std::min(deadline, now + RetracePacer::PeriodNs) : deadline;
        if (decoder_.Pending()) until = std::min(until, lastTerminalByte_ + EscapeWaitNs);
        // A frame loop's wait for its tick is shorter than a retrace: a
        // plain sleep, the events taken in right after it, costs far less
        // than waiting on the display connection.
        if (window_ && wait == Wait::ForTick)
            SleepUntilNs(until);
        else
            WaitSlice(until);
    }
}

void WindowMachine::WaitSlice(int64_t until) {
    const int64_t now = Now();
    if (until <= now) return;
    if (window_) {
        const uint32_t flags = SDL_GetWindowFlags(window_);
        const int64_t ms = (until - now) / 1'000'000;
        // SDL sleeps on the display connection only for a visible window.
        if (ms >= 1 && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)))
                HandleEvent(event);
            else
                SleepUntilNs(until); // the part of a millisecond left: no second round of polling
        } else {
            SleepUntilNs(until);
        }
        return;
    }
    WaitForTerminalOrSignal(terminal_, options_.catchSignals, now, until);
}

// ---- The window ----------------------------------------------------------------

void WindowMachine::OpenWindow() {
    if (window_) return;
    // The window surface, not a texture: without a GPU the renderers cost
    // far more for the same picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        ExitProgram(1, std::string("tarnwick: cannot open the graphics window: ") + SDL_GetError() +
                           "\n");
    // Without a display SDL falls back to drivers that show nothing; the
    // demo would go on unseen. Only when asked for by name do they count.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!SDL_GetHint(SDL_HINT_VIDEODRIVER) && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ExitProgram(1, "tarnwick: cannot open the graphics window: no display\n");
    }
    SDL_Rect usable{0, 0, 640, 480};
    SDL_GetDisplayUsableBounds(0, &usable);
    const WindowSize size =
        options_.windowScale > 0
            ? WindowSize{options_.windowScale * AspectWidth, options_.windowScale * AspectHeight}
            : FirstWindowSize(usable.w, usable.h);
    const uint32_t flags =
        SDL_WINDOW_RESIZABLE | (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("Tarnwick!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               size.width, size.height, flags);
    if (!window_) {
        const std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ExitProgram(1, "tarnwick: cannot open the graphics window: " + error + "\n");
    }
    SDL_SetWindowMinimumSize(window_, AspectWidth, AspectHeight);
    SDL_StartTextInput();
    SDL_RaiseWindow(window_);
    fullscreen_ = options_.fullscreen;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    shownValid_ = false;
    pacer_.Reset();
    ShowFrame(true);
}

void WindowMachine::CloseWindow() {
    if (!window_) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    surface_ = nullptr;
    surfaceWidth_ = surfaceHeight_ = 0;
    altLetter_.reset();
    redrawNeeded_ = false;
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowMachine::ShowFrame(bool force) {
    if (!window_) return;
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

namespace {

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
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    // A new surface (the window was resized) holds nothing yet.
    if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
        scaler_.Configure(surface->w, surface->h, options_.scaling, options_.scanlines);
        surface_ = surface;
        surfaceWidth_ = surface->w;
        surfaceHeight_ = surface->h;
        whole = true;
    }
    uint8_t rgb[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) rgb[i][c] = DacTo8Bit(shownDac_[i][c]);
    const std::optional<PixelFormat> direct = DirectFormat(surface->format);
    // Otherwise the frame is drawn as ARGB and converted.
    scaler_.SetPalette(rgb, direct.value_or(PixelFormat{}));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    updates_.clear();
    if (direct) {
        auto* pixels = static_cast<uint32_t*>(surface->pixels);
        if (whole) {
            scaler_.DrawFrame(shownScreen_, pixels, surface->pitch / 4);
        } else {
            for (const SourceRect& c : changed_) {
                const TargetRect t = scaler_.DrawRegion(shownScreen_, pixels, surface->pitch / 4,
                                                        c.y, c.y + c.h, c.x, c.x + c.w);
                if (t.w > 0 && t.h > 0) updates_.push_back({t.x, t.y, t.w, t.h});
            }
        }
    } else {
        whole = true;
        staging_.resize(static_cast<std::size_t>(surface->w) * surface->h);
        scaler_.DrawFrame(shownScreen_, staging_.data(), surface->w);
        SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, staging_.data(),
                          surface->w * 4, surface->format->format, surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (!updates_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, updates_.data(), static_cast<int>(updates_.size()));
    }
    ++framesDrawn_;
}

void WindowMachine::ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redrawNeeded_ = true;
}

void WindowMachine::SaveScreenshot() {
    if (!shownValid_) return;
    const std::filesystem::path folder = ChooseScreenshotFolder(
        ScreenshotPlacesFromEnvironment(options_.startFolder, options_.dataFolder));
    uint8_t palette[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = DacTo8Bit(shownDac_[i][c]);
    std::string error = "no folder can be written";
    const std::string name =
        folder.empty() ? std::string{}
                       : SaveScreenshotFile(folder.string(), shownScreen_, palette, error);
    // Said on stderr: the terminal's own output is the demo's console.
    if (!name.empty())
        std::fprintf(stderr, "tarnwick: screenshot saved as %s\n",
                     (folder / name).string().c_str());
    else
        std::fprintf(stderr, "tarnwick: the screenshot could not be saved: %s\n", error.c_str());
}

// ---- The console on the terminal ---------------------------------------------------

void WindowMachine::Echo(std::string_view text) {
    terminal_.Write(echo_.Format(text, ConsoleAttribute));
    NoteTerminalShows();
}

void WindowMachine::ClearTerminalScreen() {
    if (escapes_) terminal_.Write(ClearTerminal);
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
    std::string out = RenderTextScreen(terminalScreen_, colours_, terminal_.Columns());
    out += "\x1b[" + std::to_string(terminalCursor_.row + 1) + ';' +
           std::to_string(terminalCursor_.column + 1) + 'H';
    terminal_.Write(out);
}

void WindowMachine::Stopping() {
    // The shell gets its terminal back as it gave it; the window stays as it is.
    terminal_.Suspend();
    if (escapes_) terminal_.Write("\x1b[0m");
}

void WindowMachine::Continued() {
    if (terminal_.Resume()) {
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

int RunWindowMachine(void (*program)(), const WindowMachineOptions& options) {
    std::string message;
    int code = 0, endedBy = 0;
    {
        WindowMachine machine(options);
        code = RunOnMachine(machine, program, message);
        if (const int sig = PendingEndSignal(); sig && code == 128 + sig) endedBy = sig;
    } // the terminal and the signal handlers given back
    // The memory and files the program still holds go back before the exit.
    ResetMachineState();
    // A music file the driver would not play: the demo ran silent, and the
    // user learns why once the terminal is given back.
    if (const std::string notice = TakeSoundDriverNotice(); !notice.empty())
        std::fprintf(stderr, "tarnwick: %s\n", notice.c_str());
    if (!message.empty()) std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    // Ended by SIGTERM or SIGHUP: everything is given back; now the process
    // ends by that signal, so that whoever started it can tell.
    if (endedBy) DieBySignal(endedBy);
    return code;
}
