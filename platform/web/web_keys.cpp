#include "web_keys.h"

#include "cp437.h"

namespace {

// Set-1 scan codes of the letters a..z (Alt+letter gives 0, then these).
constexpr uint8_t LetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct NamedKey {
    std::string_view name;
    BrowserKey value;
};

constexpr BrowserKey Char(uint8_t c) {
    return {BrowserKey::Kind::Character, c};
}
constexpr BrowserKey Scan(uint8_t s) {
    return {BrowserKey::Kind::Extended, s};
}

constexpr NamedKey NamedKeys[] = {
    {"Enter", Char(13)},     {"Escape", Char(27)},    {"Esc", Char(27)},
    {"Backspace", Char(8)},  {"Tab", Char(9)},        {"ArrowUp", Scan(72)},
    {"ArrowDown", Scan(80)}, {"ArrowLeft", Scan(75)}, {"ArrowRight", Scan(77)},
    {"Up", Scan(72)},        {"Down", Scan(80)},      {"Left", Scan(75)},
    {"Right", Scan(77)},     {"Home", Scan(71)},      {"End", Scan(79)},
    {"PageUp", Scan(73)},    {"PageDown", Scan(81)},  {"Insert", Scan(82)},
    {"Delete", Scan(83)},    {"Del", Scan(83)},       {"F1", Scan(59)},
    {"F2", Scan(60)},        {"F3", Scan(61)},        {"F4", Scan(62)},
    {"F5", Scan(63)},        {"F6", Scan(64)},        {"F7", Scan(65)},
    {"F8", Scan(66)},        {"F9", Scan(67)},        {"F10", Scan(68)},
};

constexpr uint8_t ShiftTabScan = 15;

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
               shift = modifiers & BrowserShift;
    const long c = SingleCodePoint(key);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Ctrl+Break reaches a page as "Cancel" (or "Pause" with Ctrl held).
    if (key == "Cancel" || (ctrl && key == "Pause") || (ctrl && !alt && (c == 'c' || c == 'C')))
        return {BrowserKey::Kind::Break, 0};
    if (key == "Tab" && shift) return Scan(ShiftTabScan);
    for (const NamedKey& k : NamedKeys)
        if (key == k.name) return k.value;
    if (c < 0 || c < 32 || c == 127) return {};
    // Ctrl and Alt together is AltGr on many layouts: the character stands.
    if (ctrl && alt) {
        const int code = ToCp437(c);
        return code < 0 ? BrowserKey{} : Char(static_cast<uint8_t>(code));
    }
    if (alt) return letter ? Scan(LetterScanCodes[(c | 0x20) - 'a']) : BrowserKey{};
    if (ctrl) return letter ? Char(static_cast<uint8_t>(c & 0x1F)) : BrowserKey{};
    const int code = ToCp437(c);
    return code < 0 ? BrowserKey{} : Char(static_cast<uint8_t>(code));
}
