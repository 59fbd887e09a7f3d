/*
 * Checks that a replay survives being written and read back, as a file and as a link, and that
 * damaged input is refused with a message saying where. Sample() is the shared run: each test
 * formats it or a changed copy, parses the result and compares with ExpectSame, or damages the
 * text and compares the error's start. SampleText() writes the full trail, and the line numbers in
 * the damaged-file cases follow its layout. TrailAt() builds trails whose presents differ by time,
 * for the tests of stretches and links. Errors are matched with rfind(prefix, 0), so each message
 * must begin with the expected words.
 */
#include "replay_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "crc32.h"

namespace {

// The shared run: keys at one time but rising looks, key values that come in pairs or above 127, a
// break as the last event, and a cut run. Its break sits at present 6, the trail's own count;
// place 7 is refused further down.
Replay Sample() {
    Replay r;
    // Asked, answered by key value 2: counted across the events, that is the ' ' that opens the
    // second event.
    r.sound = {ReplaySound::Kind::Asked, 0, 2};
    // Events 1 and 2 share a time and a present count, so only their looks (0 then 1) keep them in
    // order.
    r.events = {
        {ReplayEvent::Kind::Keys, 1'000'000'000, {2, 3}, {'1'}},
        {ReplayEvent::Kind::Keys, 1'234'567'891, {5, 0}, {' ', 0, 59, '+', 0, 30, 0, 99, 200, 13}},
        {ReplayEvent::Kind::Keys, 1'234'567'891, {5, 1}, {'-', '#'}},
        {ReplayEvent::Kind::Break, 2'000'000'000, {6, 0}, {}},
    };
    // Some palettes repeat the present before them; the full trail writes such a palette as "=".
    // The first present has nothing before it and must write its palette out.
    r.trail = {{0, PresentKind::Wait, 0, 0x01234567},
               {500, PresentKind::Wait, 0xdeadbeef, 0x01234567},
               {1000, PresentKind::Copy, 0xffffffff, 0x89abcdef},
               {1014, PresentKind::Fade, 1, 0x89abcdef},
               {1028, PresentKind::Cycle, 2, 3},
               {1042, PresentKind::Copy, 4, 3}};
    // With cut set, the end line reads "end 255 cut", which the damaged-file cases edit.
    r.exitCode = 255;
    r.cut = true;
    return r;
}

// The replay with its full trail: a line a present.
std::string SampleText() {
    // The damaged-file cases count lines in this text: each present is on a line of its own.
    return FormatReplay(Sample(), ReplayTrail::Full);
}

// Compares everything a run needs to play again. The stretches, digest and CRC width are left to
// the tests of the sparse check and links, where only one side has a trail.
void ExpectSame(const Replay& a, const Replay& b) {
    EXPECT_EQ(a.sound, b.sound);
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        // Names the index of the event that differs.
        SCOPED_TRACE(i);
        EXPECT_EQ(a.events[i].kind, b.events[i].kind);
        EXPECT_EQ(a.events[i].timeNs, b.events[i].timeNs);
        EXPECT_EQ(a.events[i].place, b.events[i].place);
        EXPECT_EQ(a.events[i].values, b.events[i].values);
    }
    // For a sparse or link replay both trails are empty, so this passes on the check alone.
    EXPECT_EQ(a.trail, b.trail);
    EXPECT_EQ(a.exitCode, b.exitCode);
    EXPECT_EQ(a.cut, b.cut);
    EXPECT_EQ(a.heldMs, b.heldMs);
}

TEST(ReplayFile, RoundTripKeepsEverything) {
    // The full trail, so the parsed trail can be compared one present at a time.
    const std::string text = SampleText();
    std::string error;
    const auto back = ParseReplay(text, error);
    ASSERT_TRUE(back) << error << "\n" << text;
    ExpectSame(Sample(), *back);
    // What a person reads: the keys by name, the version first.
    EXPECT_EQ(text.rfind("tarnwick replay 2\n", 0), 0u);
    // Times are written in milliseconds with six decimals: 1'234'567'891 ns gives 1234.567891. A 0
    // joins the byte after it into one name (0 59 is f1, 0 30 is alt-a, 0 99 is scan-99), and 200
    // stands alone as char-200.
    EXPECT_NE(text.find("key 1234.567891 5 0 space f1 + alt-a scan-99 char-200 enter\n"),
              std::string::npos)
        << text;
    // The palette here equals the one before it, so it is written as "=".
    EXPECT_NE(text.find("1014 fade 00000001 =\n"), std::string::npos) << text;

    // Written sparse (the default) this time, to show the sound line does not depend on the trail
    // format.
    for (const ReplaySound s : {ReplaySound{ReplaySound::Kind::Given, 3, 0},
                                ReplaySound{ReplaySound::Kind::Default, 0, 0}}) {
        Replay r = Sample();
        r.sound = s;
        const auto parsed = ParseReplay(FormatReplay(r), error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->sound, s);
    }
}

// How long the closing screen was held travels in a file and a link; one
// without it (as every one made before) reads as not held.
TEST(ReplayFile, TheHoldTravelsAndIsOptional) {
    Replay held = Sample();
    // Not cut and exit 0, so the end line is the plain "end 0" the search below expects.
    held.cut = false;
    held.exitCode = 0;
    held.heldMs = 7321;
    std::string error;
    for (const ReplayTrail trail : {ReplayTrail::Full, ReplayTrail::Sparse}) {
        const std::string text = FormatReplay(held, trail);
        // The held line comes just before the end line in both trail formats.
        EXPECT_NE(text.find("\nheld 7321\nend 0\n"), std::string::npos) << text;
        const auto back = ParseReplay(text, error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->heldMs, 7321);
    }
    // A link carries the hold as well, even though it drops the trail.
    const auto linked = ParseReplayLinkCode(ReplayLinkCode(held), error);
    ASSERT_TRUE(linked) << error;
    EXPECT_EQ(linked->heldMs, 7321);

    Replay unheld = held;
    unheld.heldMs = -1;
    const std::string text = FormatReplay(unheld);
    // With no hold, no held line is written at all, not one holding -1.
    EXPECT_EQ(text.find("held"), std::string::npos) << text;
    const std::string code = ReplayLinkCode(unheld);
    const auto back = ParseReplayLinkCode(code, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->heldMs, -1);

    // No value, a negative one, two values, and one past MaxReplayMs (86'400'000).
    for (const char* bad : {"held\n", "held -5\n", "held 1 2\n", "held 86400001\n"}) {
        std::string damaged = FormatReplay(held);
        // 10 is the length of "held 7321\n".
        damaged.replace(damaged.find("held 7321\n"), 10, bad);
        EXPECT_FALSE(ParseReplay(damaged, error)) << bad;
        EXPECT_NE(error.find("the held line must be"), std::string::npos) << error;
    }
}

TEST(ReplayFile, EditedByHandStillReads) {
    // A version 1 file saved by a Windows editor: a byte-order mark,
    // comments, blank lines, tabs, CR LF and times with fewer decimals.
    const std::string text = "\xEF\xBB\xBFtarnwick replay 1\r\n\r\n# mine\r\nsound   default\r\n"
                             "key\t12.5 0 0 a\r\nclose 13 1 0\r\ntrail 1\r\n# one\r\n"
                             "13 wait 00000000 00000000\r\nend 255\r\n\r\n";
    std::string error;
    const auto r = ParseReplay(text, error);
    ASSERT_TRUE(r) << error;
    ASSERT_EQ(r->events.size(), 2u);
    // 12.5 ms, read with only one decimal, is 12'500'000 ns.
    EXPECT_EQ(r->events[0].timeNs, 12'500'000);
    // "close 13 1 0": time 13 ms, place 1 0. That place fits the trail's single present.
    EXPECT_EQ(r->events[1].kind, ReplayEvent::Kind::Close);
    EXPECT_EQ(r->trail.size(), 1u);
    EXPECT_EQ(r->exitCode, 255);
}

// Presents at these times, each with its own CRCs.
std::vector<ReplayPresent> TrailAt(const std::vector<int64_t>& times) {
    std::vector<ReplayPresent> trail;
    for (int64_t t : times)
        trail.push_back({t, PresentKind::Copy, static_cast<uint32_t>(t * 7), 1});
    return trail;
}

// A present exactly ReplayStretchMs after a stretch's first starts a new stretch; one millisecond
// less stays in it.
TEST(ReplayFile, StretchesEndBeforeTenSecondsFromTheirFirstPresent) {
    struct Case {
        std::vector<int64_t> times;
        std::vector<std::pair<int64_t, int64_t>> stretches; // first and last present's times
    };
    const Case cases[] = {
        {{}, {}},
        {{0}, {{0, 0}}},
        {{0, 14, 9999}, {{0, 9999}}},
        {{0, 14, 10000}, {{0, 14}, {10000, 10000}}},
        // A long wait: the next stretch begins with the present after it.
        {{0, 500, 42000, 42014, 51999, 52000}, {{0, 500}, {42000, 51999}, {52000, 52000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times.size());
        const std::vector<ReplayPresent> trail = TrailAt(c.times);
        const std::vector<ReplayStretch> stretches = TrailStretches(trail);
        ASSERT_EQ(stretches.size(), c.stretches.size());
        // The index in the trail of the current stretch's first present; the counts added up must
        // cover the whole trail.
        std::size_t first = 0;
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            EXPECT_EQ(stretches[i].fromMs, c.stretches[i].first);
            EXPECT_EQ(stretches[i].toMs, c.stretches[i].second);
            // Each stretch's CRC is of its own presents' records.
            std::string records;
            for (uint32_t k = 0; k < stretches[i].presents; ++k)
                AppendPresentRecord(records, trail[first + k]);
            EXPECT_EQ(stretches[i].crc,
                      Crc32Bytes(reinterpret_cast<const uint8_t*>(records.data()), records.size()));
            first += stretches[i].presents;
        }
        EXPECT_EQ(first, trail.size());
    }
}

TEST(ReplayFile, TheSparseCheckRoundTrips) {
    Replay sample = Sample();
    // Stretches: 0-1000 (3 presents), 11000-11014 (2), 25000 (1).
    sample.trail = TrailAt({0, 500, 1000, 11000, 11014, 25000});
    const std::string text = FormatReplay(sample);
    EXPECT_EQ(text.rfind("tarnwick replay 2\n", 0), 0u);
    EXPECT_NE(text.find("\npresents 6\ncheck 0 1000 3 "), std::string::npos) << text;
    EXPECT_NE(text.find("\ncheck 11000 11014 2 "), std::string::npos) << text;
    // A sparse file has no trail line; the presents line and the check lines take its place.
    EXPECT_EQ(text.find("\ntrail "), std::string::npos) << text;
    std::string error;
    const auto back = ParseReplay(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(back->Sparse());
    EXPECT_TRUE(back->trail.empty());
    EXPECT_EQ(back->stretches, TrailStretches(sample.trail));
    EXPECT_EQ(back->digest, TrailDigest(sample.trail));
    EXPECT_EQ(back->Presents(), 6u);
    // The last stretch's end time gives the run's length without any trail.
    EXPECT_EQ(back->LastPresentMs(), 25000);
    EXPECT_EQ(back->events.size(), sample.events.size());
    EXPECT_EQ(back->exitCode, 255);
    EXPECT_TRUE(back->cut);
    // Written again, a sparse replay stays the same, even when asked for its trail.
    EXPECT_EQ(FormatReplay(*back), text);
    // With no trail there is nothing to write in full, so asking for Full gives the same text.
    EXPECT_EQ(FormatReplay(*back, ReplayTrail::Full), text);
    // The digest sees every present: a change in any changes it.
    for (std::size_t i = 0; i < sample.trail.size(); ++i) {
        Replay changed = sample;
        // Changes one bit of one palette, the stretch CRCs left aside, to show the digest alone
        // sees it.
        changed.trail[i].paletteCrc ^= 0x100;
        EXPECT_NE(TrailDigest(changed.trail), back->digest) << i;
    }
}

TEST(ReplayFile, DamagedSparseChecksAreRefusedNamingTheLine) {
    Replay sample = Sample();
    sample.trail = TrailAt({0, 500, 1000, 11000, 11014, 25000});
    const std::string good = FormatReplay(sample);
    // The 1-based number of the first check line: the newlines before it, plus one. The presents
    // line is just above it, then come the two other checks, the digest and the end.
    const std::size_t checkLine = static_cast<std::size_t>(std::count(
                                      good.begin(), good.begin() + good.find("check 0 "), '\n')) +
                                  1;
    // A missing search text fails the test but returns the good text, so the case still runs.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const auto line = [&](std::size_t n) { return "line " + std::to_string(n) + ": "; };
    const std::string first = line(checkLine), second = line(checkLine + 1),
                      digest = line(checkLine + 3);
    struct Case {
        const char* what;
        std::string text, error;
    };
    const Case cases[] = {
        {"presents in a version 1 file", replaced("replay 2", "replay 1"),
         line(checkLine - 1) + "\"presents\": a key, break, close or trail line"},
        {"count missing", replaced("presents 6", "presents"),
         line(checkLine - 1) + "the presents line"},
        {"stretch too long", replaced("check 0 1000", "check 0 10000"),
         first + "a stretch is shorter"},
        {"times backwards", replaced("check 0 1000", "check 1000 0"),
         first + "the time goes backwards"},
        {"stretch before the last", replaced("check 11000", "check 1000"),
         second + "the time goes backwards"},
        {"empty stretch", replaced("11014 2", "11014 0"), second + "the count"},
        {"one present, two times", replaced("11014 2", "11014 1"), second + "the count"},
        {"more than the presents", replaced("11014 2", "11014 5"), second + "the checks hold more"},
        {"fewer than the presents", replaced("presents 6", "presents 7"),
         digest + "the checks hold 6 present points"},
        {"crc", replaced("check 0 1000 3 ", "check 0 1000 3 X"), first + "a CRC is"},
        {"digest short", replaced("\ndigest ", "\ndigest 1"), digest + "the digest line"},
        {"digest missing", good.substr(0, good.find("\ndigest ") + 1),
         digest + "the file ends before its digest line"},
        {"trail after the checks", replaced("end 255", "0 copy 00000000 =\nend 255"),
         line(checkLine + 4) + "an end line was expected after the digest"},
        {"place past the presents", replaced("6 0\n", "7 0\n"),
         "line 9: the place is after present point 7"},
        {"a newer version", replaced("replay 2", "replay 3"),
         "line 1: made by a newer Tarnwick (version 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseReplay(c.text, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error << "\n" << c.text;
    }
}

TEST(ReplayFile, DamagedFilesAreRefusedNamingTheLine) {
    // The sample's lines: 1 header, 2 comment, 3 sound, 4-5 comments, 6-9
    // events, 10 comment, 11 trail, 12-17 presents, 18 end.
    const std::string good = SampleText();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", "line 1: not a tarnwick replay"},
        {"another file", "\x89PNG\r\n\x1a\n", "line 1: not a tarnwick replay"},
        {"binary", std::string("tarnwick replay 2\n\0", 19), "line 1: not a tarnwick replay"},
        {"newer version", replaced("replay 2", "replay 3"),
         "line 1: made by a newer Tarnwick (version 3); this one reads versions up to 2"},
        {"version not a number", replaced("replay 2", "replay one"), "line 1: the version"},
        {"version nought", replaced("replay 2", "replay 0"), "line 1: the version"},
        {"sound missing", replaced("sound asked 2", "key 1 0 0 a"), "line 3: a sound line"},
        {"sound out of range", replaced("sound asked 2", "sound given 10"),
         "line 3: the sound line"},
        {"unknown key", replaced(" + alt-a", " plus"), "line 7: unknown key in"},
        {"key without keys", replaced("5 1 - #", "5 1"), "line 8: key lines are"},
        {"time backwards", replaced("key 1000.000000", "key 1300.000000"),
         "line 7: the time goes backwards"},
        {"place backwards", replaced("5 1 - #", "4 9 - #"), "line 8: the place goes backwards"},
        {"time not a number", replaced("1234.567891 5 1", "12x4.5 5 1"), "line 8: the time"},
        {"time too precise", replaced("1234.567891 5 1", "1234.5678912 5 1"), "line 8: the time"},
        {"time past a day", replaced("break 2000.000000", "break 86400001"), "line 9: the time"},
        {"negative place", replaced("5 1 - #", "-5 1 - #"), "line 8: the place"},
        {"unknown line", replaced("break 2000", "brake 2000"), "line 9: \"brake\""},
        {"after a break", replaced("trail 6", "key 3000 6 1 a\ntrail 6"),
         "line 11: nothing can follow a break or close"},
        {"place past the trail", replaced("6 0\n", "7 0\n"),
         "line 9: the place is after present point 7"},
        {"trail count", replaced("trail 6", "trail lots"), "line 11: the trail line"},
        {"trail too long", replaced("trail 6", "trail 99999999999"), "line 11: the trail line"},
        {"trail line short", replaced("1014 fade 00000001 =", "1014 fade 00000001"),
         "line 15: trail lines are"},
        {"trail kind", replaced("1014 fade", "1014 blend"), "line 15: \"blend\""},
        {"trail crc", replaced("deadbeef", "DEADBEEF"), "line 13: a CRC is"},
        {"first palette as before", replaced("0 wait 00000000 01234567", "0 wait 00000000 ="),
         "line 12: a CRC is"},
        {"trail time backwards", replaced("1042 copy", "1027 copy"),
         "line 17: the time goes backwards"},
        {"trail cut short", good.substr(0, good.find("1028 cycle")),
         "line 16: the trail ends after 4 of its 6"},
        {"trail lines missing", replaced("1042 copy 00000004 =\n", ""),
         "line 17: the trail ends after 5 of its 6"},
        {"trail lines too many", replaced("end 255", "1043 copy 00000005 =\nend 255"),
         "line 18: the trail holds 6"},
        {"end missing", replaced("end 255 cut\n", ""),
         "line 18: the file ends before its end line"},
        {"end code", replaced("end 255", "end 256"), "line 18: the end line"},
        {"end word", replaced("end 255 cut", "end 255 short"), "line 18: the end line"},
        {"after the end", good + "key 1 1 1 a\n", "line 19: text after the end line"},
        {"cut after the header", "tarnwick replay 2\n",
         "line 2: the file ends before its sound line"},
        {"cut in the events", good.substr(0, good.find("break 2000")),
         "line 9: the file ends before its trail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseReplay(c.text, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

} // namespace

namespace {

TEST(ReplayLink, RoundTripKeepsTheRunAndItsCheck) {
    // Off-tick times, many values at one look, looks past three, a break.
    Replay sample = Sample();
    // Looks above three, which the link must still carry.
    sample.events[1].place.looks = 7;
    sample.events[2].place.looks = 9;
    sample.trail = TrailAt({0, 500, 1000, 11000, 11014, 25000});
    const std::string code = ReplayLinkCode(sample);
    // Only the base64url alphabet, with no padding.
    EXPECT_EQ(
        code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << code;
    std::string error;
    const auto back = ParseReplayLinkCode(code, error);
    ASSERT_TRUE(back) << error;
    // A link does not carry the trail, so the result must match the run without its trail.
    Replay expected = sample;
    expected.trail.clear();
    ExpectSame(expected, *back);
    // The check: each stretch's count, 16 bits of its CRC, the whole digest.
    const std::vector<ReplayStretch> stretches = TrailStretches(sample.trail);
    ASSERT_EQ(back->stretches.size(), stretches.size());
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        EXPECT_EQ(back->stretches[i].presents, stretches[i].presents);
        EXPECT_EQ(back->stretches[i].crc, stretches[i].crc & 0xFFFF);
        // A link carries counts, not times, so fromMs is not known.
        EXPECT_EQ(back->stretches[i].fromMs, -1);
    }
    EXPECT_EQ(back->stretchCrcBits, 16);
    EXPECT_EQ(back->digest, TrailDigest(sample.trail));
    // The run's length travels: a page says it before the replay plays.
    EXPECT_EQ(back->LastPresentMs(), 25000);
    // Written as a file and read again, it is the same replay.
    const auto file = ParseReplay(FormatReplay(*back), error);
    ASSERT_TRUE(file) << error << FormatReplay(*back);
    ExpectSame(*back, *file);
    EXPECT_EQ(file->stretches, back->stretches);
    EXPECT_EQ(file->stretchCrcBits, 16);
    EXPECT_EQ(file->LastPresentMs(), 25000);
    // A file written from a link gives back the same code, byte for byte.
    EXPECT_EQ(ReplayLinkCode(*file), code);
}

TEST(ReplayLink, OnlyTheLastTimelessCheckKnowsItsTime) {
    std::string error;
    // "-" stands for an unknown time. Four-digit CRCs are the 16 bits a link keeps.
    const std::string head = "tarnwick replay 2\nsound default\npresents 3\n";
    EXPECT_TRUE(ParseReplay(head + "check - - 2 0001\ncheck - 900 1 0002\ndigest "
                                   "0123456789abcdef\nend 0\n",
                            error))
        << error;
    EXPECT_FALSE(ParseReplay(head + "check - 400 2 0001\ncheck - 900 1 0002\ndigest "
                                    "0123456789abcdef\nend 0\n",
                             error));
    EXPECT_NE(error.find("line 5"), std::string::npos) << error;
}

TEST(ReplaySound, PlaysMusicFollowsTheAnswer) {
    struct Case {
        const char* what;
        ReplaySound sound;
        bool music;
    };
    // Sample()'s key values: '1', then ' ', 0, 59, ...
    const Case cases[] = {
        {"given an output", {ReplaySound::Kind::Given, 2, 0}, true},
        {"given no sound", {ReplaySound::Kind::Given, 0, 0}, false},
        {"the default", {ReplaySound::Kind::Default, 0, 0}, true},
        {"answered 1", {ReplaySound::Kind::Asked, 0, 1}, true},
        {"answered by a later key", {ReplaySound::Kind::Asked, 0, 11}, true},
        {"ended before an answer", {ReplaySound::Kind::Asked, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay r = Sample();
        r.sound = c.sound;
        EXPECT_EQ(r.PlaysMusic(), c.music);
    }
    Replay zero = Sample();
    // The answering key value becomes '0', and with it there is no music.
    zero.events[0].values = {'0'};
    zero.sound = {ReplaySound::Kind::Asked, 0, 1};
    EXPECT_FALSE(zero.PlaysMusic());
}

TEST(ReplayLink, DamagedLinksAreRefused) {
    Replay sample = Sample();
    // A shorter trail, so the link stays short and the cut below is a few bytes.
    sample.trail = TrailAt({0, 500, 1000, 11000});
    const std::string good = ReplayLinkCode(sample);
    struct Case {
        const char* what;
        std::string code, error;
    };
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"a character no link has", good.substr(0, 10) + "." + good.substr(11), "characters"},
        {"a space", good.substr(0, 10) + " " + good.substr(11), "characters"},
        {"cut short (whole bytes)", good.substr(0, good.size() - 8), "its check is wrong"},
        {"one character short", good.substr(0, good.size() - 1), ""},
        {"more after the end", good + "AAAA", ""},
        {"a newer version", "BA" + good.substr(2), "made by a newer Tarnwick (version 4)"},
        {"not a link", "AA" + good.substr(2), "it is not a replay link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseReplayLinkCode(c.code, error));
        // Every reason starts with the same words, and the case then names the part that differs.
        EXPECT_EQ(error.rfind("the link is damaged: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
