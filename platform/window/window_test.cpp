// The window machine's parts that need no window: frame scaling, pacing,
// text rendering for the terminal, and key translation.

#include <gtest/gtest.h>

#include <SDL.h>
#include <cmath>
#include <string>
#include <vector>

#include "frame_scaler.h"
#include "keys.h"
#include "retrace_pacer.h"
#include "text_render.h"

void PrintTo(const KeyStroke& k, std::ostream* os) {
    *os << (k.kind == KeyStroke::Kind::Break      ? "break"
            : k.kind == KeyStroke::Kind::Extended ? "0+"
                                                  : "")
        << int{k.code};
}

namespace {

// ---- Frame layout (the scaler itself: frame_scaler_test) ----------------------------

struct LayoutCase {
    int targetW, targetH, x, y, w, h;
};

TEST(FrameLayout, FitsTheLargestCentredFourByThreeRectangle) {
    const LayoutCase cases[] = {
        {1280, 960, 0, 0, 1280, 960},     // the first window on a 1920x1080 desktop
        {1920, 1080, 240, 0, 1440, 1080}, // desktop fullscreen: bars left and right
        {1000, 600, 100, 0, 800, 600},    {640, 800, 0, 160, 640, 480}, {320, 240, 0, 0, 320, 240},
        {1001, 750, 0, 0, 1000, 750},     {150, 100, 8, 0, 133, 100}, // smaller than the frame
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetW) + "x" + std::to_string(c.targetH));
        const FrameLayout l = ComputeFrameLayout(c.targetW, c.targetH);
        EXPECT_EQ(l.x, c.x);
        EXPECT_EQ(l.y, c.y);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
    }
}

TEST(FrameLayout, FirstWindowIsTheLargestMultipleOf320x240ThatFits) {
    const struct {
        int usableW, usableH, w, h;
    } cases[] = {{1920, 1080, 1280, 960},  {1920, 1050, 1280, 960}, {1366, 728, 960, 720},
                 {3840, 2160, 2880, 2160}, {1024, 768, 960, 720},   {300, 200, 320, 240}};
    for (const auto& c : cases) {
        const WindowSize s = FirstWindowSize(c.usableW, c.usableH);
        EXPECT_EQ(s.width, c.w) << c.usableW << "x" << c.usableH;
        EXPECT_EQ(s.height, c.h) << c.usableW << "x" << c.usableH;
    }
}

