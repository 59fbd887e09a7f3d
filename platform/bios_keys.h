// Keys as the PC BIOS hands them to a program: a character's code page 437
// code, or 0 and then a set-1 scan code for a key without one. One set of
// tables, without SDL, for every backend's key mapping and for the key
// schedules of the headless machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Set-1 scan codes of keys without a character.
namespace ScanCode {
inline constexpr uint8_t ShiftTab = 15, F1 = 59, F10 = 68, Home = 71, Up = 72, PageUp = 73,
                         Left = 75, Right = 77, End = 79, Down = 80, PageDown = 81, Insert = 82,
                         Delete = 83;
}

// The set-1 scan code of a letter (either case), 0 for anything else.
// Alt+letter gives it after a 0.
uint8_t LetterScanCode(char letter);

// A key by the name key schedules give it ("enter", "up", "f1").
struct NamedKey {
    std::string_view name;
    uint8_t character; // the one value of a key with a character
    uint8_t scan;      // the scan code after a 0; 0 for a key with a character
};

// Every named key, and the one with this name (nullptr: none).
std::span<const NamedKey> NamedKeys();
const NamedKey* FindNamedKey(std::string_view name);
