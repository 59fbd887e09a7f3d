#include "replay_file.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "bios_keys.h"

namespace {

// More than a day of presents (70.086 a second) or keys is no run.
constexpr uint64_t MaxTrail = 10'000'000;
constexpr std::size_t MaxEvents = 1'000'000;

const char* const KindNames[] = {"copy", "fade", "cycle", "wait"};

std::string TimeText(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(ns / 1'000'000),
                  static_cast<long long>(ns % 1'000'000));
    return text;
}

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// A decimal number of digits only, up to max.
std::optional<uint64_t> Number(std::string_view text, uint64_t max) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return value;
}

// Milliseconds with up to six decimals, as nanoseconds.
std::optional<int64_t> TimeNs(std::string_view text) {
    const std::size_t dot = text.find('.');
    const auto ms = Number(text.substr(0, dot), MaxReplayMs);
    if (!ms) return std::nullopt;
    int64_t ns = static_cast<int64_t>(*ms) * 1'000'000;
    if (dot == std::string_view::npos) return ns;
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6 || !Number(fraction, 999'999)) return std::nullopt;
    int64_t part = static_cast<int64_t>(*Number(fraction, 999'999));
    for (std::size_t i = fraction.size(); i < 6; ++i) part *= 10;
    ns += part;
    if (ns > MaxReplayMs * 1'000'000) return std::nullopt;
    return ns;
}

std::optional<uint32_t> Crc(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// The name of one key: a character, or 0 and a scan code.
std::string KeyName(uint8_t character, std::optional<uint8_t> scan) {
    if (scan) {
        for (const NamedKey& k : NamedKeys())
            if (k.scan == *scan) return std::string(k.name);
        for (char c = 'a'; c <= 'z'; ++c)
            if (LetterScanCode(c) == *scan) return std::string("alt-") + c;
        return "scan-" + std::to_string(*scan);
    }
    for (const NamedKey& k : NamedKeys())
        if (!k.scan && k.character == character) return std::string(k.name);
    if (character > 32 && character < 127) return std::string(1, static_cast<char>(character));
    return "char-" + std::to_string(character);
}

} // namespace

std::string KeyValuesText(const std::vector<uint8_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!text.empty()) text += ' ';
        if (values[i] == 0 && i + 1 < values.size()) {
            text += KeyName(0, values[i + 1]);
            ++i;
        } else {
            text += KeyName(values[i], std::nullopt);
        }
    }
    return text;
}

std::optional<std::vector<uint8_t>> ParseKeyValues(std::string_view text) {
    std::vector<uint8_t> values;
    for (std::string_view word : Words(text)) {
        if (word.size() == 1 && word[0] > 32 && word[0] < 127) {
            values.push_back(static_cast<uint8_t>(word[0]));
        } else if (word.starts_with("char-")) {
            const auto n = Number(word.substr(5), 255);
            if (!n) return std::nullopt;
            values.push_back(static_cast<uint8_t>(*n));
        } else if (word.starts_with("scan-")) {
            const auto n = Number(word.substr(5), 255);
            if (!n) return std::nullopt;
            values.insert(values.end(), {0, static_cast<uint8_t>(*n)});
        } else if (word.size() == 5 && word.starts_with("alt-") && LetterScanCode(word[4]) &&
                   word[4] >= 'a') {
            values.insert(values.end(), {0, LetterScanCode(word[4])});
        } else if (const NamedKey* k = FindNamedKey(word)) {
            if (k->scan)
                values.insert(values.end(), {0, k->scan});
            else
                values.push_back(k->character);
        } else {
            return std::nullopt;
        }
    }
    if (values.empty()) return std::nullopt;
    return values;
}

std::string FormatReplay(const Replay& r) {
    std::string out = "tarnwick replay " + std::to_string(ReplayVersion) + "\n";
    out += "# A run of tarnwick: play it with tarnwick-capture --replay FILE.\n";
    switch (r.sound.kind) {
    case ReplaySound::Kind::Given:
        out += "sound given " + std::to_string(r.sound.choice) + "\n";
        break;
    case ReplaySound::Kind::Asked:
        out += "sound asked " + std::to_string(r.sound.answerKey) + "\n";
        break;
    case ReplaySound::Kind::Default:
        out += "sound default\n";
        break;
    }
    out += "# key|break|close TIME_MS PRESENTS LOOKS [KEYS]: the demo took the keys at that\n"
           "# virtual time, after that many present points and looks at the keyboard since\n";
    for (const ReplayEvent& e : r.events) {
        static const char* const names[] = {"key", "break", "close"};
        out += names[static_cast<int>(e.kind)];
        out += ' ' + TimeText(e.timeNs) + ' ' + std::to_string(e.place.presents) + ' ' +
               std::to_string(e.place.looks);
        if (e.kind == ReplayEvent::Kind::Keys) out += ' ' + KeyValuesText(e.values);
        out += '\n';
    }
    out += "# each present point: TIME_MS KIND SCREEN_CRC32 PALETTE_CRC32 (=: as before)\n";
    out += "trail " + std::to_string(r.trail.size()) + "\n";
    const ReplayPresent* last = nullptr;
    for (const ReplayPresent& p : r.trail) {
        out += std::to_string(p.timeMs) + ' ' + KindNames[static_cast<int>(p.kind)] + ' ' +
               Hex8(p.screenCrc) + ' ' +
               (last && last->paletteCrc == p.paletteCrc ? std::string("=") : Hex8(p.paletteCrc)) +
               '\n';
        last = &p;
    }
    out += "end " + std::to_string(r.exitCode) + (r.cut ? " cut\n" : "\n");
    return out;
}

std::optional<Replay> ParseReplay(std::string_view text, std::string& error) {
    Replay r;
    std::size_t lineNumber = 0, at = 0;
    const auto fail = [&](const std::string& why) -> std::optional<Replay> {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    // The next line that is neither blank nor a comment; false at the end.
    std::string_view line;
    const auto next = [&]() {
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            line = text.substr(at, end - at);
            at = end + 1;
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first != std::string_view::npos && line[first] != '#') return true;
        }
        ++lineNumber;
        return false;
    };

    // The first line, exactly: what the file is and its version.
    if (text.find('\0') != std::string_view::npos) {
        lineNumber = 1;
        return fail("not a tarnwick replay (a text file was expected)");
    }
    {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view first = text.substr(0, end);
        at = end + 1;
        lineNumber = 1;
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        const auto words = Words(first);
        if (words.size() != 3 || words[0] != "tarnwick" || words[1] != "replay")
            return fail("not a tarnwick replay (it must begin \"tarnwick replay " +
                        std::to_string(ReplayVersion) + "\")");
        const auto version = Number(words[2], 1'000'000);
        if (!version) return fail("the version \"" + std::string(words[2]) + "\" is not a number");
        if (*version != ReplayVersion)
            return fail("a replay of version " + std::to_string(*version) +
                        "; this program reads version " + std::to_string(ReplayVersion));
    }

    if (!next()) return fail("the file ends before its sound line (cut short?)");
    {
        const auto w = Words(line);
        if (w[0] != "sound") return fail("a sound line was expected");
        if (w.size() == 2 && w[1] == "default") {
            r.sound.kind = ReplaySound::Kind::Default;
        } else if (w.size() == 3 && w[1] == "given" && Number(w[2], 9)) {
            r.sound.kind = ReplaySound::Kind::Given;
            r.sound.choice = static_cast<int>(*Number(w[2], 9));
        } else if (w.size() == 3 && w[1] == "asked" && Number(w[2], MaxTrail * 64)) {
            r.sound.kind = ReplaySound::Kind::Asked;
            r.sound.answerKey = *Number(w[2], MaxTrail * 64);
        } else {
            return fail("the sound line must be \"sound given N\" (N from 0 to 9), "
                        "\"sound asked KEY\" or \"sound default\"");
        }
    }

    // The events, in the order the run took them.
    uint64_t trailSize = 0;
    std::size_t lastEventLine = 0;
    for (;;) {
        if (!next()) return fail("the file ends before its trail (cut short?)");
        const auto w = Words(line);
        if (w[0] == "trail") {
            const auto n = w.size() == 2 ? Number(w[1], MaxTrail) : std::nullopt;
            if (!n)
                return fail("the trail line must be \"trail N\" (N up to " +
                            std::to_string(MaxTrail) + ")");
            trailSize = *n;
            break;
        }
        ReplayEvent e;
        if (w[0] == "key")
            e.kind = ReplayEvent::Kind::Keys;
        else if (w[0] == "break")
            e.kind = ReplayEvent::Kind::Break;
        else if (w[0] == "close")
            e.kind = ReplayEvent::Kind::Close;
        else
            return fail("\"" + std::string(w[0]) +
                        "\": a key, break, close or trail line was expected");
        const bool keys = e.kind == ReplayEvent::Kind::Keys;
        if (w.size() < 4 || (keys && w.size() < 5) || (!keys && w.size() != 4))
            return fail(std::string(w[0]) + " lines are \"" + std::string(w[0]) +
                        " TIME_MS PRESENTS LOOKS" + (keys ? " KEY...\"" : "\""));
        const auto time = TimeNs(w[1]);
        if (!time)
            return fail("the time \"" + std::string(w[1]) +
                        "\" is not milliseconds (up to six decimals, at most a day)");
        const auto presents = Number(w[2], MaxTrail), looks = Number(w[3], UINT32_MAX);
        if (!presents || !looks)
            return fail("the place \"" + std::string(w[2]) + " " + std::string(w[3]) +
                        "\" is not two counts");
        e.timeNs = *time;
        e.place = {static_cast<uint32_t>(*presents), static_cast<uint32_t>(*looks)};
        if (keys) {
            const std::size_t from = w[4].data() - line.data();
            const auto values = ParseKeyValues(line.substr(from));
            if (!values) return fail("unknown key in \"" + std::string(line.substr(from)) + "\"");
            e.values = *values;
        }
        if (!r.events.empty()) {
            const ReplayEvent& before = r.events.back();
            if (e.timeNs < before.timeNs) return fail("the time goes backwards");
            if (e.place < before.place) return fail("the place goes backwards");
            if (before.kind != ReplayEvent::Kind::Keys)
                return fail("nothing can follow a break or close");
        }
        if (r.events.size() == MaxEvents)
            return fail("more than " + std::to_string(MaxEvents) + " key lines");
        r.events.push_back(std::move(e));
        lastEventLine = lineNumber;
    }

    // The trail: one line for each present point.
    const std::size_t trailLine = lineNumber;
    for (uint64_t i = 0; i < trailSize; ++i) {
        if (!next())
            return fail("the trail ends after " + std::to_string(i) + " of its " +
                        std::to_string(trailSize) + " present points (cut short?)");
        const auto w = Words(line);
        if (w.size() != 4) {
            if (w[0] == "end")
                return fail("the trail ends after " + std::to_string(i) + " of its " +
                            std::to_string(trailSize) + " present points");
            return fail("trail lines are \"TIME_MS KIND SCREEN_CRC32 PALETTE_CRC32\"");
        }
        ReplayPresent p;
        const auto time = Number(w[0], MaxReplayMs);
        if (!time)
            return fail("the time \"" + std::string(w[0]) +
                        "\" is not whole milliseconds up to a day");
        p.timeMs = static_cast<int64_t>(*time);
        if (!r.trail.empty() && p.timeMs < r.trail.back().timeMs)
            return fail("the time goes backwards");
        int kind = -1;
        for (int k = 0; k < 4; ++k)
            if (w[1] == KindNames[k]) kind = k;
        if (kind < 0) return fail("\"" + std::string(w[1]) + "\" is not copy, fade, cycle or wait");
        p.kind = static_cast<PresentKind>(kind);
        const auto screen = Crc(w[2]);
        const auto palette = w[3] == "=" && !r.trail.empty()
                                 ? std::optional<uint32_t>(r.trail.back().paletteCrc)
                                 : Crc(w[3]);
        if (!screen || !palette)
            return fail("a CRC is eight lower-case hex digits (the palette's may be \"=\" after "
                        "the first)");
        p.screenCrc = *screen;
        p.paletteCrc = *palette;
        r.trail.push_back(p);
    }
    if (!r.events.empty() && r.events.back().place.presents > trailSize) {
        lineNumber = lastEventLine;
        return fail("the place is after present point " +
                    std::to_string(r.events.back().place.presents) + " but the trail (line " +
                    std::to_string(trailLine) + ") has " + std::to_string(trailSize));
    }

    if (!next()) return fail("the file ends before its end line (cut short?)");
    {
        const auto w = Words(line);
        if (w[0] != "end")
            return fail("the trail holds " + std::to_string(trailSize) +
                        " present points; an end line was expected here");
        const bool cut = w.size() == 3 && w[2] == "cut";
        const auto code = w.size() == 2 || cut ? Number(w[1], 255) : std::nullopt;
        if (!code)
            return fail("the end line must be \"end CODE\" or \"end CODE cut\" (the exit code, "
                        "0 to 255)");
        r.exitCode = static_cast<int>(*code);
        r.cut = cut;
    }
    if (next()) return fail("text after the end line");
    return r;
}
