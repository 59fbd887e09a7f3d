// Keys from the page's keyboard events as the PC BIOS hands them to a
// program: a character's code page 437 code, or 0 and a set-1 scan code for a
// key without one, through the BIOS tables every backend uses (bios_keys.h).
// Ctrl+Break (and Ctrl+C) is the break key. Keys the browser or the page
// needs stay theirs: Tab and Shift+Tab move between the controls, Esc, F3,
// F5, F6, F7, F10, F11 and F12 keep their browser uses, and so does every key
// with Ctrl, Alt or Meta held (reload, address bar, find, zoom, developer
// tools), except the break key and AltGr's characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct BrowserKey {
    enum class Kind : uint8_t { None, Character, Extended, Break };
    Kind kind = Kind::None;
    uint8_t code = 0; // the character, or the scan code after the 0
    bool operator==(const BrowserKey&) const = default;
};

// Modifier bits as the page passes them.
enum BrowserModifier : unsigned {
    BrowserCtrl = 1,
    BrowserAlt = 2,
    BrowserShift = 4,
    BrowserMeta = 8
};

// A keydown event's `key` (its UTF-8 text: a character or a key name such
// as "ArrowUp") with its modifiers. Kind::None: the key means nothing to a
// DOS program and the page keeps its own use of it.
BrowserKey TranslateBrowserKey(std::string_view key, unsigned modifiers);

// The keys TranslateBrowserKey takes with no modifier held: their names, one
// a line, then one line of every character it takes. The page decides from
// it, while the program runs elsewhere, which keydowns to keep from the
// browser; the modifiers' rules above it follows itself.
std::string BrowserKeyTable();
