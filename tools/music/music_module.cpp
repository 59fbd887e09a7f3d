/*
 * Turns a text score into a four-channel "M.K." module file in two stages. The Parser class reads
 * the score line by line and fills a Score with samples, patterns and an order list. BuildModule
 * then numbers the patterns by first use, synthesizes each sample from its SampleSpec (Tone for
 * looped waves, Drum for one-shot drums), and lays out the header, pattern cells and sample bytes.
 * The synthesis uses no outside randomness, so the same score always yields the same bytes.
 */
#include "music_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace music {

namespace {

// The tracker's three octaves, C-1 to B-3, at finetune 0.
constexpr int Periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                             428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                             214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// The drums are made at the rate a sample plays at note C-3.
constexpr double DrumRate = 7093789.2 / (2 * 214);

constexpr double Pi = 3.14159265358979323846;

// Returns an empty string for an all-blank line; stripping '\r' too lets files with CR LF line
// ends parse.
std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A '#' starts a comment only where a word starts: notes such as C#2 keep theirs.
std::string StripComment(const std::string& line) {
    // Example: in "1: C#2 . # lead" the '#' of C#2 follows 'C' and stays, while " # lead" is cut
    // off.
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// Splits on any whitespace and never yields an empty word, so a non-empty trimmed line always has
// w[0].
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Only unsigned decimal digits pass; the six-digit cap keeps std::stoi within int range. out is
// written even when the value is then rejected as out of range.
bool ParseInt(const std::string& s, int low, int high, int& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::stoi(s);
    return out >= low && out <= high;
}

// Returns -1 for anything that is not a hex digit, which callers test for.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Holds the parse state across lines, so each Run needs a fresh Parser, as ParseScore makes one.
class Parser {
  public:
    // line_ counts every raw line, blank and comment lines included, so reported line numbers
    // match the file. The checks after the loop concern the whole text and so carry no line
    // number.
    std::optional<Score> Run(const std::string& text, std::string& error) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++line_;
            const std::string body = Trim(StripComment(raw));
            if (body.empty()) continue;
            if (!Line(body)) {
                error = "line " + std::to_string(line_) + ": " + error_;
                return std::nullopt;
            }
        }
        if (pattern_) return Fail(error, "pattern \"" + pattern_->name + "\" has no end");
        if (score_.order.empty()) return Fail(error, "no order list");
        if (score_.patterns.empty()) return Fail(error, "no patterns");
        return score_;
    }

  private:
    // Fail ends Run with a message for the caller; Error only stores the message and returns
    // false, so helpers can write "return Error(...)" and Run adds the line prefix.
    std::optional<Score> Fail(std::string& error, const std::string& what) {
        error = what;
        return std::nullopt;
    }
    bool Error(const std::string& what) {
        error_ = what;
        return false;
    }

    // Inside a pattern every line other than "end" is read as a channel line, so directives there
    // are rejected as bad channel lines.
    bool Line(const std::string& body) {
        const std::vector<std::string> w = Words(body);
        if (pattern_) {
            if (w[0] == "end") return EndPattern();
            return ChannelLine(body);
        }
        const std::string& key = w[0];
        if (key == "title") {
            // substr(5) skips the word "title", and Trim drops the spaces around the rest while
            // keeping inner spaces.
            score_.title = Trim(body.substr(5));
            if (score_.title.size() > 20) return Error("a title has at most 20 characters");
            return true;
        }
        if (key == "speed" || key == "tempo") {
            int value = 0;
            const bool speed = key == "speed";
            // Both values end up as effect F on row 0; in this module format a parameter below 32
            // sets speed and 32 or more sets tempo, hence the two ranges that do not overlap.
            if (w.size() != 2 || !ParseInt(w[1], speed ? 1 : 32, speed ? 31 : 255, value))
                return Error(speed ? "speed takes 1 to 31" : "tempo takes 32 to 255");
            (speed ? score_.speed : score_.tempo) = value;
            return true;
        }
        if (key == "sample") return Sample(w);
        if (key == "alias") {
            if (w.size() != 3) return Error("alias takes a name and a token");
            // A later alias of the same name replaces the earlier one; aliases apply only to rows
            // read after this line.
            aliases_[w[1]] = w[2];
            return true;
        }
        if (key == "channel") {
            int channel = 0;
            if (w.size() != 3 || !ParseInt(w[1], 1, Channels, channel))
                return Error("channel takes a channel 1 to 4 and a sample name");
            // The sample must already have been declared above this line, since lookup is by name
            // among the samples read so far.
            const int sample = SampleNumber(w[2]);
            if (sample == 0) return Error("unknown sample \"" + w[2] + "\"");
            defaultSample_[channel - 1] = sample;
            return true;
        }
        if (key == "pattern") {
            if (w.size() != 2) return Error("pattern takes a name");
            for (const Pattern& p : score_.patterns)
                if (p.name == w[1]) return Error("pattern \"" + w[1] + "\" is defined twice");
            // A new pattern starts with all cells zero and every channel's row counter back at 0.
            pattern_ = Pattern{};
            pattern_->name = w[1];
            used_.fill(0);
            return true;
        }
        if (key == "order") {
            // Several order lines append to one list; names are only checked against patterns in
            // BuildModule.
            score_.order.insert(score_.order.end(), w.begin() + 1, w.end());
            return true;
        }
        return Error("unknown directive \"" + key + "\"");
    }