// The first window with the window manager's frame around it: the largest
// multiple of 320x240 whose frame fits in the usable area, the frame centred
// there (x, y: the inside's corner).
TEST(FrameLayout, FirstWindowAndItsFrameFitTheUsableArea) {
    const WindowFrame none{}, openbox{24, 2, 6, 2};
    const struct {
        const char* what;
        DesktopRect usable;
        WindowFrame frame;
        int scale;
        DesktopRect window;
    } cases[] = {
        {"1600x1200 without a frame", {0, 0, 1600, 1200}, none, 0, {0, 0, 1600, 1200}},
        {"1600x1200: the title bar costs a size",
         {0, 0, 1600, 1200},
         openbox,
         0,
         {160, 129, 1280, 960}},
        {"1366x768, a 40-line panel below", {0, 0, 1366, 728}, openbox, 0, {363, 133, 640, 480}},
        {"1366x768, a 40-line panel above", {0, 40, 1366, 728}, openbox, 0, {363, 173, 640, 480}},
        {"1366x768 without a panel", {0, 0, 1366, 768}, openbox, 0, {203, 33, 960, 720}},
        {"the allowance before the frame is known",
         {0, 0, 1366, 768},
         FrameAllowance,
         0,
         {363, 168, 640, 480}},
        {"a second monitor's area", {1920, 0, 1280, 1024}, openbox, 0, {2080, 161, 960, 720}},
        {"smaller than the smallest window", {0, 0, 300, 200}, openbox, 0, {2, 24, 320, 240}},
        {"a scale given", {0, 0, 1920, 1080}, openbox, 2, {640, 309, 640, 480}},
        {"a scale larger than the area", {0, 0, 1366, 728}, openbox, 4, {43, 24, 1280, 960}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DesktopRect w = PlaceFirstWindow(c.usable, c.frame, c.scale);
        EXPECT_EQ(w.x, c.window.x);
        EXPECT_EQ(w.y, c.window.y);
        EXPECT_EQ(w.width, c.window.width);
        EXPECT_EQ(w.height, c.window.height);
        if (c.scale == 0 && c.usable.width >= 320 + 4) {
            // The frame inside the usable area.
            EXPECT_GE(w.x - c.frame.left, c.usable.x);
            EXPECT_GE(w.y - c.frame.top, c.usable.y);
            EXPECT_LE(w.x + w.width + c.frame.right, c.usable.x + c.usable.width);
            EXPECT_LE(w.y + w.height + c.frame.bottom, c.usable.y + c.usable.height);
        }
    }
}

// ---- Retrace pacing ----------------------------------------------------------------

TEST(RetracePacer, DeadlinesFollowTheRetraceClockWithoutDrift) {
    RetracePacer pacer;
    const int64_t start = 5'000'000'000;
    EXPECT_EQ(pacer.NextDeadline(start), start); // the first frame is shown at once
    int64_t deadline = start;
    // A frame loop that always comes back a little before the next tick.
    for (int k = 1; k <= 70086; ++k) deadline = pacer.NextDeadline(deadline + 3'000'000);
    // 70086 ticks are exactly 1000 s: rounding never accumulates.
    EXPECT_EQ(deadline, start + 1'000'000'000'000);
}

TEST(RetracePacer, LateFramesKeepTheClockAndAStallReAnchorsIt) {
    RetracePacer pacer;
    const int64_t p = RetracePacer::TickNs(1);
    pacer.NextDeadline(0);
    // Half a tick late: the next deadline stays on the clock (no waiting is
    // added, none is skipped).
    EXPECT_EQ(pacer.NextDeadline(p + p / 2), p);
    EXPECT_EQ(pacer.NextDeadline(p + p / 2 + 1000), RetracePacer::TickNs(2));
    // A stall of three ticks: shown at once, then one tick at a time from
    // there, not three frames in a burst.
    const int64_t late = RetracePacer::TickNs(6);
    EXPECT_EQ(pacer.NextDeadline(late), late);
    EXPECT_EQ(pacer.NextDeadline(late + 1000), late + p);
    EXPECT_EQ(pacer.NextDeadline(late + p + 1000), late + RetracePacer::TickNs(2));
    // After a reset (a new window) the next frame starts the clock again.
    pacer.Reset();
    EXPECT_EQ(pacer.NextDeadline(late + 3 * p + 17), late + 3 * p + 17);
}

// ---- Text mode on the terminal -----------------------------------------------------

std::string Utf8(char32_t c) {
    std::string s;
    AppendUtf8(s, c);
    return s;
}

std::vector<uint8_t> BlankCells(uint8_t attribute = 0x07) {
    std::vector<uint8_t> cells(TextScreenBytes);
    for (int i = 0; i < TextScreenBytes; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = attribute;
    }
    return cells;
}

void Put(std::vector<uint8_t>& cells, int row, int column, std::string_view text,
         uint8_t attribute) {
    for (char c : text) {
        cells[(row * TextColumns + column) * 2] = static_cast<uint8_t>(c);
        cells[(row * TextColumns + column) * 2 + 1] = attribute;
        ++column;
    }
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t at = 0, next;
    while ((next = text.find(end, at)) != std::string::npos) {
        lines.push_back(text.substr(at, next - at));
        at = next + end.size();
    }
    lines.push_back(text.substr(at));
    return lines;
}

TEST(TextScreen, CodePage437CellsBecomeTheirUnicodeCharacters) {
    // Frame corners and edges, half blocks, a control-code symbol, the house
    // at 127, shades, an accented letter and the last code.
    const struct {
        uint8_t code;
        char32_t unicode;
    } glyphs[] = {{201, U'╔'}, {187, U'╗'}, {200, U'╚'}, {188, U'╝'}, {205, U'═'}, {186, U'║'},
                  {220, U'▄'}, {223, U'▀'}, {219, U'█'}, {1, U'☺'},   {3, U'♥'},   {16, U'►'},
                  {127, U'⌂'}, {176, U'░'}, {130, U'é'}, {225, U'ß'}, {254, U'■'}, {65, U'A'}};
    std::vector<uint8_t> cells = BlankCells();
    for (std::size_t i = 0; i < std::size(glyphs); ++i) cells[i * 2] = glyphs[i].code;
    const std::vector<std::string> lines =
        Lines(RenderTextScreen(cells.data(), TextColours::Plain, 80), "\n");
    std::string expected;
    for (const auto& g : glyphs) expected += Utf8(g.unicode);
    EXPECT_EQ(lines[0], expected);
}

TEST(TextScreen, EveryCodeMapsToItsOwnCharacterAndTypingItGivesTheCodeBack) {
    for (int code = 1; code < 256; ++code) {
        if (code == 255) continue; // no-break space: shown as a blank, typed as nothing special
        std::vector<uint8_t> cells = BlankCells();
        cells[0] = static_cast<uint8_t>(code);
        cells[2] = 'x'; // the next cell: keeps the row from being trimmed
        const std::string row =
            Lines(RenderTextScreen(cells.data(), TextColours::Plain, 80), "\n")[0];
        const std::vector<char32_t> decoded = DecodeUtf8(row);
        ASSERT_EQ(decoded.size(), 2u) << "code " << code;
        EXPECT_EQ(UnicodeToCp437(decoded[0]), code);
    }
    EXPECT_EQ(UnicodeToCp437(U'€'), -1);
}

TEST(TextScreen, PlainOutputIs25LinesWithoutEscapesOrTrailingBlanks) {
    std::vector<uint8_t> cells = BlankCells(0x0F);
    Put(cells, 0, 3, "top", 0x0B);
    Put(cells, 24, 77, "\xbc", 0x0F);
    const std::string out = RenderTextScreen(cells.data(), TextColours::Plain, 80);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    const std::vector<std::string> lines = Lines(out, "\n");
    ASSERT_EQ(lines.size(), 26u); // 25 lines and nothing after the last line feed
    EXPECT_EQ(lines[0], "   top");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[24], std::string(77, ' ') + "╝");
    EXPECT_EQ(lines[25], "");
}

