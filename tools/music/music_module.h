// The makers' music tool: reads the score (instruments, patterns of notes, an
// order list), synthesizes the instrument samples and writes a 4-channel
// "M.K." module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace music {

inline constexpr int Channels = 4;
inline constexpr int Rows = 64;
inline constexpr int MaxSamples = 31;

struct SampleSpec {
    int number = 0; // 1..31
    std::string name;
    std::string wave; // lead, soft, bass, pulse, kick, snare, hat
    int volume = 64;  // 0..64
    int cycle = 32;   // samples per waveform cycle of the tones (sets the octave)
};

struct Cell {
    int period = 0; // 0: no note
    int sample = 0; // 0: none
    int effect = 0;
    int param = 0;
};

struct Pattern {
    std::string name;
    std::array<std::array<Cell, Channels>, Rows> rows{};
};

struct Score {
    std::string title;
    int speed = 6;
    int tempo = 125;
    std::vector<SampleSpec> samples;
    std::vector<Pattern> patterns;
    std::vector<std::string> order;
};

// Parses a score; on error returns nothing and says where ("line N: ...").
std::optional<Score> ParseScore(const std::string& text, std::string& error);

struct ModuleSample {
    std::string name;
    std::vector<int8_t> data; // even length
    int volume = 0;
    int loopStart = 0;  // bytes
    int loopLength = 2; // bytes; 2 (one word) means no loop
};

// The sample a spec describes, the same bytes every time.
ModuleSample SynthesizeSample(const SampleSpec& spec);

// The module file. The patterns are numbered in the order the order list
// first names them; speed and tempo go into row 0 of the first.
std::optional<std::vector<uint8_t>> BuildModule(const Score& score, std::string& error);

// The period of a note written as in the score ("C-2", "F#1"), 0 if none.
int NotePeriod(const std::string& note);

} // namespace music