    bool Sample(const std::vector<std::string>& w) {
        SampleSpec spec;
        if (w.size() < 3 || !ParseInt(w[1], 1, MaxSamples, spec.number))
            return Error("sample takes a number 1 to 31, a name and settings");
        spec.name = w[2];
        if (spec.name.size() > 22) return Error("a sample name has at most 22 characters");
        for (const SampleSpec& s : score_.samples)
            if (s.number == spec.number || s.name == spec.name)
                return Error("sample " + w[1] + " \"" + spec.name + "\" is defined twice");
        for (std::size_t i = 3; i < w.size(); ++i) {
            // A setting without '=' gets an empty value, which then fails its own check (an
            // unknown wave "", or a bad number).
            const auto eq = w[i].find('=');
            const std::string key = w[i].substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            if (key == "wave") {
                static const char* waves[] = {"lead", "soft",  "bass", "pulse",
                                              "kick", "snare", "hat"};
                if (std::find(std::begin(waves), std::end(waves), value) == std::end(waves))
                    return Error("unknown wave \"" + value + "\"");
                spec.wave = value;
            } else if (key == "volume") {
                if (!ParseInt(value, 0, 64, spec.volume)) return Error("volume takes 0 to 64");
            } else if (key == "cycle") {
                if (!ParseInt(value, 8, 256, spec.cycle) || spec.cycle % 2)
                    return Error("cycle takes an even 8 to 256");
            } else {
                return Error("unknown sample setting \"" + w[i] + "\"");
            }
        }
        // volume and cycle have defaults, but the wave has none and must be given.
        if (spec.wave.empty()) return Error("sample \"" + spec.name + "\" has no wave");
        score_.samples.push_back(spec);
        return true;
    }

    // 0 means not found, as sample numbers run from 1 to 31.
    int SampleNumber(const std::string& name) const {
        for (const SampleSpec& s : score_.samples)
            if (s.name == name) return s.number;
        return 0;
    }

    // "N: tokens": the next rows of channel N.
    bool ChannelLine(const std::string& body) {
        // used_ persists across lines of the same pattern, so two lines for channel 1 continue
        // each other: "1: C-2 ." then "1: D-2" fill rows 0, 1 and 2.
        const auto colon = body.find(':');
        int channel = 0;
        if (colon == std::string::npos ||
            !ParseInt(Trim(body.substr(0, colon)), 1, Channels, channel))
            return Error("expected \"N: notes\" with a channel 1 to 4, or end");
        std::vector<std::string> tokens = Words(body.substr(colon + 1));
        std::vector<std::string> rows;
        std::size_t at = 0;
        if (!Expand(tokens, at, rows, 0)) return false;
        if (at != tokens.size()) return Error("\")\" without \"(\"");
        // Each expanded token becomes exactly one row of the channel.
        for (const std::string& token : rows)
            if (!Row(channel - 1, token)) return false;
        return true;
    }