TEST(TextScreen, ColoursAreTheVgaTextColoursOrTheirAnsiNumbers) {
    // Yellow on blue, light grey on black, white on brown.
    EXPECT_EQ(AttributeSgr(0x1E, TextColours::TrueColour), "\x1b[38;2;255;255;85;48;2;0;0;170m");
    EXPECT_EQ(AttributeSgr(0x07, TextColours::TrueColour), "\x1b[38;2;170;170;170;48;2;0;0;0m");
    EXPECT_EQ(AttributeSgr(0x6F, TextColours::TrueColour), "\x1b[38;2;255;255;255;48;2;170;85;0m");
    EXPECT_EQ(AttributeSgr(0x1E, TextColours::Ansi16), "\x1b[93;44m");
    EXPECT_EQ(AttributeSgr(0x07, TextColours::Ansi16), "\x1b[37;40m");
    EXPECT_EQ(AttributeSgr(0x64, TextColours::Ansi16), "\x1b[31;43m");
    EXPECT_EQ(AttributeSgr(0x03, TextColours::Ansi16), "\x1b[36;40m");
    // The blink bit shows as nothing; the background keeps bits 4 to 6.
    EXPECT_EQ(AttributeSgr(0x9C, TextColours::Ansi16), "\x1b[91;44m");
    EXPECT_EQ(AttributeSgr(0x1E, TextColours::Plain), "");
    EXPECT_EQ(TerminalColours("truecolor"), TextColours::TrueColour);
    EXPECT_EQ(TerminalColours("24bit"), TextColours::TrueColour);
    EXPECT_EQ(TerminalColours(nullptr), TextColours::Ansi16);
    EXPECT_EQ(TerminalColours("yes"), TextColours::Ansi16);
    // A dumb terminal, or NO_COLOR set to anything: plain text only.
    EXPECT_EQ(TerminalColours("truecolor", "dumb", nullptr), TextColours::Plain);
    EXPECT_EQ(TerminalColours(nullptr, "xterm", "1"), TextColours::Plain);
    EXPECT_EQ(TerminalColours("truecolor", "xterm", ""), TextColours::TrueColour);
}

