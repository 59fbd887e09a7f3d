/*
 * Converts replays between their in-memory form, a line-based text file and a compact base64url
 * link code. FormatReplay writes a header, the sound line and one line per event. It then writes
 * either the full trail of present points or per-stretch checks with a digest, then an optional
 * held line and the end line. ParseReplay reads the same sections in that order and refuses
 * out-of-range values, times or places that go backwards, and counts that disagree, with an error
 * naming the line. AppendPresentRecord, TrailStretches and DigestAdd define the bytes that stretch
 * CRCs and the digest cover, which playback builds the same way. The link code packs the same data
 * as varints, keeping 16 bits of each stretch CRC and only the run's last time.
 */
#include "replay_file.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bios_keys.h"
#include "crc32.h"
#include "host_file.h"
#include "machine.h"

namespace {

// More than a day of presents (70.086 a second) or keys is no run.
constexpr uint64_t MaxTrail = 10'000'000;
constexpr std::size_t MaxEvents = 1'000'000;

// Indexed by PresentKind's value; FormatReplay writes these names and the trail parser maps them
// back by position, so the order must follow the enum.
const char* const KindNames[] = {"copy", "fade", "cycle", "wait"};

// Nanoseconds as milliseconds with six decimals: 1'234'567'890 ns gives "1234.567890".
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

// Splits on spaces and tabs only and drops empty words; a line of only spaces yields no words.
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
    // Up to 19 digits, so any accepted text fits in uint64_t. Leading zeros are accepted ("007" is
    // 7); a sign, a space or an empty text is not.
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
    // "12.5" gives 12 ms as 12'000'000 ns plus a fraction of 500'000, so 12'500'000 ns. "12." and
    // ".5" are refused.
    const std::size_t dot = text.find('.');
    const auto ms = Number(text.substr(0, dot), MaxReplayMs);
    if (!ms) return std::nullopt;
    int64_t ns = static_cast<int64_t>(*ms) * 1'000'000;
    // No dot: whole milliseconds.
    if (dot == std::string_view::npos) return ns;
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6 || !Number(fraction, 999'999)) return std::nullopt;
    int64_t part = static_cast<int64_t>(*Number(fraction, 999'999));
    // Scales the fraction to six digits, so "5" becomes 500000 ns.
    for (std::size_t i = fraction.size(); i < 6; ++i) part *= 10;
    ns += part;
    // Exactly a day is allowed; anything past it is not.
    if (ns > MaxReplayMs * 1'000'000) return std::nullopt;
    return ns;
}

// Exactly digits lower-case hex digits, high first; upper-case letters and any other length are
// refused.
std::optional<uint64_t> Hex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

std::optional<uint32_t> Crc(std::string_view text) {
    const auto value = Hex(text, 8);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

// The name of one key: a character, or 0 and a scan code.
std::string KeyName(uint8_t character, std::optional<uint8_t> scan) {
    // A scan code is written as a named key, then as "alt-" and a letter, else as "scan-N". A
    // character is written as a named key without a scan code, then as itself, else as "char-N".
    // ParseKeyValues reads all of these forms.
    if (scan) {
        for (const NamedKey& k : NamedKeys())
            if (k.scan == *scan) return std::string(k.name);
        for (char c = 'a'; c <= 'z'; ++c)
            if (LetterScanCode(c) == *scan) return std::string("alt-") + c;
        return "scan-" + std::to_string(*scan);
    }
    for (const NamedKey& k : NamedKeys())
        if (!k.scan && k.character == character) return std::string(k.name);
    // Space and control characters are never written as themselves, since words are split on
    // spaces; they fall through to "char-N".
    if (character > 32 && character < 127) return std::string(1, static_cast<char>(character));
    return "char-" + std::to_string(character);
}

std::string Hex16(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

uint64_t Replay::Presents() const {
    // A full trail counts its entries; a sparse replay sums its stretches' counts.
    if (!trail.empty()) return trail.size();
    uint64_t n = 0;
    for (const ReplayStretch& s : stretches) n += s.presents;
    return n;
}

bool Replay::PlaysMusic() const {
    switch (sound.kind) {
    case ReplaySound::Kind::Given:
        return sound.choice > 0;
    case ReplaySound::Kind::Default:
        return true;
    case ReplaySound::Kind::Asked:
        break;
    }
    // The key that answered: 0 is no sound; Enter and an output's number play.
    uint64_t n = 0;
    for (const ReplayEvent& e : events)
        for (uint8_t v : e.values)
            if (++n == sound.answerKey) return v != '0';
    return false; // ended before an answer
}

int64_t Replay::LastPresentMs() const {
    // -1 when no time is known: no presents, or a link whose last stretch knows no time.
    if (!trail.empty()) return trail.back().timeMs;
    return stretches.empty() ? -1 : stretches.back().toMs;
}

void AppendPresentRecord(std::string& to, const ReplayPresent& p) {
    // 17 little-endian bytes per present: 8 of time, 1 of kind, 4 of screen CRC, 4 of palette CRC.
    // Stretch CRCs and the digest cover these bytes, so recording and playback must build them
    // identically.
    const auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) to += static_cast<char>(v >> 8 * i & 0xFF);
    };
    put(static_cast<uint64_t>(p.timeMs), 8);
    put(static_cast<uint64_t>(p.kind), 1);
    put(p.screenCrc, 4);
    put(p.paletteCrc, 4);
}

std::vector<ReplayStretch> TrailStretches(const std::vector<ReplayPresent>& trail) {
    // A new stretch starts at the first present that is at least ReplayStretchMs past the current
    // stretch's first time. With S for ReplayStretchMs, presents at F, F+S-1 and F+S make one
    // stretch of two presents ending at F+S-1, and one stretch holding F+S.
    std::vector<ReplayStretch> stretches;
    std::string records;
    const auto close = [&] {
        // Each stretch's CRC covers only the records of its own presents; clearing records starts
        // the next.
        stretches.back().crc =
            Crc32Bytes(reinterpret_cast<const uint8_t*>(records.data()), records.size());
        records.clear();
    };
    for (const ReplayPresent& p : trail) {
        if (stretches.empty() || p.timeMs >= stretches.back().fromMs + ReplayStretchMs) {
            if (!stretches.empty()) close();
            stretches.push_back({p.timeMs, p.timeMs, 0, 0});
        }
        stretches.back().toMs = p.timeMs;
        ++stretches.back().presents;
        AppendPresentRecord(records, p);
    }
    if (!stretches.empty()) close();
    return stretches;
}

uint64_t DigestAdd(uint64_t digest, const ReplayPresent& p) {
    // Xors each record byte into the digest, then multiplies by a fixed 64-bit constant, so both
    // the bytes and the order of the presents matter.
    std::string record;
    AppendPresentRecord(record, p);
    for (char c : record) digest = (digest ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return digest;
}

uint64_t TrailDigest(const std::vector<ReplayPresent>& trail) {
    uint64_t digest = DigestStart;
    for (const ReplayPresent& p : trail) digest = DigestAdd(digest, p);
    return digest;
}

std::string KeyValuesText(const std::vector<uint8_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!text.empty()) text += ' ';
        // A 0 followed by another value is one key given by its scan code and is written as one
        // name. For example, {'x', 0, 30} gives "x" followed by the name for scan code 30. A
        // trailing 0 is written as a character.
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
        // A single printable character other than space is taken as itself, before any name is
        // looked up.
        if (word.size() == 1 && word[0] > 32 && word[0] < 127) {
            values.push_back(static_cast<uint8_t>(word[0]));
        } else if (word.starts_with("char-")) {
            const auto n = Number(word.substr(5), 255);
            if (!n) return std::nullopt;
            values.push_back(static_cast<uint8_t>(*n));
        } else if (word.starts_with("scan-")) {
            const auto n = Number(word.substr(5), 255);
            if (!n) return std::nullopt;
            // A scan code is stored as a 0 followed by the code, the pair KeyValuesText writes
            // back as one name.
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
    // A key line with no keys is refused.
    if (values.empty()) return std::nullopt;
    return values;
}

std::string FormatReplay(const Replay& r, ReplayTrail trailKind) {
    std::string out = "tarnwick replay " + std::to_string(ReplayVersion) + "\n";
    out += "# A run of tarnwick: play it with tarnwick --replay FILE.\n";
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
        // The names follow ReplayEvent::Kind's values in order, and the parser maps them back by
        // name.
        out += names[static_cast<int>(e.kind)];
        out += ' ' + TimeText(e.timeNs) + ' ' + std::to_string(e.place.presents) + ' ' +
               std::to_string(e.place.looks);
        if (e.kind == ReplayEvent::Kind::Keys) out += ' ' + KeyValuesText(e.values);
        out += '\n';
    }
    // The full trail is written only when asked for and the replay has one. Otherwise stretch
    // checks are written, computed from the trail or taken as stored from a link.
    if (trailKind == ReplayTrail::Full && !r.Sparse()) {
        out += "# each present point: TIME_MS KIND SCREEN_CRC32 PALETTE_CRC32 (=: as before)\n";
        out += "trail " + std::to_string(r.trail.size()) + "\n";
        const ReplayPresent* last = nullptr;
        for (const ReplayPresent& p : r.trail) {
            out +=
                std::to_string(p.timeMs) + ' ' + KindNames[static_cast<int>(p.kind)] + ' ' +
                Hex8(p.screenCrc) + ' ' +
                (last && last->paletteCrc == p.paletteCrc ? std::string("=") : Hex8(p.paletteCrc)) +
                '\n';
            last = &p;
        }
    } else {
        const bool fromTrail = !r.Sparse();
        const std::vector<ReplayStretch> stretches =
            fromTrail ? TrailStretches(r.trail) : r.stretches;
        out += "# the present points, checked a stretch at a time:\n"
               "# check FIRST_MS LAST_MS PRESENTS CRC32, then a digest of them all\n";
        out += "presents " + std::to_string(r.Presents()) + "\n";
        // A replay from a link knows no times, and 16 bits of each CRC.
        const bool short16 = !fromTrail && r.stretchCrcBits == 16;
        for (const ReplayStretch& c : stretches)
            out += "check " +
                   (c.fromMs < 0 ? "- " + (c.toMs < 0 ? std::string("-") : std::to_string(c.toMs))
                                 : std::to_string(c.fromMs) + ' ' + std::to_string(c.toMs)) +
                   ' ' + std::to_string(c.presents) + ' ' +
                   (short16 ? Hex8(c.crc).substr(4) : Hex8(c.crc)) + '\n';
        out += "digest " + Hex16(fromTrail ? TrailDigest(r.trail) : r.digest) + "\n";
    }
    if (r.heldMs >= 0) out += "held " + std::to_string(r.heldMs) + "\n";
    out += "end " + std::to_string(r.exitCode) + (r.cut ? " cut\n" : "\n");
    return out;
}

std::optional<Replay> ParseReplay(std::string_view text, std::string& error) {
    Replay r;
    std::size_t lineNumber = 0, at = 0;
    const auto fail = [&](const std::string& why) -> std::optional<Replay> {
        // lineNumber is that of the line next read last, so errors point at the line that failed.
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    // The next line that is neither blank nor a comment; false at the end.
    std::string_view line;
    const auto next = [&]() {
        while (at < text.size()) {
            // A last line without a newline runs to the end of the text.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            line = text.substr(at, end - at);
            at = end + 1;
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first != std::string_view::npos && line[first] != '#') return true;
        }
        // At the end the count moves one past the last line, so "ends before" errors name the line
        // after it.
        ++lineNumber;
        return false;
    };

    // The first line, exactly: what the file is and its version. A Windows
    // editor may put a byte-order mark before it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A NUL byte anywhere marks data that is not text.
    if (text.find('\0') != std::string_view::npos) {
        lineNumber = 1;
        return fail("not a tarnwick replay (a text file was expected)");
    }
    uint64_t version = 0;
    {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view first = text.substr(0, end);
        at = end + 1;
        lineNumber = 1;
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        const auto words = Words(first);
        // The header is matched by words, so spacing may vary, but no comment or blank line may
        // come before it.
        if (words.size() != 3 || words[0] != "tarnwick" || words[1] != "replay")
            return fail("not a tarnwick replay (it must begin \"tarnwick replay " +
                        std::to_string(ReplayVersion) + "\")");
        const auto number = Number(words[2], 1'000'000);
        if (!number || *number == 0)
            return fail("the version \"" + std::string(words[2]) + "\" is not a number from 1");
        version = *number;
        if (version > ReplayVersion)
            return fail("made by a newer Tarnwick (version " + std::to_string(version) +
                        "); this one reads versions up to " + std::to_string(ReplayVersion));
    }

    // next only returns a line with a character other than space or tab, so w[0] always exists
    // below.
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

    // The events, in the order the run took them, up to the trail (a line
    // for each present point) or, from version 2, the sparse check.
    uint64_t trailSize = 0;
    bool sparse = false;
    std::size_t lastEventLine = 0;
    for (;;) {
        if (!next()) return fail("the file ends before its trail (cut short?)");
        const auto w = Words(line);
        // "trail" is read in any version; "presents" only from version 2.
        if (w[0] == "trail" || (version >= 2 && w[0] == "presents")) {
            const auto n = w.size() == 2 ? Number(w[1], MaxTrail) : std::nullopt;
            if (!n)
                return fail("the " + std::string(w[0]) + " line must be \"" + std::string(w[0]) +
                            " N\" (N up to " + std::to_string(MaxTrail) + ")");
            trailSize = *n;
            sparse = w[0] == "presents";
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
            return fail("\"" + std::string(w[0]) + "\": a key, break, close or " +
                        (version >= 2 ? "presents" : "trail") + " line was expected");
        const bool keys = e.kind == ReplayEvent::Kind::Keys;
        // Keys lines need at least one key; break and close lines have exactly four words.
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
            // The words are views into line, so the fifth word's pointer offset gives where the
            // key names start in the raw line.
            const std::size_t from = w[4].data() - line.data();
            const auto values = ParseKeyValues(line.substr(from));
            if (!values) return fail("unknown key in \"" + std::string(line.substr(from)) + "\"");
            e.values = *values;
        }
        // Times and places must not go backwards, and only key events may be followed: a break or
        // close must be the last event.
        if (!r.events.empty()) {
            const ReplayEvent& before = r.events.back();
            if (e.timeNs < before.timeNs) return fail("the time goes backwards");
            if (e.place < before.place) return fail("the place goes backwards");
            if (before.kind != ReplayEvent::Kind::Keys)
                return fail("nothing can follow a break or close");
        }
        // Caps the events, so a damaged file cannot grow them without limit.
        if (r.events.size() == MaxEvents)
            return fail("more than " + std::to_string(MaxEvents) + " key lines");
        r.events.push_back(std::move(e));
        // Kept so that the later check of the last event's place can point back at its line.
        lastEventLine = lineNumber;
    }

    // The trail: one line for each present point; or the checks of its
    // stretches, then the digest.
    const std::size_t trailLine = lineNumber;
    if (sparse) {
        uint64_t checked = 0;
        for (;;) {
            if (!next()) return fail("the file ends before its digest line (cut short?)");
            const auto w = Words(line);
            if (w[0] == "digest") {
                const auto digest = w.size() == 2 ? Hex(w[1], 16) : std::nullopt;
                if (!digest)
                    return fail("the digest line must be \"digest\" and 16 lower-case hex digits");
                if (checked != trailSize)
                    return fail("the checks hold " + std::to_string(checked) +
                                " present points, the presents line (line " +
                                std::to_string(trailLine) + ") " + std::to_string(trailSize));
                r.digest = *digest;
                break;
            }
            if (w[0] != "check" || w.size() != 5)
                return fail("check lines are \"check FIRST_MS LAST_MS PRESENTS CRC32\", then "
                            "a digest line");
            // "- -": times not known (written from a link), in every line or none;
            // the last line may know its last time ("- LAST_MS", the run's length).
            const auto from = Number(w[1], MaxReplayMs), to = Number(w[2], MaxReplayMs);
            // Either "- -", or "-" with a known last time, as in "- 5230".
            const bool timeless = w[1] == "-" && (w[2] == "-" || to);
            if ((!from || !to) && !timeless)
                return fail("the times \"" + std::string(w[1]) + " " + std::string(w[2]) +
                            "\" are not whole milliseconds up to a day");
            // Times must be known in every check line or in none.
            if (!r.stretches.empty() && timeless != (r.stretches.back().fromMs < 0))
                return fail("the times are known in some check lines only");
            // Only the last timeless line may know its time, so nothing may follow a line that
            // does.
            if (timeless && !r.stretches.empty() && r.stretches.back().toMs >= 0)
                return fail("only the last check line from a link knows a time");
            ReplayStretch c{timeless ? -1 : static_cast<int64_t>(*from),
                            to ? static_cast<int64_t>(*to) : -1, 0, 0};
            // Stretches must not overlap: each starts after the previous one's last time.
            if ((!timeless && c.toMs < c.fromMs) ||
                (!timeless && !r.stretches.empty() && c.fromMs <= r.stretches.back().toMs))
                return fail("the time goes backwards");
            // A stretch spans less than ReplayStretchMs from its first present to its last, as
            // TrailStretches makes them.
            if (!timeless && c.toMs - c.fromMs >= ReplayStretchMs)
                return fail("a stretch is shorter than " + std::to_string(ReplayStretchMs) + " ms");
            const auto n = Number(w[3], MaxTrail);
            // A stretch of one present must have equal first and last times.
            if (!n || *n == 0 || (*n == 1 && !timeless && c.toMs != c.fromMs))
                return fail("the count \"" + std::string(w[3]) +
                            "\" is not the present points from the first to the last");
            checked += *n;
            if (checked > trailSize)
                return fail("the checks hold more than the " + std::to_string(trailSize) +
                            " present points of the presents line (line " +
                            std::to_string(trailLine) + ")");
            // Four digits: the 16 bits a link keeps, in every line or none.
            const int bits = w[4].size() == 4 ? 16 : 32;
            const auto crc = Hex(w[4], bits / 4);
            if (!crc || (!r.stretches.empty() && bits != r.stretchCrcBits))
                return fail("a CRC is eight lower-case hex digits (four in every line, from a "
                            "link)");
            r.stretchCrcBits = bits;
            c.presents = static_cast<uint32_t>(*n);
            c.crc = static_cast<uint32_t>(*crc);
            r.stretches.push_back(c);
        }
    }
    // Runs zero times for a sparse replay, whose checks were read above.
    for (uint64_t i = 0; i < (sparse ? 0 : trailSize); ++i) {
        if (!next())
            return fail("the trail ends after " + std::to_string(i) + " of its " +
                        std::to_string(trailSize) + " present points (cut short?)");
        const auto w = Words(line);
        if (w.size() != 4) {
            // An end line here means the trail holds fewer lines than it announced.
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
        // "=" reuses the previous line's palette CRC; on the first trail line it is refused as a
        // CRC.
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
    // An event cannot come after more present points than the run had. The error points back at
    // the last event line.
    if (!r.events.empty() && r.events.back().place.presents > trailSize) {
        lineNumber = lastEventLine;
        return fail("the place is after present point " +
                    std::to_string(r.events.back().place.presents) + " but the trail (line " +
                    std::to_string(trailLine) + ") has " + std::to_string(trailSize));
    }

    if (!next()) return fail("the file ends before its end line (cut short?)");
    // How long the closing screen was held, where it was.
    if (const auto w = Words(line); w[0] == "held") {
        const auto ms = w.size() == 2 ? Number(w[1], MaxReplayMs) : std::nullopt;
        if (!ms) return fail("the held line must be \"held MS\" (whole milliseconds up to a day)");
        r.heldMs = static_cast<int64_t>(*ms);
        if (!next()) return fail("the file ends before its end line (cut short?)");
    }
    {
        const auto w = Words(line);
        if (w[0] != "end")
            return fail(sparse ? std::string("an end line was expected after the digest")
                               : "the trail holds " + std::to_string(trailSize) +
                                     " present points; an end line was expected here");
        const bool cut = w.size() == 3 && w[2] == "cut";
        // The exit code must be 0 to 255, with an optional "cut" after it.
        const auto code = w.size() == 2 || cut ? Number(w[1], 255) : std::nullopt;
        if (!code)
            return fail("the end line must be \"end CODE\" or \"end CODE cut\" (the exit code, "
                        "0 to 255)");
        r.exitCode = static_cast<int>(*code);
        r.cut = cut;
    }
    // Only blank and comment lines may follow the end line.
    if (next()) return fail("text after the end line");
    return r;
}

std::optional<Replay> LoadReplay(const std::string& path, std::string& error) {
    // A day's run with every key is far less.
    constexpr int64_t MaxReplayBytes = 512 << 20;
    host::ReadOnlyFile file(path.c_str());
    const std::string name = "the replay " + path;
    if (!file.IsOpen()) {
        error = name + (file.OpenError() == 2 ? " does not exist" : " cannot be read");
        return std::nullopt;
    }
    // The size is checked before the whole file is held in memory; a negative size is refused too.
    const int64_t size = file.Size();
    if (size < 0 || size > MaxReplayBytes) {
        error = name + " is too large for a replay";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    const int64_t got = file.Read(text.data(), text.size());
    if (got < 0) {
        error = name + " cannot be read";
        return std::nullopt;
    }
    // A short read keeps only the bytes read, and the parser judges what remains.
    text.resize(static_cast<std::size_t>(got));
    std::optional<Replay> replay = ParseReplay(text, error);
    if (!replay) error = name + " is damaged: " + error;
    return replay;
}

// ---- Links -----------------------------------------------------------------------

namespace {

constexpr uint8_t LinkVersion = 2;
const char Base64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void PutVarint(std::string& out, uint64_t v) {
    // Seven bits per byte, low bits first, with the high bit set on all but the last: 300 gives
    // the bytes 0xAC 0x02.
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

uint64_t ZigZag(int64_t v) {
    // Small magnitudes map to small values: 0 to 0, -1 to 1, 1 to 2, -2 to 3.
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// Reads the bytes of a link; every read is checked against the end.
class LinkReader {
  public:
    explicit LinkReader(const std::string& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ == bytes_.size(); }
    // Fails when a value is over max, when the bytes run out mid-number, or after ten bytes.
    std::optional<uint64_t> Varint(uint64_t max) {
        uint64_t v = 0;
        for (int shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
            const auto b = static_cast<uint8_t>(bytes_[at_++]);
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v <= max ? std::optional<uint64_t>(v) : std::nullopt;
        }
        return std::nullopt;
    }
    std::optional<uint64_t> Fixed(int bytes) {
        // Compared as the bytes remaining, which does not wrap, since reads never move at_ past
        // the end.
        if (bytes_.size() - at_ < static_cast<std::size_t>(bytes)) return std::nullopt;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_++])) << 8 * i;
        return v;
    }

  private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

} // namespace

std::string ReplayLinkCode(const Replay& r) {
    std::string bytes(1, static_cast<char>(LinkVersion));
    const uint64_t soundValue = r.sound.kind == ReplaySound::Kind::Given
                                    ? static_cast<uint64_t>(r.sound.choice)
                                : r.sound.kind == ReplaySound::Kind::Asked ? r.sound.answerKey
                                                                           : 0;
    // The sound's kind goes in the low two bits, and its choice or answer key above them.
    PutVarint(bytes, static_cast<uint64_t>(r.sound.kind) | soundValue << 2);
    // The exit code goes above the cut flag in bit 0, so "end 3 cut" gives 7.
    PutVarint(bytes, static_cast<uint64_t>(r.exitCode) << 1 | (r.cut ? 1 : 0));
    PutVarint(bytes, r.events.size());
    int64_t tick = 0;
    uint32_t presents = 0;
    for (const ReplayEvent& e : r.events) {
        // One byte for most: the kind, the looks (3: more, written after),
        // whether the time is on a tick, the key values' count (0: more).
        const int64_t k = RetraceTickAtOrBefore(e.timeNs);
        const int64_t past = e.timeNs - RetraceTickNs(k);
        const std::size_t n = e.values.size();
        // head = kind + 3 * looks (3 meaning more) + 12 if on a tick + 24 * values (0 meaning 5 or
        // more). For example, 1 look on a tick with 2 values gives kind + 3 + 12 + 48. The largest
        // head is 2 + 9 + 12 + 96 = 119, the bound the parser enforces.
        PutVarint(bytes, static_cast<uint64_t>(e.kind) + 3 * std::min<uint64_t>(e.place.looks, 3) +
                             12 * (past == 0 ? 1 : 0) + 24 * (n < 5 ? n : 0));
        if (e.place.looks >= 3) PutVarint(bytes, e.place.looks - 3);
        if (e.kind == ReplayEvent::Kind::Keys && n >= 5) PutVarint(bytes, n);
        // In a frame loop the clock moves a tick a present point.
        const int64_t presentsOn = e.place.presents - presents;
        // Both the presents and the ticks are written as differences from the previous event, so
        // consecutive events stay small.
        PutVarint(bytes, static_cast<uint64_t>(presentsOn));
        // The tick is written relative to the previous event's tick plus the presents since, so a
        // frame loop advancing one tick per present writes 0. ZigZag keeps a negative difference
        // small.
        PutVarint(bytes, ZigZag(k - tick - presentsOn));
        // The time past the tick, in nanoseconds, is written only when the event is not exactly on
        // a tick.
        if (past != 0) PutVarint(bytes, static_cast<uint64_t>(past));
        bytes.append(e.values.begin(), e.values.end());
        tick = k;
        presents = e.place.presents;
    }
    const std::vector<ReplayStretch> stretches = r.Sparse() ? r.stretches : TrailStretches(r.trail);
    PutVarint(bytes, r.Presents());
    // The run's length: the last present point's time, plus one (0: none).
    PutVarint(bytes, static_cast<uint64_t>(std::max<int64_t>(r.LastPresentMs(), -1) + 1));
    PutVarint(bytes, stretches.size());
    for (const ReplayStretch& c : stretches) {
        PutVarint(bytes, c.presents);
        // Only the low 16 bits of each stretch CRC go into the link, low byte first.
        bytes += static_cast<char>(c.crc & 0xFF);
        bytes += static_cast<char>(c.crc >> 8 & 0xFF);
    }
    const uint64_t digest = r.Sparse() ? r.digest : TrailDigest(r.trail);
    // The digest is written as 8 little-endian bytes.
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(digest >> 8 * i & 0xFF);
    // Last and only when known: a link without it reads as before.
    if (r.heldMs >= 0) PutVarint(bytes, static_cast<uint64_t>(r.heldMs));

    std::string code;
    uint32_t bits = 0;
    int held = 0;
    // Packs the bytes high bits first into 6-bit digits, without padding characters.
    for (char c : bytes) {
        bits = bits << 8 | static_cast<uint8_t>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            code += Base64Url[bits >> held & 0x3F];
        }
    }
    // Leftover bits are shifted up to fill one last digit. One byte gives two characters, the
    // second holding the byte's low 2 bits above four zero bits.
    if (held > 0) code += Base64Url[bits << (6 - held) & 0x3F];
    return code;
}

std::optional<Replay> ParseReplayLinkCode(std::string_view code, std::string& error) {
    const auto fail = [&](const std::string& why) -> std::optional<Replay> {
        error = "the link is damaged: " + why;
        return std::nullopt;
    };
    std::string bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : code) {
        // strchr would match the string's terminator for a NUL character, so NUL is refused first.
        const char* at = c ? std::strchr(Base64Url, c) : nullptr;
        if (!at) return fail("it holds characters a replay link never has");
        bits = bits << 6 | static_cast<uint32_t>(at - Base64Url);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>(bits >> held & 0xFF);
        }
    }
    // A whole code leaves fewer than six spare bits, all zero, as ReplayLinkCode pads them. For
    // example, 4 bytes make 6 characters, 36 bits, with 4 spare zero bits.
    if (held >= 6 || (bits & ((1u << held) - 1)) != 0) return fail("it was cut short");
    LinkReader in(bytes);
    const auto version = in.Fixed(1);
    if (!version) return fail("it is empty");
    if (*version > LinkVersion)
        return fail("made by a newer Tarnwick (version " + std::to_string(*version) + ")");
    // Only the current link version is read; older versions are refused.
    if (*version != LinkVersion) return fail("it is not a replay link");

    Replay r;
    const auto sound = in.Varint(MaxTrail * 64 * 4);
    const auto end = in.Varint(511);
    const auto events = in.Varint(MaxEvents);
    if (!sound || !end || !events || (*sound & 3) == 3 || ((*sound & 3) == 0 && *sound >> 2 > 9))
        return fail("its head is wrong");
    r.sound.kind = static_cast<ReplaySound::Kind>(*sound & 3);
    if (r.sound.kind == ReplaySound::Kind::Given) r.sound.choice = static_cast<int>(*sound >> 2);
    if (r.sound.kind == ReplaySound::Kind::Asked) r.sound.answerKey = *sound >> 2;
    // Default carries no value, so any bits above its kind make the head wrong.
    if (r.sound.kind == ReplaySound::Kind::Default && *sound >> 2 != 0)
        return fail("its head is wrong");
    r.exitCode = static_cast<int>(*end >> 1);
    r.cut = (*end & 1) != 0;

    int64_t tick = 0;
    uint32_t presents = 0;
    for (uint64_t i = 0; i < *events; ++i) {
        const auto head = in.Varint(119);
        if (!head) return fail("event " + std::to_string(i) + " is wrong");
        ReplayEvent e;
        // Unpacks the head in the same layout ReplayLinkCode packs it: kind, looks, on tick,
        // count.
        e.kind = static_cast<ReplayEvent::Kind>(*head % 3);
        uint64_t looks = *head / 3 % 4;
        const bool onTick = *head / 12 % 2 != 0;
        uint64_t n = *head / 24;
        const bool keys = e.kind == ReplayEvent::Kind::Keys;
        if (looks == 3) {
            const auto more = in.Varint(UINT32_MAX - 3);
            if (!more) return fail("event " + std::to_string(i) + " is wrong");
            looks += *more;
        }
        // For key events, a count of 0 in the head means the count follows, from 5 to 1024.
        if (keys && n == 0) {
            const auto many = in.Varint(1024);
            if (!many || *many < 5) return fail("event " + std::to_string(i) + " is wrong");
            n = *many;
        }
        // Break and close events carry no key values.
        if (!keys && n != 0) return fail("event " + std::to_string(i) + " is wrong");
        const auto presentsOn = in.Varint(MaxTrail);
        const auto ticksOff = in.Varint(UINT64_MAX);
        if (!presentsOn || !ticksOff || presents + *presentsOn > MaxTrail)
            return fail("event " + std::to_string(i) + " is wrong");
        // Reverses ZigZag: 3 gives -2 and 2 gives 1.
        const auto ticksOffBy = static_cast<int64_t>(*ticksOff >> 1 ^ (~(*ticksOff & 1) + 1));
        const int64_t k = tick + static_cast<int64_t>(*presentsOn) + ticksOffBy;
        // Retrace ticks in a day at 70.086 a second; this bounds the tick and its offset.
        const int64_t dayTicks = MaxReplayMs * 70086 / 1'000'000;
        if (ticksOffBy < -static_cast<int64_t>(MaxTrail) || ticksOffBy > dayTicks || k < tick ||
            k > dayTicks)
            return fail("event " + std::to_string(i) + "'s time is out of range");
        int64_t past = 0;
        if (!onTick) {
            // A time off the tick lies strictly between this tick and the next, so past runs from
            // 1 to the gap between them minus one.
            const auto p =
                in.Varint(static_cast<uint64_t>(RetraceTickNs(k + 1) - RetraceTickNs(k) - 1));
            if (!p || *p == 0) return fail("event " + std::to_string(i) + "'s time is wrong");
            past = static_cast<int64_t>(*p);
        }
        e.timeNs = RetraceTickNs(k) + past;
        e.place = {presents + static_cast<uint32_t>(*presentsOn), static_cast<uint32_t>(looks)};
        for (uint64_t v = 0; v < n; ++v) {
            const auto value = in.Fixed(1);
            if (!value) return fail("it was cut short");
            e.values.push_back(static_cast<uint8_t>(*value));
        }
        if (e.timeNs > MaxReplayMs * 1'000'000)
            return fail("event " + std::to_string(i) + "'s time is out of range");
        // The same ordering rules as the text file: no time or place goes backwards, and only key
        // events may be followed.
        if (!r.events.empty()) {
            const ReplayEvent& before = r.events.back();
            if (e.timeNs < before.timeNs || e.place < before.place ||
                before.kind != ReplayEvent::Kind::Keys)
                return fail("event " + std::to_string(i) + " goes backwards");
        }
        tick = k;
        presents = e.place.presents;
        r.events.push_back(std::move(e));
    }

    const auto total = in.Varint(MaxTrail);
    const auto lastMs = in.Varint(MaxReplayMs + 1);
    const auto count = in.Varint(MaxTrail);
    // The stretches cannot outnumber the presents, and no event may come after more present points
    // than the run had.
    if (!total || !lastMs || !count || *count > *total || presents > *total)
        return fail("its check is wrong");
    uint64_t checked = 0;
    for (uint64_t i = 0; i < *count; ++i) {
        const auto n = in.Varint(MaxTrail);
        const auto crc = in.Fixed(2);
        if (!n || !crc || *n == 0 || checked + *n > *total) return fail("its check is wrong");
        checked += *n;
        // A link's stretches carry no times (-1) and a 16-bit CRC.
        r.stretches.push_back({-1, -1, static_cast<uint32_t>(*n), static_cast<uint32_t>(*crc)});
    }
    const auto digest = in.Fixed(8);
    if (!digest || checked != *total) return fail("its check is wrong");
    // Only the last stretch learns a time, the run's last present at lastMs - 1; a stored 0 leaves
    // it at -1, unknown.
    if (!r.stretches.empty()) r.stretches.back().toMs = static_cast<int64_t>(*lastMs) - 1;
    // The hold is optional and last, so a link that ends here is read without it.
    if (!in.AtEnd()) {
        const auto held = in.Varint(MaxReplayMs);
        if (!held) return fail("its hold is wrong");
        r.heldMs = static_cast<int64_t>(*held);
    }
    if (!in.AtEnd()) return fail("it goes on after its end");
    // Tells the player and FormatReplay to compare and write only 16 bits of each CRC.
    r.stretchCrcBits = 16;
    r.digest = *digest;
    return r;
}