    // Copies tokens into rows, unrolling "( ... )xN" groups.
    bool Expand(const std::vector<std::string>& tokens, std::size_t& at,
                std::vector<std::string>& rows, int depth) {
        // Example: "( C-2 . )x2 E-2" gives C-2 . C-2 . E-2. Groups nest through depth, and each
        // level's own expansion is held to 64 rows.
        while (at < tokens.size()) {
            const std::string& t = tokens[at];
            if (t == "(") {
                ++at;
                std::vector<std::string> group;
                if (!Expand(tokens, at, group, depth + 1)) return false;
                // The inner call ran out of tokens without meeting a ")xN".
                if (at == tokens.size()) return Error("\"(\" without \")xN\"");
                int times = 0;
                const std::string& close = tokens[at++];
                // tokens[at] starts with ')' here, because the inner call returns early only on
                // such a token, so only the "xN" part needs checking; ")x" alone is too short.
                if (close.size() < 3 || close[1] != 'x' || !ParseInt(close.substr(2), 1, 64, times))
                    return Error("a group ends with \")xN\", N 1 to 64");
                for (int i = 0; i < times; ++i) rows.insert(rows.end(), group.begin(), group.end());
                if (rows.size() > Rows) return Error("more than 64 rows");
                continue;
            }
            // A ')' ends the current group without being consumed, so the caller reads it as the
            // group's close; at depth 0 it has no group to close.
            if (t[0] == ')') return depth > 0 || Error("\")\" without \"(\"");
            rows.push_back(t);
            ++at;
        }
        return true;
    }

    bool Row(int channel, std::string token) {
        // The alias replaces the whole token once, before it is split, and is not looked up again.
        if (auto alias = aliases_.find(token); alias != aliases_.end()) token = alias->second;
        if (used_[channel] == Rows)
            return Error("channel " + std::to_string(channel + 1) + " has more than 64 rows");
        // Each cell is written by exactly one token, so it starts zeroed.
        Cell& cell = pattern_->rows[used_[channel]++][channel];
        // Effect.
        if (const auto bang = token.find('!'); bang != std::string::npos) {
            const std::string fx = token.substr(bang + 1);
            if (fx.size() != 3 || HexDigit(fx[0]) < 0 || HexDigit(fx[1]) < 0 || HexDigit(fx[2]) < 0)
                return Error("an effect is three hex digits: \"" + token + "\"");
            cell.effect = HexDigit(fx[0]);
            cell.param = HexDigit(fx[1]) * 16 + HexDigit(fx[2]);
            token = token.substr(0, bang);
        }
        // Effect 0 with a non-zero parameter counts as an effect; it is the arpeggio this code
        // carries over.
        const bool hasEffect = cell.effect != 0 || cell.param != 0;
        // Trace of "A-2!037 . . E-2 .": A-2 starts arpeggio 0x37, both dots copy it, E-2 without
        // an effect stores 0, and the last dot stays empty.
        if (token == ".") {
            // An arpeggio goes on over the empty rows after its note.
            if (!hasEffect && arpeggio_[channel]) cell.param = arpeggio_[channel];
            if (hasEffect) arpeggio_[channel] = cell.effect == 0 ? cell.param : 0;
            return true;
        }
        if (token == "^") {
            if (hasEffect) return Error("a rest takes no effect");
            // Effect C with parameter 0 sets the channel's volume to zero in this format,
            // silencing the note; it also ends any arpeggio.
            cell.effect = 0xC;
            cell.param = 0;
            arpeggio_[channel] = 0;
            return true;
        }
        // A note, with a sample by name after '@'.
        std::string note = token, sampleName;
        if (const auto atSign = token.find('@'); atSign != std::string::npos) {
            note = token.substr(0, atSign);
            sampleName = token.substr(atSign + 1);
        }
        // NotePeriod checks the note without its sample or effect part.
        cell.period = NotePeriod(note);
        if (cell.period == 0) return Error("not a note C-1 to B-3: \"" + token + "\"");
        cell.sample = sampleName.empty() ? defaultSample_[channel] : SampleNumber(sampleName);
        if (cell.sample == 0)
            return Error(sampleName.empty() ? "no sample for channel " + std::to_string(channel + 1)
                                            : "unknown sample \"" + sampleName + "\"");
        // A note with effect 0 starts (or, with param 0, ends) the arpeggio that later "." rows
        // repeat; any other effect ends it.
        arpeggio_[channel] = cell.effect == 0 ? cell.param : 0;
        return true;
    }

