// The replay file: everything that steers a run of the demo (the sound
// answer, and each key with the place in the run where the demo took it)
// and a check trail of every present point, as a small text file a person
// can read. Every backend records one through the same code (replay.h); the
// capture tool plays one back on its virtual clock. HACKING.md describes the
// format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

inline constexpr int ReplayVersion = 1;

// The longest run a replay may describe, in virtual milliseconds: a day.
inline constexpr int64_t MaxReplayMs = 24LL * 60 * 60 * 1000;

// Where in a run something happened: after this many present points, and
// this many looks at the keyboard since the last of them (a look: each
// KeyWaiting, GetKey and console line, and the end of each wait for a key).
// The demo sees the keyboard only at looks, so a key delivered at the same
// look is seen exactly as it was.
struct ReplayPlace {
    uint32_t presents = 0;
    uint32_t looks = 0;
    friend auto operator<=>(const ReplayPlace&, const ReplayPlace&) = default;
};

struct ReplayEvent {
    enum class Kind {
        Keys,  // these key values entered the queue
        Break, // the break key (Ctrl+C)
        Close, // the machine ended the run as the break key does (its window closed)
    };
    Kind kind = Kind::Keys;
    int64_t timeNs = 0; // the virtual clock at that place
    ReplayPlace place;
    std::vector<uint8_t> values; // Keys: as the BIOS gives them
};

// One present point of the check trail, as presents.tsv lists it.
struct ReplayPresent {
    int64_t timeMs = 0;
    PresentKind kind = PresentKind::Copy;
    uint32_t screenCrc = 0;
    uint32_t paletteCrc = 0;
    friend bool operator==(const ReplayPresent&, const ReplayPresent&) = default;
};

// How the sound driver's question was answered.
struct ReplaySound {
    enum class Kind {
        Given,   // ahead of time (tarnwick --sound): choice
        Asked,   // by keys; answerKey is the key value (counted from 1) that answered
        Default, // no one at the keyboard: the default was taken
    };
    Kind kind = Kind::Default;
    int choice = 0;         // Given: the output's number from 1, 0 for no sound
    uint64_t answerKey = 0; // Asked: 0 when the run ended before an answer
    friend bool operator==(const ReplaySound&, const ReplaySound&) = default;
};

struct Replay {
    ReplaySound sound;
    std::vector<ReplayEvent> events;
    std::vector<ReplayPresent> trail;
    int exitCode = 0;
    // The run was ended from outside (a signal): a replay ends after the
    // trail's last present, with the same exit code.
    bool cut = false;
};

// The file's text.
std::string FormatReplay(const Replay& replay);

// Reads a replay file's text. Returns nullopt and a message naming the line
// ("line 7: ...") when it is damaged, truncated or of another version.
std::optional<Replay> ParseReplay(std::string_view text, std::string& error);

// The key values as the file writes them ("space", "+", "f1", "alt-x"), and back.
std::string KeyValuesText(const std::vector<uint8_t>& values);
std::optional<std::vector<uint8_t>> ParseKeyValues(std::string_view text);
