// The window machine run for real, on SDL's dummy video driver (a window
// surface in memory) and on a pseudo-terminal: window life, keys through the
// event queue and the terminal, screenshots, the ways a run ends, and the
// terminal given back as it was found.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <png.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cp437.h"
#include "png_writer.h"
#include "screenshot_file.h"
#include "test_support.h"
#include "vga_font.h"
#include "window_machine.h"

void PrintTo(const KeyStroke& k, std::ostream* os) {
    *os << (k.kind == KeyStroke::Kind::Break      ? "break"
            : k.kind == KeyStroke::Kind::Extended ? "0+"
                                                  : "")
        << int{k.code};
}

namespace {

const bool dummyVideo = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

// No terminal, no signal handlers: the window alone, gone at the end.
WindowMachineOptions WindowOnly() {
    return {-1, -1, false, false};
}

struct RunResult {
    int code = 0;
    std::string message;
};

RunResult RunOn(WindowMachine& machine, const std::function<void()>& program) {
    RunResult r;
    r.code = RunOnMachine(machine, program, r.message);
    return r;
}

void PushKeyDown(SDL_Keycode key, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void PushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

std::vector<int> TakeKeys(int n) {
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) keys.push_back(GetKey());
    return keys;
}

std::string TextRow(int row) {
    return ::TextRow(TextScreen, row);
}

// The colour the window surface holds at a point, as 8-bit r, g, b.
std::array<uint8_t, 3> SurfaceColour(SDL_Window* window, int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    uint32_t pixel = 0;
    std::memcpy(&pixel, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
    std::array<uint8_t, 3> rgb{};
    SDL_GetRGB(pixel, s->format, &rgb[0], &rgb[1], &rgb[2]);
    return rgb;
}

std::array<uint8_t, 3> DacColour(int index) {
    return {DacTo8Bit(DacRegisters[index][0]), DacTo8Bit(DacRegisters[index][1]),
            DacTo8Bit(DacRegisters[index][2])};
}

// The window is the PC's screen from start to end: it shows text mode
// (the VGA's 720x400 picture of the text screen, cursor and all) and the
// graphics, each mode switch changing the picture in the same window.
TEST(WindowMachine, OneWindowShowsTextModeAndGraphicsFromStartToEnd) {
    WindowMachine machine(WindowOnly());
    SDL_Window* first = machine.Window();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(first), "Tarnwick!");
    int w = 0, h = 0;
    SDL_GetWindowSize(first, &w, &h);
    // The dummy desktop is 1024x768: three times 320x240.
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    const RunResult r = RunOn(machine, [&] {
        EXPECT_TRUE(machine.HasTerminal()) << "the window's keys answer questions";
        ClearConsole();
        WriteConsoleLine("\xDB"); // a full block: the cell all foreground
        DelayMs(1);
        // 720x400 in 960x720: a cell 12 wide and 28.8 high; the block's
        // middle is light grey, the cell beside it black.
        const auto grey = std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA};
        EXPECT_EQ(SurfaceColour(machine.Window(), 6, 14), grey);
        EXPECT_EQ(SurfaceColour(machine.Window(), 18, 14), (std::array<uint8_t, 3>{0, 0, 0}));
        SetVideoMode(VideoMode::Graphics);
        EXPECT_EQ(machine.Window(), first);
        std::memset(Screen, 4, ScreenBytes); // red
        PresentFrame(PresentKind::Copy);
        EXPECT_EQ(SurfaceColour(machine.Window(), 6, 14), DacColour(4));
        SetVideoMode(VideoMode::Text);
        EXPECT_EQ(machine.Window(), first);
        DelayMs(1);
        EXPECT_EQ(SurfaceColour(machine.Window(), 6, 14), (std::array<uint8_t, 3>{0, 0, 0}));
        ExitProgram(0);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(machine.Window(), nullptr) << "gone at the end";
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// The options choose the scaling: in a 960x720 window (3.6 lines a row) a
// white row 100 over grey ends inside line 363. Pixel mode gives that line
// to the nearest row; scanlines make the row's upper lines brighter than
// its lower ones.
TEST(WindowMachine, OptionsChooseTheScaling) {
    struct Case {
        Scaling scaling;
        bool scanlines;
    };
    for (const Case c : {Case{Scaling::Pixel, false}, Case{Scaling::Sharp, true}}) {
        WindowMachineOptions options = WindowOnly();
        options.scaling = c.scaling;
        options.scanlines = c.scanlines;
        WindowMachine machine(options);
        RunOn(machine, [&] {
            SetVideoMode(VideoMode::Graphics);
            DacRegisters[7][0] = DacRegisters[7][1] = DacRegisters[7][2] = 32;
            std::memset(Screen, 7, ScreenBytes);
            std::memset(Screen + 100 * ScreenWidth, 15, ScreenWidth);
            PresentFrame(PresentKind::Copy);
            SDL_Window* window = machine.Window();
            if (c.scaling == Scaling::Pixel) {
                EXPECT_EQ(SurfaceColour(window, 10, 363), DacColour(15));
                EXPECT_EQ(SurfaceColour(window, 10, 364), DacColour(7));
            } else {
                // Grey 32 of 63 is below the bright line's clipping.
                EXPECT_GT(SurfaceColour(window, 10, 18)[0], DacColour(7)[0]); // row 5, upper half
                EXPECT_LT(SurfaceColour(window, 10, 20)[0], DacColour(7)[0]); // lower half
            }
            ExitProgram(0);
        });
    }
}

TEST(WindowMachine, TheCommandLineSetsTheWindowsScaleAndFullscreen) {
    WindowMachineOptions scaled = WindowOnly();
    scaled.windowScale = 2;
    WindowMachine twice(scaled);
    EXPECT_EQ(RunOn(twice,
                    [&] {
                        SetVideoMode(VideoMode::Graphics);
                        int w = 0, h = 0;
                        SDL_GetWindowSize(twice.Window(), &w, &h);
                        EXPECT_EQ(w, 640);
                        EXPECT_EQ(h, 480);
                        ExitProgram(0);
                    })
                  .code,
              0);

    WindowMachineOptions full = WindowOnly();
    full.fullscreen = true;
    WindowMachine machine(full);
    const RunResult r = RunOn(machine, [&] {
        // Fullscreen from the start; F11 still leaves it.
        ASSERT_NE(machine.Window(), nullptr);
        EXPECT_TRUE(SDL_GetWindowFlags(machine.Window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
        PushKeyDown(SDLK_F11);
        KeyWaiting();
        EXPECT_FALSE(SDL_GetWindowFlags(machine.Window()) & SDL_WINDOW_FULLSCREEN);
        ExitProgram(0);
    });
    EXPECT_EQ(r.code, 0);
}

TEST(WindowMachine, PresentShowsScreenThroughTheLivePalette) {
    WindowMachine machine(WindowOnly());
    RunOn(machine, [&] {
        SetVideoMode(VideoMode::Graphics);
        // Left half index 1, right half index 200; a bright row at the bottom.
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                Screen[y * ScreenWidth + x] = y == 199 ? 15 : x < 160 ? 1 : 200;
        DacRegisters[200][0] = 63;
        DacRegisters[200][1] = 32;
        DacRegisters[200][2] = 1;
        PresentFrame(PresentKind::Copy);
        SDL_Window* window = machine.Window();
        EXPECT_EQ(SurfaceColour(window, 10, 10), DacColour(1));
        EXPECT_EQ(SurfaceColour(window, 959, 10), DacColour(200));
        EXPECT_EQ(SurfaceColour(window, 480, 719), DacColour(15));
        EXPECT_EQ(SurfaceColour(window, 480, 714), DacColour(200));
        // A palette change alone recolours what is shown, at the next wait.
        const uint64_t frames = machine.FramesDrawn();
        DacRegisters[1][2] = 0;
        DelayMs(1);
        EXPECT_EQ(SurfaceColour(window, 10, 10), DacColour(1));
        EXPECT_EQ(machine.FramesDrawn(), frames + 1);
        // Nothing changed: nothing is drawn again.
        PresentFrame(PresentKind::Copy);
        DelayMs(1);
        EXPECT_EQ(machine.FramesDrawn(), frames + 1);
        // Two rows change (source rows 100 and 150, 3.6 window lines each:
        // 360..363.6 and 540..543.6): both show, the line each ends inside
        // mixes it with the row below, and the rows between stay as they were.
        std::memset(Screen + 100 * ScreenWidth, 15, ScreenWidth);
        std::memset(Screen + 150 * ScreenWidth + 300, 15, 20);
        PresentFrame(PresentKind::Copy);
        using Rgb = std::array<uint8_t, 3>;
        const auto between = [](Rgb c, Rgb a, Rgb b) {
            for (int k = 0; k < 3; ++k)
                if (c[k] < std::min(a[k], b[k]) || c[k] > std::max(a[k], b[k])) return false;
            return c != a && c != b;
        };
        EXPECT_EQ(SurfaceColour(window, 10, 360), DacColour(15));
        EXPECT_EQ(SurfaceColour(window, 10, 362), DacColour(15));
        EXPECT_TRUE(between(SurfaceColour(window, 10, 363), DacColour(15), DacColour(1)));
        EXPECT_EQ(SurfaceColour(window, 10, 364), DacColour(1));
        EXPECT_EQ(SurfaceColour(window, 10, 450), DacColour(1));
        EXPECT_EQ(SurfaceColour(window, 959, 542), DacColour(15));
        EXPECT_TRUE(between(SurfaceColour(window, 959, 543), DacColour(15), DacColour(200)));
        EXPECT_EQ(SurfaceColour(window, 890, 542), DacColour(200));
        EXPECT_EQ(SurfaceColour(window, 959, 544), DacColour(200));
        ExitProgram(0);
    });
}

TEST(WindowMachine, WindowKeysQueueAsTheBiosGivesThemAndItsOwnKeysDoNot) {
    WindowMachine machine(WindowOnly());
    std::vector<int> keys;
    const RunResult r = RunOn(machine, [&] {
        SetVideoMode(VideoMode::Graphics);
        PushText("a");
        PushKeyDown(SDLK_UP);
        PushText("+");
        PushKeyDown(SDLK_RETURN);
        PushKeyDown(SDLK_F11);          // fullscreen: not a key for the demo
        PushKeyDown(SDLK_x, KMOD_LALT); // Alt+X, whose text event is the letter
        PushText("x");
        PushKeyDown(SDLK_q, KMOD_RALT); // AltGr+Q on a layout where it types "@"
        PushText("@");
        PushKeyDown(SDLK_z, KMOD_LALT);      // Alt+Z without any text event
        PushKeyDown(SDLK_RETURN, KMOD_LALT); // back out of fullscreen
        PushText("\xc3\xa9");                // é
        PushKeyDown(SDLK_F1);
        keys = TakeKeys(13);
        EXPECT_FALSE(KeyWaiting());
        EXPECT_FALSE(SDL_GetWindowFlags(machine.Window()) & SDL_WINDOW_FULLSCREEN);
        PushKeyDown(SDLK_c, KMOD_LCTRL);
        GetKey();
        ADD_FAILURE() << "the break key did not end the program";
    });
    EXPECT_EQ(keys, (std::vector<int>{'a', 0, 72, '+', 13, 0, 45, '@', 0, 44, 130, 0, 59}));
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.message, "");
}

TEST(WindowMachine, ClosingTheWindowEndsTheRunAsTheBreakKeyDoesAtOnce) {
    WindowMachine machine(WindowOnly());
    const RunResult r = RunOn(machine, [&] {
        ClearConsole();
        WriteConsoleLine("first");
        SetVideoMode(VideoMode::Graphics);
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(machine.Window());
        SDL_PushEvent(&e);
        // A frame loop asks only whether a key is waiting: the close still ends it.
        for (int frame = 0; frame < 100; ++frame) {
            PresentFrame(PresentKind::Copy);
            if (KeyWaiting()) break;
        }
        ADD_FAILURE() << "the run went on after the window was closed";
    });
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(TextRow(0), "first");
    EXPECT_EQ(TextRow(1), "^C");
    EXPECT_EQ(machine.Window(), nullptr);
}

// The picture in a PNG file as 8-bit RGB, or empty.
std::vector<uint8_t> ReadPngRgb(const char* path, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return rgb;
}

// Without a terminal, a run that ends normally in text mode leaves its last
// screen in the window until a key or a click; the break key ends at once.
// What the hold took shows in the screenshots: each F12 it saw saved one,
// and the events after the one that ended it were never looked at.
using HeldScreen = InScratchDirectory;

SDL_Event KeyDown(SDL_Keycode key, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event WindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    return e;
}

SDL_Event Click() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    return e;
}

int CountScreenshots() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        n += entry.path().filename().string().starts_with("tarnwick-");
    return n;
}

TEST_F(HeldScreen, GoOnKeysAndClicksEndItTheWindowsOwnKeysDoTheirWork) {
    static std::vector<std::vector<SDL_Event>> batches;
    const SDL_Event f12 = KeyDown(SDLK_F12);
    const struct Case {
        const char* what;
        int code;
        std::vector<std::vector<SDL_Event>> batches; // a pause between two
        int screenshots;
    } cases[] = {
        {"keys and clicks that leave it held, then Space",
         0,
         {{f12, KeyDown(SDLK_LSHIFT, KMOD_LSHIFT), KeyDown(SDLK_LALT, KMOD_LALT),
           KeyDown(SDLK_TAB, KMOD_LALT), // the desktop's Alt+Tab
           KeyDown(SDLK_F11), KeyDown(SDLK_UP),
           KeyDown(SDLK_SPACE, 0, true), // held down from before
           f12, WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
           Click(), // it comes to the front
           WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
           Click(), // the same click, seen after the focus
           f12, KeyDown(SDLK_SPACE), f12}},
         3},
        {"Alt+Enter leaves it held, Esc ends it",
         0,
         {{KeyDown(SDLK_RETURN, KMOD_LALT), f12, KeyDown(SDLK_ESCAPE), f12}},
         1},
        {"a letter ends it", 0, {{KeyDown(SDLK_q), f12}}, 0},
        {"Ctrl+C ends it", 0, {{KeyDown(SDLK_c, KMOD_LCTRL), f12}}, 0},
        {"a click well after the window came to the front ends it",
         0,
         {{WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}, {f12, Click(), f12}},
         1},
        {"the break key ends the run at once", 255, {{f12}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove(entry.path());
        WindowMachineOptions options = WindowOnly();
        options.holdLastScreen = true;
        options.screenshotFolder = std::filesystem::current_path();
        WindowMachine machine(options);
        static int code;
        code = c.code;
        batches = c.batches;
        std::vector<uint8_t> expected(TextPixels);
        const RunResult r = RunOn(machine, [&] {
            ClearConsole();
            WriteConsoleLine("The end.");
            DrawTextScreen(TextScreen, VgaFont, expected.data());
            for (std::size_t i = 0; i < batches.size(); ++i) {
                // SDL stamps each event with the time it is pushed.
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(FocusClickMs + 50));
                for (SDL_Event e : batches[i]) SDL_PushEvent(&e);
            }
            ExitProgram(code);
        });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(CountScreenshots(), c.screenshots);
        if (c.screenshots > 0) {
            // Text mode's picture without the cursor, as tarnwick-capture draws it.
            int w = 0, h = 0;
            const std::vector<uint8_t> rgb = ReadPngRgb("tarnwick-0001.png", w, h);
            ASSERT_EQ(w, TextPixelWidth);
            ASSERT_EQ(h, TextPixelHeight);
            std::size_t wrong = 0;
            for (int i = 0; i < TextPixels; ++i) {
                const uint32_t colour = TextModeRgb[expected[i]];
                wrong += rgb[i * 3] != static_cast<uint8_t>(colour >> 16) ||
                         rgb[i * 3 + 1] != static_cast<uint8_t>(colour >> 8) ||
                         rgb[i * 3 + 2] != static_cast<uint8_t>(colour);
            }
            EXPECT_EQ(wrong, 0u);
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

using Screenshots = InScratchDirectory;

TEST_F(Screenshots, F12SavesTheFrameAsShownUnderTheNextFreeName) {
    WindowMachineOptions options = WindowOnly();
    options.screenshotFolder = std::filesystem::current_path(); // as --screenshots gives it
    WindowMachine machine(options);
    // A file of that name is there already and must stay as it is.
    FILE* existing = std::fopen("tarnwick-0001.png", "w");
    std::fputs("keep", existing);
    std::fclose(existing);
    std::array<uint8_t, 3> shownColour{};
    RunOn(machine, [&] {
        SetVideoMode(VideoMode::Graphics);
        for (int i = 0; i < ScreenBytes; ++i)
            Screen[i] = static_cast<uint8_t>(i % 320 < 100 ? 9 : 0);
        DelayMs(1); // shown
        shownColour = DacColour(9);
        // Changed after it was shown: the screenshot still has the shown frame.
        std::memset(Screen, 4, ScreenBytes);
        PushKeyDown(SDLK_F12);
        PushText("k");
        EXPECT_EQ(GetKey(), 'k'); // F12 itself is no key
        PushKeyDown(SDLK_F12);
        KeyWaiting();
        ExitProgram(0);
    });
    FILE* kept = std::fopen("tarnwick-0001.png", "r");
    char text[8] = {};
    ASSERT_TRUE(std::fgets(text, sizeof text, kept));
    std::fclose(kept);
    EXPECT_STREQ(text, "keep");
    for (const char* name : {"tarnwick-0002.png", "tarnwick-0003.png"}) {
        int w = 0, h = 0;
        const std::vector<uint8_t> rgb = ReadPngRgb(name, w, h);
        ASSERT_FALSE(rgb.empty()) << name;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);
        EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), shownColour);
        const std::size_t right = (10 * 320 + 200) * 3;
        EXPECT_EQ((std::array<uint8_t, 3>{rgb[right], rgb[right + 1], rgb[right + 2]}),
                  (std::array<uint8_t, 3>{0, 0, 0}));
    }
    EXPECT_NE(access("tarnwick-0004.png", F_OK), 0);
}

// Names in the folder, hidden ones too.
std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Screenshots, ALinkAtTheNextNameIsNeitherFollowedNorReplaced) {
    std::FILE* victim = std::fopen("victim", "w");
    std::fputs("keep", victim);
    std::fclose(victim);
    ASSERT_EQ(symlink("victim", "tarnwick-0001.png"), 0);
    ASSERT_EQ(symlink("nowhere", "tarnwick-0002.png"), 0);
    uint8_t pixels[ScreenBytes] = {}, palette[256][3] = {};
    std::string error;
    EXPECT_EQ(SaveScreenshotFile(".", pixels, palette, error), "tarnwick-0003.png") << error;
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"tarnwick-0001.png", "tarnwick-0002.png",
                                                         "tarnwick-0003.png", "victim"}));
    char text[8] = {};
    ASSERT_EQ(readlink("tarnwick-0001.png", text, sizeof text - 1), 6);
    EXPECT_STREQ(text, "victim");
    EXPECT_EQ(std::filesystem::file_size("victim"), 4u);
    int w = 0, h = 0;
    EXPECT_FALSE(ReadPngRgb("tarnwick-0003.png", w, h).empty());
}