    // Aliases and channel default samples persist into later patterns; only the arpeggio carry is
    // cleared.
    bool EndPattern() {
        score_.patterns.push_back(*pattern_);
        pattern_.reset();
        arpeggio_.fill(0);
        return true;
    }

    Score score_;
    // Counts every line read, for the "line N" prefix.
    int line_ = 0;
    std::string error_;
    std::map<std::string, std::string> aliases_;
    // Per channel, the sample number used by notes without "@name", 0 until a channel line sets
    // it.
    std::array<int, Channels> defaultSample_{};
    std::optional<Pattern> pattern_;
    // Per channel, the rows of the current pattern filled so far.
    std::array<int, Channels> used_{};
    // Per channel, the arpeggio parameter "." rows copy, 0 for none.
    std::array<int, Channels> arpeggio_{};
};

// ---- Synthesis ------------------------------------------------------------------

// A fixed noise source, so the drums come out the same every time.
class Noise {
  public:
    // The state wraps modulo 2^32 as unsigned arithmetic; 16 bits of it scaled this way give
    // values from -1 up to just below 1.
    double Next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<double>((state_ >> 8) & 0xFFFF) / 32768.0 - 1.0;
    }

  private:
    // Every Noise starts from this one seed, so each Drum call yields the same sequence.
    uint32_t state_ = 0x2F6E2B1u;
};

// A looped tone: `cycles` cycles of the wave in `length` samples, plus a
// second voice one cycle more, quieter, for a slow chorus beat.
std::vector<double> Tone(const std::string& wave, int length, int cycles, double detuned) {
    // Summing sines of whole cycles over length makes the buffer end where it starts, so it loops
    // without a click.
    std::vector<double> out(static_cast<std::size_t>(length), 0.0);
    auto addVoice = [&](int voiceCycles, double gain) {
        // Harmonics stay below half the cycle's sample count.
        const int maxHarmonic = std::max(1, length / voiceCycles / 2 - 1);
        for (int n = 1; n <= maxHarmonic; ++n) {
            double a = 0;
            if (wave == "lead") a = (n % 2 ? 1.0 : 0.35) / n;  // a hollow, bright square-saw
            if (wave == "soft") a = n % 2 ? 1.0 / (n * n) : 0; // triangle-like
            if (wave == "bass") a = std::pow(0.82, n - 1) / n; // a saw, rounded off
            if (wave == "pulse") a = std::sin(Pi * n * 0.25) / n * std::pow(0.9, n - 1);
            // Some waves leave harmonics out: soft has only odd ones, pulse none at multiples of
            // 4, where the sine is zero.
            if (a == 0) continue;
            for (int t = 0; t < length; ++t)
                out[t] += gain * a * std::sin(2 * Pi * n * voiceCycles * t / length);
        }
    };
    addVoice(cycles, 1.0);
    // With 64 and 65 cycles in the loop, the two voices beat once per loop.
    if (detuned > 0) addVoice(cycles + 1, detuned);
    return out;
}

