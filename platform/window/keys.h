// Keys as the PC BIOS hands them to a program: a character's code page 437
// code, or 0 and a set-1 scan code for a key without one (bios_keys.h).
// Translated here from window key events and from the byte sequences a
// terminal sends.
#pragma once

#include <SDL_keycode.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bios_keys.h"

struct KeyStroke {
    enum class Kind : uint8_t { Character, Extended, Break };
    Kind kind = Kind::Character;
    uint8_t code = 0; // the character, or the scan code after the 0

    static KeyStroke Char(uint8_t c) { return {Kind::Character, c}; }
    static KeyStroke Scan(uint8_t s) { return {Kind::Extended, s}; }
    static KeyStroke BreakKey() { return {Kind::Break, 0}; }
    bool operator==(const KeyStroke&) const = default;
};

// What the window does with a key itself; such keys never reach the demo.
enum class WindowCommand { None, ToggleFullscreen, Screenshot };

struct KeyDownAction {
    std::optional<KeyStroke> stroke; // nothing: the key gives a character through text input
    WindowCommand command = WindowCommand::None;
    // Alt+letter: the stroke stands unless text input brings another
    // character for the same press (AltGr on many layouts).
    bool altLetter = false;
};

// A key press in the window (mod: SDL_Keymod bits).
KeyDownAction TranslateKeyDown(SDL_Keycode key, uint16_t mod);

// While the window keeps the closing screen after the end: whether a new key
// press means "go on": a character key (Ctrl+letter too), Enter, Space, Esc,
// Ctrl+C, Ctrl+Break. Modifiers alone, the window's own keys, the cursor and
// function keys, and the desktop's shortcuts (anything with the left Alt or
// the logo key held; the right Alt is AltGr, which types characters) leave
// it held.
bool KeyEndsHold(SDL_Keycode key, uint16_t mod);

// A click that only brings the window to the front: it came while the
// window did not have the keyboard, or this soon after it got it.
inline constexpr uint32_t FocusClickMs = 400;
// Whether a click at clickMs ends the hold: the window has the keyboard
// (since focusGainedMs, on the same clock) and the click is not the one
// that brought it to the front.
bool ClickEndsHold(bool focused, uint32_t focusGainedMs, uint32_t clickMs);

// Code points from UTF-8 text; malformed bytes are skipped.
std::vector<char32_t> DecodeUtf8(const std::string& text);

// Bytes from a terminal in raw mode to keys: characters (UTF-8 into code page
// 437), control bytes, escape sequences of cursor, editing and function keys
// (xterm, VT and Linux console forms), Esc+letter as Alt+letter, Ctrl+C as
// the break key.
class TerminalKeyDecoder {
  public:
    void Feed(uint8_t byte, std::vector<KeyStroke>& out);
    // No byte followed for a while: a lone Esc is the Esc key.
    void Flush(std::vector<KeyStroke>& out);
    bool Pending() const { return !pending_.empty(); }

  private:
    void FeedStart(uint8_t byte, std::vector<KeyStroke>& out);
    void FinishCsi(std::vector<KeyStroke>& out);
    void FinishSs3(uint8_t final, std::vector<KeyStroke>& out);

    std::string pending_; // an escape sequence or UTF-8 character so far
    int utf8Needed_ = 0;  // continuation bytes still to come
};