TEST(TextScreen, OnATerminalTheScreenIsDrawnFromTheTopAndTheCursorLeftBelowIt) {
    std::vector<uint8_t> cells = BlankCells(0x0F);
    Put(cells, 1, 0, "AB", 0x0B);
    const std::string out = RenderTextScreen(cells.data(), TextColours::Ansi16, 100);
    ASSERT_EQ(out.rfind("\x1b[H", 0), 0u);
    // 25 rows each ended by a line feed: the cursor stands on the 26th row,
    // and whatever was below on the terminal is cleared.
    const std::vector<std::string> rows = Lines(out.substr(3), "\r\n");
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[25], "\x1b[J");
    // Each attribute change selects its colours; each row ends in the
    // terminal's own colours, cleared to the right.
    EXPECT_EQ(rows[1], "\x1b[96;40mAB\x1b[97;40m" + std::string(78, ' ') + "\x1b[0m\x1b[K");
    // A terminal narrower than 80 columns gets each row cut, not wrapped.
    const std::vector<std::string> narrow =
        Lines(RenderTextScreen(cells.data(), TextColours::Ansi16, 40).substr(3), "\r\n");
    EXPECT_EQ(narrow[1], "\x1b[96;40mAB\x1b[97;40m" + std::string(38, ' ') + "\x1b[0m\x1b[K");
}

// Console output is drawn again in the terminal's own colours: cells of the
// console's attribute get no colours of their own.
TEST(TextScreen, TheConsolesCellsTakeTheTerminalsOwnColours) {
    std::vector<uint8_t> cells = BlankCells(ConsoleAttribute);
    Put(cells, 0, 0, "hi", ConsoleAttribute);
    Put(cells, 0, 2, "!", 0x0E);
    const std::vector<std::string> rows =
        Lines(RenderTextScreen(cells.data(), TextColours::Ansi16, 80, ConsoleAttribute).substr(3),
              "\r\n");
    EXPECT_EQ(rows[0], "\x1b[0mhi\x1b[93;40m!\x1b[0m" + std::string(77, ' ') + "\x1b[0m\x1b[K");
}

TEST(ConsoleEcho, LinesAppearAsWrittenAndWrapAfter80Characters) {
    ConsoleEcho plain(TextColours::Plain);
    EXPECT_EQ(plain.Format("Welcome \x81\n"), "Welcome ü\n");
    // An 80-character line wraps on the text screen, and its line end then
    // leaves an empty line, as there.
    EXPECT_EQ(plain.Format(std::string(80, 'x') + "\n"), std::string(80, 'x') + "\n\n");
    // The column carries over between writes.
    EXPECT_EQ(plain.Format(std::string(50, 'a')), std::string(50, 'a'));
    EXPECT_EQ(plain.Format(std::string(40, 'b') + "\n"),
              std::string(30, 'b') + "\n" + std::string(10, 'b') + "\n");

    ConsoleEcho terminal(TextColours::Ansi16);
    EXPECT_EQ(terminal.Format("^C\n"), "^C\r\n"); // no colours: the terminal's own
    EXPECT_EQ(terminal.Format("\n"), "\r\n");
}

// ---- Keys ----------------------------------------------------------------------------

using K = KeyStroke;

std::vector<KeyStroke> Decode(const std::string& bytes, bool flush = true) {
    TerminalKeyDecoder d;
    std::vector<KeyStroke> out;
    for (char c : bytes) d.Feed(static_cast<uint8_t>(c), out);
    if (flush) d.Flush(out);
    return out;
}