// Any wave other than kick and snare falls through to the hat branch; the parser only lets the
// three drum names reach here.
std::vector<double> Drum(const std::string& wave) {
    Noise noise;
    std::vector<double> out;
    if (wave == "kick") {
        // The pitch falls from 160 Hz towards 45 Hz with a 35 ms time constant while the level
        // decays over 110 ms; 0.32 s of samples in all.
        const int n = static_cast<int>(0.32 * DrumRate);
        double phase = 0;
        for (int t = 0; t < n; ++t) {
            const double s = t / DrumRate;
            const double freq = 45 + 115 * std::exp(-s / 0.035);
            phase += 2 * Pi * freq / DrumRate;
            // A short fading burst of noise over the first 40 samples gives the attack.
            const double click = t < 40 ? noise.Next() * (1 - t / 40.0) * 0.4 : 0;
            out.push_back(std::sin(phase) * std::exp(-s / 0.11) + click);
        }
    } else if (wave == "snare") {
        // High-tilted noise plus a 185 Hz tone, 0.22 s long, the tone decaying faster than the
        // noise.
        const int n = static_cast<int>(0.22 * DrumRate);
        double phase = 0, last = 0;
        for (int t = 0; t < n; ++t) {
            const double s = t / DrumRate;
            phase += 2 * Pi * 185 / DrumRate;
            const double white = noise.Next();
            const double bright = white - 0.5 * last; // tilt towards the highs
            last = white;
            out.push_back(0.8 * bright * std::exp(-s / 0.06) +
                          0.6 * std::sin(phase) * std::exp(-s / 0.04));
        }
    } else { // hat
        // Taking the difference of successive noise values keeps the highs; 0.07 s with an 18 ms
        // decay.
        const int n = static_cast<int>(0.07 * DrumRate);
        double last = 0;
        for (int t = 0; t < n; ++t) {
            const double s = t / DrumRate;
            const double white = noise.Next();
            out.push_back((white - last) * std::exp(-s / 0.018)); // only the highs
            last = white;
        }
    }
    return out;
}

// Scales the wave so its peak lands at 118; the tiny starting peak avoids dividing by zero, so an
// all-zero wave gives zero bytes.
std::vector<int8_t> ToBytes(const std::vector<double>& wave) {
    double peak = 1e-9;
    for (double v : wave) peak = std::max(peak, std::abs(v));
    std::vector<int8_t> out;
    for (double v : wave) out.push_back(static_cast<int8_t>(std::lround(v / peak * 118)));
    // The module stores lengths in two-byte words, so an odd length gets a zero byte added.
    if (out.size() % 2) out.push_back(0);
    return out;
}

// Big-endian: high byte first, so 1024 is written as 0x04 0x00.
void PutWord(std::vector<uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

} // namespace