// A write that fails part way (the file size limit stands in for a full
// disk): no file under any name is left, the hidden ones included.
TEST_F(Screenshots, AWriteThatFailsLeavesNothing) {
    const auto saveOverTheLimit = [] {
        const rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        static uint8_t pixels[ScreenBytes], palette[256][3];
        for (int i = 0; i < ScreenBytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7919 >> 3);
        for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = i;
        std::string error;
        const std::string name = SaveScreenshotFile(".", pixels, palette, error);
        return name.empty() && !error.empty() && FolderEntries().empty();
    };
    EXPECT_EXIT(std::_Exit(saveOverTheLimit() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// ---- Signals ---------------------------------------------------------------------------

struct SignalCase {
    int signal;
    bool window;
    int code;
};

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheRunFromTheWaitTheyCameIn) {
    const SignalCase c = GetParam();
    WindowMachine machine({-1, -1, true, false});
    std::thread sender;
    const RunResult r = RunOn(machine, [&] {
        ClearConsole();
        if (c.window) SetVideoMode(VideoMode::Graphics);
        // The signal comes while the program waits; without it the wait
        // would last for ever (no terminal, no keys).
        sender = std::thread([&] {
            usleep(30'000);
            kill(getpid(), c.signal);
        });
        const uint8_t key = GetKey();
        ADD_FAILURE() << "got key " << int{key};
    });
    sender.join();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(machine.Window(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(WindowMachine, Signals,
                         ::testing::Values(SignalCase{SIGTERM, false, 143},
                                           SignalCase{SIGHUP, false, 129},
                                           SignalCase{SIGTERM, true, 143},
                                           SignalCase{SIGINT, false, 255}, // the break key
                                           SignalCase{SIGINT, true, 255}));

// SIGTERM while the console output is stuck (a pipe no one reads): the run
// still ends at once, in a child that an alarm ends if it does not.
TEST(SignalsWhileBlocked, EndTheRunEvenFromAStuckWrite) {
    const auto run = [] {
        alarm(10);
        int fds[2];
        if (pipe(fds) != 0) return 1;
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (write(fds[1], block.data(), block.size()) > 0) {}
        fcntl(fds[1], F_SETFL, 0); // full, and writes wait
        WindowMachine machine({-1, fds[1], true, false});
        std::thread sender([] {
            usleep(100'000);
            kill(getpid(), SIGTERM);
        });
        const RunResult r = RunOn(machine, [] {
            ClearConsole();
            WriteConsoleLine("this line waits for room in the pipe");
            GetKey();
        });
        sender.join();
        return r.code;
    };
    EXPECT_EXIT(std::_Exit(run()), testing::ExitedWithCode(128 + SIGTERM), "");
}

// ---- The terminal ----------------------------------------------------------------------

// A pseudo-terminal standing in for the one the program was started from.
class OnTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the program wrote to the terminal.
    std::string Output() {
        std::string out;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
        return out;
    }
    int master_ = -1, slave_ = -1;
    termios before_{};
};

TEST_F(OnTerminal, KeysComeFromTheTerminalInRawModeAndItsModeIsGivenBack) {
    WindowMachine machine({slave_, slave_, false});
    std::vector<int> keys;
    termios during{};
    const RunResult r = RunOn(machine, [&] {
        EXPECT_TRUE(machine.HasTerminal());
        tcgetattr(slave_, &during);
        ClearConsole();
        WriteConsoleLine("Press a key");
        Type("a\x1b[A\x1bOP\r");
        keys = TakeKeys(6);
        Type("\x1b"); // a lone Esc: known only once nothing follows
        keys.push_back(GetKey());
        Type("\x03");
        GetKey();
    });
    EXPECT_EQ(keys, (std::vector<int>{'a', 0, 72, 0, 59, 13, 27}));
    // Raw while running: no echo, no line editing, Ctrl+C a byte; only the
    // suspend key still makes a signal.
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON));
    EXPECT_EQ(during.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VSUSP], before_.c_cc[VSUSP]);
    EXPECT_EQ(r.code, 255);
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
    const std::string out = Output();
    // Cleared and homed, the line as written, then the whole text screen left
    // in place from the top with the cursor below it.
    const std::size_t clear = out.find("\x1b[H\x1b[2J");
    const std::size_t line = out.find("Press a key", clear);
    const std::size_t caret = out.find("^C", line);
    const std::size_t screen = out.rfind("\x1b[H");
    EXPECT_NE(clear, std::string::npos);
    EXPECT_NE(line, std::string::npos);
    EXPECT_NE(caret, std::string::npos);
    ASSERT_NE(screen, std::string::npos);
    EXPECT_GT(screen, caret);
    EXPECT_EQ(out.substr(out.size() - 3), "\x1b[J");
}

TEST_F(OnTerminal, ConsoleOutputFromGraphicsModeWaitsForTextModeToComeBack) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const auto drain = [&] {
        std::string s;
        char buffer[8192];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) s.append(buffer, n);
        return s;
    };
    std::string whileOpen;
    {
        // Output to a pipe: plain text, no escape sequences.
        WindowMachine machine({-1, pipeFds[1], false, false});
        RunOn(machine, [&] {
            ClearConsole();
            WriteConsoleLine("one");
            SetVideoMode(VideoMode::Graphics);
            WriteConsoleLine("two");
            whileOpen = drain();
            SetVideoMode(VideoMode::Text);
            ClearConsole();
            // Cells written straight into text memory, as the closing screen is.
            TextScreen[0] = 0xC9;
            TextScreen[2] = 'A';
            ExitProgram(0);
        });
    }
    close(pipeFds[1]);
    EXPECT_EQ(whileOpen, "one\n");
    EXPECT_EQ(drain(), "two\n\xe2\x95\x94"
                       "A\n" +
                           std::string(24, '\n'));
    close(pipeFds[0]);
}

// TERM=dumb or NO_COLOR: a terminal still, for keys, but what is written to
// it is plain lines, the closing text screen among them.
TEST_F(OnTerminal, DumbOrNoColourTerminalsGetPlainText) {
    for (const auto& [name, value] : {std::pair{"TERM", "dumb"}, std::pair{"NO_COLOR", "1"}}) {
        const char* old = std::getenv(name);
        const std::string kept = old ? old : "";
        setenv(name, value, 1);
        {
            WindowMachine machine({slave_, slave_, false});
            RunOn(machine, [&] {
                EXPECT_TRUE(machine.HasTerminal());
                ClearConsole();
                WriteConsoleLine("one");
                SetVideoMode(VideoMode::Graphics);
                SetVideoMode(VideoMode::Text);
                ClearConsole();
                TextScreen[0] = 0xC9;
                TextScreen[2] = 'A';
                ExitProgram(0);
            });
        }
        if (old)
            setenv(name, kept.c_str(), 1);
        else
            unsetenv(name);
        const std::string out = Output();
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << name << ": " << out;
        EXPECT_NE(out.find("one"), std::string::npos) << name;
        EXPECT_NE(out.find("\xe2\x95\x94"
                           "A"),
                  std::string::npos)
            << name;
    }
}

// Job control: the mode goes back as found while stopped, and raw again on
// continuing; a mode the shell set meanwhile is the one given back at the end.
TEST_F(OnTerminal, SuspendGivesTheModeBackAndResumeTakesItAgain) {
    Terminal terminal(slave_, slave_);
    ASSERT_TRUE(terminal.HasInput());
    termios mode{};
    terminal.Suspend();
    EXPECT_FALSE(terminal.HasInput());
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    EXPECT_EQ(mode.c_lflag, before_.c_lflag);
    EXPECT_EQ(mode.c_iflag, before_.c_iflag);
    // The shell changes the mode while the program is stopped.
    termios changed = mode;
    changed.c_lflag ^= ECHOE;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
    EXPECT_TRUE(terminal.Resume());
    EXPECT_TRUE(terminal.HasInput());
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    EXPECT_FALSE(mode.c_lflag & (ECHO | ICANON));
    terminal.Restore();
    EXPECT_FALSE(terminal.Resume()); // given back for good
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    EXPECT_EQ(mode.c_lflag, changed.c_lflag);
}

} // namespace
