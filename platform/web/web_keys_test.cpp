#include "web_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Kind = BrowserKey::Kind;

struct Case {
    const char* key;
    unsigned modifiers;
    BrowserKey expected;
};

BrowserKey Char(uint8_t c) {
    return {Kind::Character, c};
}
BrowserKey Scan(uint8_t s) {
    return {Kind::Extended, s};
}
const BrowserKey Nothing{};
const BrowserKey Break{Kind::Break, 0};

TEST(WebKeys, KeysAsTheBiosGivesThem) {
    const Case cases[] = {
        // Characters, shifted ones arrive as their own character.
        {"a", 0, Char('a')},
        {"A", BrowserShift, Char('A')},
        {"+", BrowserShift, Char('+')},
        {"-", 0, Char('-')},
        {" ", 0, Char(' ')},
        {"1", 0, Char('1')},
        // Outside ASCII through code page 437; what it lacks is nothing.
        {"\xC3\xA9", 0, Char(0x82)},  // é
        {"\xC2\xA3", 0, Char(0x9C)},  // £
        {"\xE2\x82\xAC", 0, Nothing}, // € is not in code page 437
        // Named keys with a character, and the cursor and function keys.
        {"Enter", 0, Char(13)},
        {"Backspace", 0, Char(8)},
        {"ArrowUp", 0, Scan(72)},
        {"ArrowDown", 0, Scan(80)},
        {"ArrowLeft", 0, Scan(75)},
        {"ArrowRight", 0, Scan(77)},
        {"Home", 0, Scan(71)},
        {"End", 0, Scan(79)},
        {"PageUp", 0, Scan(73)},
        {"PageDown", 0, Scan(81)},
        {"Insert", 0, Scan(82)},
        {"Delete", 0, Scan(83)},
        {"F1", 0, Scan(59)},
        {"F9", 0, Scan(67)},
        // AltGr (Ctrl and Alt together) gives its character.
        {"@", BrowserCtrl | BrowserAlt, Char('@')},
        {"\xC3\xA9", BrowserCtrl | BrowserAlt, Char(0x82)},
        // Ctrl+Break ("Cancel", or "Pause" with Ctrl), and Ctrl+C.
        {"Cancel", BrowserCtrl, Break},
        {"Pause", BrowserCtrl, Break},
        {"c", BrowserCtrl, Break},
        {"C", BrowserCtrl | BrowserShift, Break},
        // The page's and the browser's: moving between the controls, Esc,
        // reload, address bar, find, zoom, fullscreen, developer tools, menus.
        {"Tab", 0, Nothing},
        {"Tab", BrowserShift, Nothing},
        {"Escape", 0, Nothing},
        {"F3", 0, Nothing},
        {"F5", 0, Nothing},
        {"F6", 0, Nothing},
        {"F7", 0, Nothing},
        {"F10", 0, Nothing},
        {"F11", 0, Nothing},
        {"F12", 0, Nothing},
        {"r", BrowserCtrl, Nothing},
        {"R", BrowserCtrl | BrowserShift, Nothing},
        {"l", BrowserCtrl, Nothing},
        {"f", BrowserCtrl, Nothing},
        {"=", BrowserCtrl, Nothing},
        {"-", BrowserCtrl, Nothing},
        {"0", BrowserCtrl, Nothing},
        {"I", BrowserCtrl | BrowserShift, Nothing},
        {"d", BrowserAlt, Nothing},
        {"ArrowLeft", BrowserAlt, Nothing},
        {"r", BrowserMeta, Nothing},
        {"c", BrowserCtrl | BrowserMeta, Nothing},
        // Modifiers alone, Pause, malformed text.
        {"Shift", BrowserShift, Nothing},
        {"Control", BrowserCtrl, Nothing},
        {"Pause", 0, Nothing},
        {"Dead", 0, Nothing},
        {"", 0, Nothing},
        {"\xC3", 0, Nothing},
        {"ab", 0, Nothing},
        {"1", BrowserCtrl, Nothing},
        {"1", BrowserAlt, Nothing},
    };
    for (const Case& c : cases) {
        const BrowserKey got = TranslateBrowserKey(c.key, c.modifiers);
        EXPECT_EQ(got, c.expected) << "key \"" << c.key << "\" modifiers " << c.modifiers
                                   << ": kind " << int(got.kind) << " code " << int(got.code);
    }
}

// The page's copy of the decision: the keys taken with no modifier.
TEST(WebKeys, TableListsTheKeysTakenWithoutModifiers) {
    const std::string table = BrowserKeyTable();
    const std::size_t lastLine = table.rfind('\n');
    ASSERT_NE(lastLine, std::string::npos);
    std::vector<std::string> names;
    for (std::size_t at = 0; at < lastLine;) {
        const std::size_t end = table.find('\n', at);
        names.push_back(table.substr(at, end - at));
        at = end + 1;
    }
    const auto listed = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const char* taken : {"Enter", "Backspace", "ArrowUp", "Left", "Del", "F1", "F9"})
        EXPECT_TRUE(listed(taken)) << taken;
    for (const char* browsers : {"Tab", "Escape", "F5", "F12", "Shift"})
        EXPECT_FALSE(listed(browsers)) << browsers;
    // The characters, decoded one by one, are code page 437's from the space
    // on, in order and without DEL.
    std::string_view characters = std::string_view(table).substr(lastLine + 1);
    std::vector<int> codes;
    while (!characters.empty()) {
        const auto lead = static_cast<unsigned char>(characters[0]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
        const BrowserKey key = TranslateBrowserKey(characters.substr(0, length), 0);
        ASSERT_EQ(key.kind, Kind::Character) << "character " << codes.size();
        codes.push_back(key.code);
        characters.remove_prefix(length);
    }
    std::vector<int> expected;
    for (int code = 32; code < 256; ++code)
        if (code != 127) expected.push_back(code);
    EXPECT_EQ(codes, expected);
}

} // namespace
