#include "web_keys.h"

#include "bios_keys.h"
#include "cp437.h"

namespace {

constexpr BrowserKey Char(uint8_t c) {
    return {BrowserKey::Kind::Character, c};
}
constexpr BrowserKey Scan(uint8_t s) {
    return {BrowserKey::Kind::Extended, s};
}

// The page's names of keys (KeyboardEvent.key) to the BIOS keys' names.
struct BrowserName {
    std::string_view browser, bios;
};
constexpr BrowserName BrowserNames[] = {
    {"Enter", "enter"},    {"Backspace", "backspace"},
    {"ArrowUp", "up"},     {"ArrowDown", "down"},
    {"ArrowLeft", "left"}, {"ArrowRight", "right"},
    {"Up", "up"},          {"Down", "down"},
    {"Left", "left"},      {"Right", "right"},
    {"Home", "home"},      {"End", "end"},
    {"PageUp", "pgup"},    {"PageDown", "pgdn"},
    {"Insert", "ins"},     {"Delete", "del"},
    {"Del", "del"},        {"F1", "f1"},
    {"F2", "f2"},          {"F4", "f4"},
    {"F8", "f8"},          {"F9", "f9"},
};

// The one code point of key, or -1 when key is not exactly one character.
long SingleCodePoint(std::string_view key) {
    if (key.empty()) return -1;
    const auto b = static_cast<unsigned char>(key[0]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0 || key.size() != length) return -1;
    long c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(key[i]);
        if ((next & 0xC0) != 0x80) return -1;
        c = (c << 6) | (next & 0x3F);
    }
    return c;
}

int ToCp437(long c) {
    if (c < 0) return -1;
    if (c < 0x80) return static_cast<int>(c);
    for (int code = 128; code < 256; ++code)
        if (static_cast<long>(Cp437ToUnicode[code]) == c) return code;
    return -1;
}

} // namespace

BrowserKey TranslateBrowserKey(std::string_view key, unsigned modifiers) {
    const bool ctrl = modifiers & BrowserCtrl, alt = modifiers & BrowserAlt,
               meta = modifiers & BrowserMeta;
    const long c = SingleCodePoint(key);
    // Ctrl+Break reaches a page as "Cancel" (or "Pause" with Ctrl held).
    if (key == "Cancel" || (ctrl && key == "Pause") ||
        (ctrl && !alt && !meta && (c == 'c' || c == 'C')))
        return {BrowserKey::Kind::Break, 0};
    // Ctrl and Alt together is AltGr on many layouts: the character stands.
    if (ctrl && alt && !meta && c >= 32 && c != 127) {
        const int code = ToCp437(c);
        return code < 0 ? BrowserKey{} : Char(static_cast<uint8_t>(code));
    }
    // The browser's own shortcuts (reload, address bar, find, zoom, tabs,
    // developer tools) all hold a modifier; Tab, Esc and the function keys
    // the browser uses are left out of the table above.
    if (ctrl || alt || meta) return {};
    for (const BrowserName& n : BrowserNames) {
        if (key != n.browser) continue;
        const NamedKey* k = FindNamedKey(n.bios);
        if (!k) return {};
        return k->scan ? Scan(k->scan) : Char(k->character);
    }
    if (c < 0 || c < 32 || c == 127) return {};
    const int code = ToCp437(c);
    return code < 0 ? BrowserKey{} : Char(static_cast<uint8_t>(code));
}

std::string BrowserKeyTable() {
    std::string table;
    for (const BrowserName& n : BrowserNames) {
        if (TranslateBrowserKey(n.browser, 0).kind == BrowserKey::Kind::None) continue;
        table.append(n.browser).push_back('\n');
    }
    for (int code = 32; code < 256; ++code) {
        std::string character;
        AppendUtf8(character, code < 128 ? static_cast<char16_t>(code) : Cp437ToUnicode[code]);
        if (TranslateBrowserKey(character, 0).kind == BrowserKey::Kind::Character)
            table.append(character);
    }
    return table;
}