TEST(TerminalKeys, BytesAndSequencesGiveTheBiosKeyValues) {
    const struct {
        std::string bytes;
        std::vector<KeyStroke> keys;
    } cases[] = {
        {"a+-", {K::Char('a'), K::Char('+'), K::Char('-')}},
        {"\r\t\x7f\x08", {K::Char(13), K::Char(9), K::Char(8), K::Char(8)}},
        {"\x03", {K::BreakKey()}},
        {"\x1b[A\x1b[B\x1b[D\x1b[C",
         {K::Scan(ScanCode::Up), K::Scan(ScanCode::Down), K::Scan(ScanCode::Left),
          K::Scan(ScanCode::Right)}},
        {"\x1bOA\x1bOH\x1bOF", {K::Scan(72), K::Scan(71), K::Scan(79)}},
        {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[H\x1b[F",
         {K::Scan(71), K::Scan(82), K::Scan(83), K::Scan(79), K::Scan(73), K::Scan(81), K::Scan(71),
          K::Scan(79)}},
        {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~",
         {K::Scan(59), K::Scan(62), K::Scan(63), K::Scan(64), K::Scan(68)}},
        {"\x1b[[A\x1b[[E", {K::Scan(59), K::Scan(63)}},     // Linux console F1, F5
        {"\x1b[1;5A\x1b[3;2~", {K::Scan(72), K::Scan(83)}}, // modifiers do not matter
        {"\x1bOk\x1bOm\x1bOM\x1bOq", {K::Char('+'), K::Char('-'), K::Char(13), K::Char('1')}},
        {"\x1bx\x1bQ", {K::Scan(45), K::Scan(16)}},             // Esc+letter: Alt+letter
        {"\x1b[23~\x1b[24~\x1b[200~x", {K::Char('x')}},         // F11, F12, paste marks: nothing
        {"\xc3\xa9\xe2\x96\x88", {K::Char(130), K::Char(219)}}, // é and █ in code page 437
        {"\xe2\x82\xac!", {K::Char('!')}},                      // € has no code: dropped
        {"\xc3(", {K::Char('(')}},                              // a broken character is dropped
        {"\x1b", {K::Char(27)}},                                // Esc alone, once nothing follows
        {"\x1b\x1b", {K::Char(27), K::Char(27)}},
        {"\x1b[", {K::Char(27), K::Char('[')}},
        {"\x1b"
         "1",
         {K::Char(27), K::Char('1')}},
        {"\x1b[1\x03", {K::BreakKey()}}, // Ctrl+C cuts a sequence short and counts
    };
    for (const auto& c : cases) {
        std::string shown;
        for (unsigned char b : c.bytes) shown += std::to_string(b) + " ";
        EXPECT_EQ(Decode(c.bytes), c.keys) << "bytes " << shown;
    }
}

TEST(TerminalKeys, AnEscapeSequenceSplitAcrossReadsIsOneKey) {
    TerminalKeyDecoder d;
    std::vector<KeyStroke> out;
    d.Feed(0x1b, out);
    EXPECT_TRUE(d.Pending());
    d.Feed('[', out);
    d.Feed('5', out);
    EXPECT_TRUE(out.empty());
    d.Feed('~', out);
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(out, std::vector<KeyStroke>{K::Scan(ScanCode::PageUp)});
}

TEST(WindowKeys, KeyPressesWithoutACharacterGiveScanCodes) {
    const struct {
        SDL_Keycode key;
        uint16_t mod;
        std::optional<KeyStroke> stroke;
        WindowCommand command;
    } cases[] = {
        {SDLK_RETURN, 0, K::Char(13), WindowCommand::None},
        {SDLK_KP_ENTER, KMOD_NUM, K::Char(13), WindowCommand::None},
        {SDLK_ESCAPE, 0, K::Char(27), WindowCommand::None},
        {SDLK_BACKSPACE, 0, K::Char(8), WindowCommand::None},
        {SDLK_TAB, 0, K::Char(9), WindowCommand::None},
        {SDLK_TAB, KMOD_LSHIFT, K::Scan(15), WindowCommand::None},
        {SDLK_UP, 0, K::Scan(72), WindowCommand::None},
        {SDLK_DOWN, 0, K::Scan(80), WindowCommand::None},
        {SDLK_LEFT, 0, K::Scan(75), WindowCommand::None},
        {SDLK_RIGHT, 0, K::Scan(77), WindowCommand::None},
        {SDLK_HOME, 0, K::Scan(71), WindowCommand::None},
        {SDLK_END, 0, K::Scan(79), WindowCommand::None},
        {SDLK_PAGEUP, 0, K::Scan(73), WindowCommand::None},
        {SDLK_PAGEDOWN, 0, K::Scan(81), WindowCommand::None},
        {SDLK_INSERT, 0, K::Scan(82), WindowCommand::None},
        {SDLK_DELETE, 0, K::Scan(83), WindowCommand::None},
        {SDLK_F1, 0, K::Scan(59), WindowCommand::None},
        {SDLK_F10, 0, K::Scan(68), WindowCommand::None},
        {SDLK_KP_8, 0, K::Scan(72), WindowCommand::None},         // Num Lock off: the cursor block
        {SDLK_KP_8, KMOD_NUM, std::nullopt, WindowCommand::None}, // on: "8" by text input
        {SDLK_KP_PLUS, KMOD_NUM, std::nullopt, WindowCommand::None},
        {SDLK_a, 0, std::nullopt, WindowCommand::None}, // characters come as text
        {SDLK_x, KMOD_LALT, K::Scan(45), WindowCommand::None},
        {SDLK_a, KMOD_LCTRL, K::Char(1), WindowCommand::None},
        {SDLK_c, KMOD_LCTRL, K::BreakKey(), WindowCommand::None},
        {SDLK_c, KMOD_RCTRL, K::BreakKey(), WindowCommand::None},
        {SDLK_PAUSE, KMOD_LCTRL, K::BreakKey(), WindowCommand::None},
        {SDLK_PAUSE, 0, std::nullopt, WindowCommand::None},
        {SDLK_RETURN, KMOD_LALT, std::nullopt, WindowCommand::ToggleFullscreen},
        {SDLK_F11, 0, std::nullopt, WindowCommand::ToggleFullscreen},
        {SDLK_F12, 0, std::nullopt, WindowCommand::Screenshot},
        {SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt, WindowCommand::None},
    };
    for (const auto& c : cases) {
        const KeyDownAction a = TranslateKeyDown(c.key, c.mod);
        EXPECT_EQ(a.stroke, c.stroke) << SDL_GetKeyName(c.key) << " mod " << c.mod;
        EXPECT_EQ(a.command, c.command) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    }
    EXPECT_TRUE(TranslateKeyDown(SDLK_x, KMOD_RALT).altLetter);
    EXPECT_FALSE(TranslateKeyDown(SDLK_UP, KMOD_LALT).altLetter);
}

// On the held closing screen only keys meant as "go on" end the hold; the
// window's own keys are taken by the window before this is asked.
TEST(WindowKeys, KeysThatEndTheHeldClosingScreen) {
    const struct {
        const char* what;
        SDL_Keycode key;
        uint16_t mod;
        bool ends;
    } cases[] = {
        {"a letter", SDLK_q, 0, true},
        {"a capital", SDLK_q, KMOD_LSHIFT, true},
        {"a digit", SDLK_7, 0, true},
        {"a layout's own letter", 0xE9, 0, true},
        {"Space", SDLK_SPACE, 0, true},
        {"Enter", SDLK_RETURN, 0, true},
        {"the keypad's Enter", SDLK_KP_ENTER, KMOD_NUM, true},
        {"a keypad digit", SDLK_KP_5, 0, true},
        {"Esc", SDLK_ESCAPE, 0, true},
        {"Ctrl+C", SDLK_c, KMOD_LCTRL, true},
        {"Ctrl+Break", SDLK_PAUSE, KMOD_RCTRL, true},
        {"AltGr+q (a character)", SDLK_q, KMOD_RALT, true},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, false},
        {"Ctrl alone", SDLK_RCTRL, KMOD_RCTRL, false},
        {"Alt alone", SDLK_LALT, KMOD_LALT, false},
        {"the logo key alone", SDLK_LGUI, KMOD_LGUI, false},
        {"Caps Lock", SDLK_CAPSLOCK, 0, false},
        {"Alt+Tab", SDLK_TAB, KMOD_LALT, false},
        {"Alt+F4", SDLK_F4, KMOD_LALT, false},
        {"Alt+a letter", SDLK_x, KMOD_LALT, false},
        {"logo+a letter", SDLK_d, KMOD_LGUI, false},
        {"Tab", SDLK_TAB, 0, false},
        {"Backspace", SDLK_BACKSPACE, 0, false},
        {"Delete", SDLK_DELETE, 0, false},
        {"an arrow", SDLK_UP, 0, false},
        {"a function key", SDLK_F1, 0, false},
        {"Pause without Ctrl", SDLK_PAUSE, 0, false},
        {"a media key", SDLK_AUDIOPLAY, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyEndsHold(c.key, c.mod), c.ends) << c.what;
}

TEST(WindowKeys, TheClickThatBringsTheWindowToTheFrontLeavesTheHold) {
    const struct {
        const char* what;
        bool focused;
        uint32_t focusGained, click;
        bool ends;
    } cases[] = {
        {"a click in a window that has the keyboard", true, 1000, 5000, true},
        {"a click in a window without the keyboard", false, 1000, 5000, false},
        {"the focus that click brought comes first", true, 1000, 1000 + FocusClickMs - 1, false},
        {"a click just after that", true, 1000, 1000 + FocusClickMs, true},
        {"across the clock's wrap", true, 0xFFFFFF00u, 0xFFFFFF00u + FocusClickMs, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClickEndsHold(c.focused, c.focusGained, c.click), c.ends) << c.what;
}

TEST(WindowKeys, Utf8TextDecodesAndSkipsMalformedBytes) {
    EXPECT_EQ(DecodeUtf8("a\xc3\xa9\xe2\x95\x94"), (std::vector<char32_t>{U'a', U'é', U'╔'}));
    EXPECT_EQ(DecodeUtf8("\xff"
                         "b\xc3"),
              (std::vector<char32_t>{U'b'}));
    EXPECT_EQ(DecodeUtf8("\xe2\x28\xa1z"), (std::vector<char32_t>{U'(', U'z'}));
}

// The key names a schedule uses give what the window gives for that key, so
// a headless walk presses the same keys a person at the window would.
TEST(WindowKeys, NamedKeysOfSchedulesMatchTheWindowsKeys) {
    const struct {
        const char* name;
        SDL_Keycode key;
    } cases[] = {
        {"enter", SDLK_RETURN}, {"esc", SDLK_ESCAPE},
        {"tab", SDLK_TAB},      {"backspace", SDLK_BACKSPACE},
        {"up", SDLK_UP},        {"down", SDLK_DOWN},
        {"left", SDLK_LEFT},    {"right", SDLK_RIGHT},
        {"home", SDLK_HOME},    {"end", SDLK_END},
        {"pgup", SDLK_PAGEUP},  {"pgdn", SDLK_PAGEDOWN},
        {"ins", SDLK_INSERT},   {"del", SDLK_DELETE},
        {"f1", SDLK_F1},        {"f5", SDLK_F5},
        {"f10", SDLK_F10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NamedKey* named = FindNamedKey(c.name);
        ASSERT_NE(named, nullptr);
        const KeyStroke expected =
            named->scan ? KeyStroke::Scan(named->scan) : KeyStroke::Char(named->character);
        EXPECT_EQ(TranslateKeyDown(c.key, 0).stroke, expected);
    }
    EXPECT_EQ(NamedKeys().size(), 25u); // space and f2..f9 besides these
    EXPECT_EQ(FindNamedKey("nope"), nullptr);
}

} // namespace
