/*
 * Holds the tables behind bios_keys.h: the set-1 scan codes of the letters, indexed from 'a', and
 * the keys that schedules name, each with either a character or a scan code. Every lookup reads
 * these constant arrays; nothing changes at run time.
 */
#include "bios_keys.h"

namespace {

// Set-1 scan codes of the letters a..z.
constexpr uint8_t LetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

using namespace ScanCode;
// A key with a character has scan 0, and one without has character 0; f2 to f9 count on from F1,
// which the check below ties to F10.
constexpr NamedKey Named[] = {
    {"space", 32, 0},      {"enter", 13, 0},   {"esc", 27, 0},     {"tab", 9, 0},
    {"backspace", 8, 0},   {"up", 0, Up},      {"down", 0, Down},  {"left", 0, Left},
    {"right", 0, Right},   {"home", 0, Home},  {"end", 0, End},    {"pgup", 0, PageUp},
    {"pgdn", 0, PageDown}, {"ins", 0, Insert}, {"del", 0, Delete}, {"f1", 0, F1},
    {"f2", 0, F1 + 1},     {"f3", 0, F1 + 2},  {"f4", 0, F1 + 3},  {"f5", 0, F1 + 4},
    {"f6", 0, F1 + 5},     {"f7", 0, F1 + 6},  {"f8", 0, F1 + 7},  {"f9", 0, F1 + 8},
    {"f10", 0, F10},
};
static_assert(F10 == F1 + 9);

} // namespace

uint8_t LetterScanCode(char letter) {
    if (letter >= 'a' && letter <= 'z') return LetterScanCodes[letter - 'a'];
    // Upper case shares the lower-case codes: 'C' gives index 2, so 46.
    if (letter >= 'A' && letter <= 'Z') return LetterScanCodes[letter - 'A'];
    return 0;
}

std::span<const NamedKey> NamedKeys() {
    return Named;
}

const NamedKey* FindNamedKey(std::string_view name) {
    // A linear scan for an exact, case-sensitive match, so "Enter" finds nothing.
    for (const NamedKey& k : Named)
        if (k.name == name) return &k;
    return nullptr;
}