// The index is (octave - 1) * 12 + semitone: "F#1" gives Periods[6] = 604, "E-2" gives Periods[16]
// = 339.
int NotePeriod(const std::string& note) {
    static const char names[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (note.size() != 3 || note[2] < '1' || note[2] > '3') return 0;
    for (int i = 0; i < 12; ++i)
        if (note[0] == names[2 * i] && note[1] == names[2 * i + 1])
            return Periods[(note[2] - '1') * 12 + i];
    return 0;
}

// A fresh Parser each call, as its state is meant for one text.
std::optional<Score> ParseScore(const std::string& text, std::string& error) {
    return Parser().Run(text, error);
}

ModuleSample SynthesizeSample(const SampleSpec& spec) {
    ModuleSample sample;
    sample.name = spec.name;
    sample.volume = spec.volume;
    // Drums keep loopLength 2, which the module reads as no loop.
    if (spec.wave == "kick" || spec.wave == "snare" || spec.wave == "hat") {
        sample.data = ToBytes(Drum(spec.wave));
        return sample; // one shot: no loop
    }
    // Tones loop whole. The chorused ones need many cycles for a slow beat.
    const bool chorus = spec.wave != "bass";
    // Example: cycle 32 makes a lead 32 * 64 = 2048 bytes long and a bass 32 * 4 = 128.
    const int cycles = chorus ? 64 : 4;
    sample.data = ToBytes(Tone(spec.wave, spec.cycle * cycles, cycles, chorus ? 0.45 : 0));
    sample.loopStart = 0;
    // Tones loop over the whole sample, from byte 0 to its even length.
    sample.loopLength = static_cast<int>(sample.data.size());
    return sample;
}

std::optional<std::vector<uint8_t>> BuildModule(const Score& score, std::string& error) {
    // Patterns by their first place in the order list.
    std::vector<const Pattern*> patterns;
    std::vector<uint8_t> order;
    // Example: order "a b a c" numbers the patterns a=0, b=1, c=2 and writes 0 1 0 2. Pointers
    // compare by identity, so each pattern is stored once.
    for (const std::string& name : score.order) {
        auto known = std::find_if(score.patterns.begin(), score.patterns.end(),
                                  [&](const Pattern& p) { return p.name == name; });
        if (known == score.patterns.end()) {
            error = "the order list names no pattern \"" + name + "\"";
            return std::nullopt;
        }
        auto seen = std::find(patterns.begin(), patterns.end(), &*known);
        if (seen == patterns.end()) seen = patterns.insert(patterns.end(), &*known);
        order.push_back(static_cast<uint8_t>(seen - patterns.begin()));
    }
    // The header holds 128 order entries, at bytes 952 to 1079.
    if (order.size() > 128) {
        error = "the order list is longer than 128";
        return std::nullopt;
    }

    // The fixed header is 1084 bytes: a 20-byte title, 31 sample headers of 30 bytes from byte 20,
    // the order count and byte at 950 and 951, the order table, and the signature at 1080. Unused
    // bytes stay zero, which also pads short names.
    std::vector<uint8_t> out(1084, 0);
    std::memcpy(out.data(), score.title.data(), std::min<std::size_t>(score.title.size(), 20));
    // Slots without a spec keep a default sample: no data, volume 0, a one-word length that means
    // no loop.
    std::vector<ModuleSample> samples(MaxSamples);
    for (const SampleSpec& spec : score.samples) samples[spec.number - 1] = SynthesizeSample(spec);
    for (int i = 0; i < MaxSamples; ++i) {
        const ModuleSample& s = samples[i];
        const std::size_t h = 20 + 30 * static_cast<std::size_t>(i);
        // The length field is one 16-bit word count, so 65535 words, 131070 bytes, is the most it
        // can hold.
        if (s.data.size() > 131070) {
            error = "sample \"" + s.name + "\" is too long";
            return std::nullopt;
        }
        std::memcpy(&out[h], s.name.data(), std::min<std::size_t>(s.name.size(), 22));
        // Length, loop start and loop length are stored in words, so halves of the byte counts.
        PutWord(out, h + 22, static_cast<int>(s.data.size() / 2));
        out[h + 24] = 0; // finetune
        out[h + 25] = static_cast<uint8_t>(s.volume);
        PutWord(out, h + 26, s.loopStart / 2);
        PutWord(out, h + 28, s.loopLength / 2);
    }
    // The order count takes the one byte the check above allows.
    out[950] = static_cast<uint8_t>(order.size());
    // The byte after the order count is always written as 0x7F, as the test expects.
    out[951] = 0x7F;
    std::copy(order.begin(), order.end(), out.begin() + 952);
    // The "M.K." signature marks the file as the 31-sample, four-channel form.
    std::memcpy(&out[1080], "M.K.", 4);

    for (std::size_t p = 0; p < patterns.size(); ++p) {
        // A copy, so adding speed and tempo leaves the score unchanged.
        Pattern pattern = *patterns[p];
        if (p == 0) {
            // Speed and tempo on row 0 of the first pattern, where an effect is free.
            int placed = 0;
            // Speed goes in the first free channel and tempo in the second, both as effect F.
            const int effects[2][2] = {{0xF, score.speed}, {0xF, score.tempo}};
            for (Cell& cell : pattern.rows[0]) {
                if (placed == 2) break;
                // A cell with an arpeggio (effect 0 with a parameter) counts as taken.
                if (cell.effect != 0 || cell.param != 0) continue;
                cell.effect = effects[placed][0];
                cell.param = effects[placed][1];
                ++placed;
            }
            if (placed < 2) {
                error = "row 0 of \"" + pattern.name + "\" needs two channels without an effect";
                return std::nullopt;
            }
        }
        for (const auto& row : pattern.rows)
            for (const Cell& c : row) {
                // Four bytes per cell: the sample's high nibble with the period's top bits, the
                // period's low byte, the sample's low nibble with the effect, then the parameter.
                // Example: sample 17 and period 856 give 0x13, 0x58, then 0x10 | effect. Periods
                // go up to 856, which fits in 12 bits.
                out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
                out.push_back(static_cast<uint8_t>(c.period & 0xFF));
                out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
                out.push_back(static_cast<uint8_t>(c.param));
            }
    }
    // Sample bytes follow all the patterns in slot order 1 to 31; empty slots add nothing.
    for (const ModuleSample& s : samples)
        for (int8_t b : s.data) out.push_back(static_cast<uint8_t>(b));
    return out;
}

} // namespace music
