// Replays as a whole: a run recorded by the shared machine code, played by
// tarnwick-capture --replay, gives the same presents, text screen and
// console, whichever way the file checks it; a run that differs is named at
// its first difference: the present (a full trail) or the stretch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "capture.h"
#include "pull_output.h"
#include "replay.h"
#include "sound_driver.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Keys at odd moments: the sound question answered by a key after a wrong
// one, keys that land in fades and are seen after them, zoom keys in two
// wireframe shows (two at one moment), a key that ends a formation show.
const char* const IrregularKeys =
    "1733:x 1801:1 4207:space 4950:q 9310:+ 9311:- 9977:+ 10512:f1 11003:- 11003:- 12870:space "
    "13999:alt-z 15000:a 15001:b 16444:c 17321:d 19876:e 20111:f 23456:g";

struct Recorded {
    HeadlessResult result;
    Replay replay;
};

// The demo on the headless machine with someone at the keyboard (the
// schedule's keys answer the sound question), recorded as a replay.
Recorded RecordRun(const std::string& keys) {
    RegisterBuiltInSoundDriver();
    PullOutput output({"Speakers"});
    SoundDriver::Instance().SetOutput(&output);
    ReplayRecorder recorder;
    InstallReplayRecorder(&recorder);
    HeadlessOptions options;
    options.personAtKeyboard = true;
    Recorded r{RunDemoWith(keys, std::move(options)), {}};
    InstallReplayRecorder(nullptr);
    SoundDriver::Instance().SetOutput(nullptr);
    r.replay = recorder.Recorded();
    return r;
}

// A viewer's key schedule: the question answered, a key moving on from each
// part (titles, shows, the closing picture) after partMs, and a zoom key
// every zoomMs while the four wireframe shows run (from the first key that
// moves on to the fifth).
std::string WatchedKeys(int64_t partMs, int64_t zoomMs) {
    std::map<int64_t, std::string> keys = {{1700, "1"}};
    const auto moveOn = [&](int i) { return 1700 + partMs * i; };
    for (int i = 1; i <= 9; ++i) keys[moveOn(i)] = "space";
    int n = 0;
    for (int64_t at = moveOn(1) + 1500; at < moveOn(5) - 1000; at += zoomMs, ++n)
        keys.emplace(at, n % 3 == 2 ? "-" : "+");
    std::string text;
    for (const auto& [at, key] : keys)
        text += (text.empty() ? "" : " ") + std::to_string(at) + ":" + key;
    return text;
}

class Replays : public ::testing::Test {
  protected:
    // tarnwick-capture --replay with this replay text; the exit code, and
    // what it said on standard output and error.
    int Play(const std::string& text, const std::string& out, std::string* said = nullptr,
             const std::vector<std::string>& more = {}) {
        const fs::path file = dir_ / (out + ".replay");
        std::ofstream(file, std::ios::binary) << text;
        std::string error;
        std::vector<std::string> args = {"--data", TARNWICK_DATA_DIR,     "--replay", file.string(),
                                         "--out",  (dir_ / out).string(), "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        auto options = ParseCaptureArguments(args, error);
        EXPECT_TRUE(options) << error;
        if (!options) return -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = RunCapture(*options);
        const std::string stdoutText = testing::internal::GetCapturedStdout();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        if (said) *said = stdoutText + stderrText;
        return code;
    }

    ScratchDirectory scratch_{ScratchDirectory::Enter::No};
    const fs::path& dir_ = scratch_.Path();
};

std::string PresentsFile(const std::vector<PresentRecord>& presents) {
    std::string text = PresentsHeader;
    for (const PresentRecord& p : presents) text += PresentLine(p);
    return text;
}

// Ended by the break key in a wireframe show, after a zoom.
const char* const BreakKeys = "1200:0 3000:a 5000:b 9400:+ 9500:ctrl-c";

// The three ways a replay file checks its run: version 1 (the full trail,
// as this program wrote it before), and version 2 sparse or full.
struct Format {
    const char* name;
    std::string (*text)(const Replay&);
};
const Format Formats[] = {
    {"version 1",
     [](const Replay& r) {
         std::string text = FormatReplay(r, ReplayTrail::Full);
         return text.replace(0, text.find('\n'), "tarnwick replay 1");
     }},
    {"sparse", [](const Replay& r) { return FormatReplay(r, ReplayTrail::Sparse); }},
    {"full", [](const Replay& r) { return FormatReplay(r, ReplayTrail::Full); }},
};

TEST_F(Replays, ARecordedRunPlaysBackExactly) {
    for (const char* keys : {IrregularKeys, BreakKeys})
        for (const Format& format : Formats) {
            SCOPED_TRACE(keys);
            SCOPED_TRACE(format.name);
            const Recorded rec = RecordRun(keys);
            // The run was steered by the question's keys, and the trail is its presents.
            ASSERT_EQ(rec.replay.sound.kind, ReplaySound::Kind::Asked);
            ASSERT_EQ(rec.replay.trail.size(), rec.result.presents.size());
            EXPECT_EQ(rec.replay.exitCode, rec.result.exitCode);

            std::string said;
            const int code = Play(format.text(rec.replay), "run", &said);
            EXPECT_EQ(code, rec.result.exitCode) << said;
            EXPECT_NE(said.find("replay exact: " + std::to_string(rec.result.presents.size()) +
                                " presents match\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(ReadFileText(dir_ / "run" / "presents.tsv"),
                      PresentsFile(rec.result.presents));
            // A run that ends before the closing screen leaves the console,
            // where the sound question named the outputs of the machine it ran on.
            if (rec.result.exitCode != 0) continue;
            const std::vector<uint8_t> text = ReadFileBytes(dir_ / "run" / "textscreen.bin");
            EXPECT_EQ(text,
                      std::vector<uint8_t>(rec.result.textScreen, rec.result.textScreen + 4000));
        }
}

// A replay cut by --to says where it stopped; a --to past the run's end is
// said too, since the recording ends before it.
TEST_F(Replays, WhereARecordingStoppedIsSaid) {
    const Recorded rec = RecordRun(BreakKeys); // ends at 9.5 s with Ctrl+C
    const std::string wav = (dir_ / "music.wav").string();
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--wav", wav, "--to", "5000"}, "replay stopped at 5000 ms: "},
        {{"--wav", wav, "--to", "600000"},
         "tarnwick-capture: the run ended at " + std::to_string(rec.result.endMs) +
             " ms, before --to 600000: the recording ends there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::string said;
        Play(FormatReplay(rec.replay), "cut", &said, c.args);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

TEST_F(Replays, TheIrregularRunTakesEveryKeyWhereItWasTaken) {
    const Recorded rec = RecordRun(IrregularKeys);
    ASSERT_EQ(rec.result.exitCode, 0) << "the keys walk the whole demo";
    // The wrong key and the answer were read by the question; the answer is
    // the second key value read.
    EXPECT_EQ(rec.replay.sound.answerKey, 2u);
    // The two zoom keys of one moment are seen at one look.
    bool together = false;
    for (const ReplayEvent& e : rec.replay.events)
        together |= e.values == std::vector<uint8_t>{'-', '-'};
    EXPECT_TRUE(together);
}

// The stretch of the sparse check that holds present index, as the
// player names it.
std::string StretchNamed(const std::vector<ReplayPresent>& trail, uint64_t index) {
    uint64_t first = 0;
    for (const ReplayStretch& s : TrailStretches(trail)) {
        if (index < first + s.presents) {
            char text[160];
            std::snprintf(
                text, sizeof text,
                "replay differs in the stretch from %lld.%03lld s to %lld.%03lld s "
                "(presents %llu to %llu)",
                static_cast<long long>(s.fromMs / 1000), static_cast<long long>(s.fromMs % 1000),
                static_cast<long long>(s.toMs / 1000), static_cast<long long>(s.toMs % 1000),
                static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + s.presents - 1));
            return text;
        }
        first += s.presents;
    }
    return "no stretch holds present " + std::to_string(index);
}

TEST_F(Replays, AReplayThatDiffersNamesItsFirstDifferentPresentOrStretch) {
    // Longer than one stretch: zooms in the first wireframe show, the break key later.
    const Recorded rec = RecordRun("1200:0 3000:a 5000:b 9400:+ 12000:- 14500:+ 16000:ctrl-c");
    ASSERT_GT(rec.replay.trail.size(), 300u);
    // The run is more than one stretch long, so that the stretch named says something.
    ASSERT_GT(TrailStretches(rec.replay.trail).size(), 1u);
    struct Case {
        const char* what;
        std::function<void(Replay&)> change;
        std::string full;   // what the full trail says
        std::string sparse; // what the sparse check says; empty: the stretch of
                            // the present the full trail names
    };
    const uint64_t n = rec.replay.trail.size();
    const Case cases[] = {
        {"a screen", [](Replay& r) { r.trail[250].screenCrc ^= 1; },
         "replay differs at present 250: expected ", ""},
        {"a present late in the run", [n](Replay& r) { r.trail[n - 3].timeMs += 1; },
         "replay differs at present " + std::to_string(n - 3) + ": expected ", ""},
        {"a zoom key later",
         [](Replay& r) {
             for (ReplayEvent& e : r.events)
                 if (e.values == std::vector<uint8_t>{'+'}) e.place.presents += 5;
         },
         "replay differs at present ", ""},
        {"a key changed",
         [](Replay& r) {
             for (ReplayEvent& e : r.events)
                 if (e.values == std::vector<uint8_t>{'+'}) e.values = {'-'};
         },
         "replay differs at present ", ""},
        {"the trail longer", [](Replay& r) { r.trail.push_back(r.trail.back()); },
         "replay differs at present " + std::to_string(n) + ": expected " +
             ReplayPresentText(rec.replay.trail.back()) + ", got the end of the run",
         ""},
        {"no break, and the trail shorter",
         [](Replay& r) {
             r.events.pop_back();
             r.trail.pop_back();
         },
         "replay differs at present " + std::to_string(n - 1) + ": expected the end of the run",
         "replay differs after the recorded end at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay changed = rec.replay;
        c.change(changed);
        std::string full, sparse;
        EXPECT_EQ(Play(FormatReplay(changed, ReplayTrail::Full), "full", &full),
                  ReplayDiffersExitCode);
        EXPECT_NE(full.find(c.full), std::string::npos) << full;
        EXPECT_EQ(Play(FormatReplay(changed), "sparse", &sparse), ReplayDiffersExitCode);
        std::string expected = c.sparse;
        if (expected.empty()) {
            const std::size_t at = full.find("at present ");
            ASSERT_NE(at, std::string::npos) << full;
            expected = StretchNamed(changed.trail, std::stoull(full.substr(at + 11)));
        }
        EXPECT_NE(sparse.find(expected), std::string::npos) << sparse;
    }
    // The present named is the first that differs: its CRCs are both shown.
    Replay changed = rec.replay;
    changed.trail[250].paletteCrc = 0x12345678;
    std::string said;
    Play(FormatReplay(changed, ReplayTrail::Full), "palette", &said);
    EXPECT_NE(said.find("expected " + ReplayPresentText(changed.trail[250]) + ", got " +
                        ReplayPresentText(rec.replay.trail[250])),
              std::string::npos)
        << said;

    // Only the whole run's digest differs (every stretch's CRC as recorded):
    // the run still differs.
    std::string text = FormatReplay(rec.replay);
    const std::size_t at = text.find("\ndigest ") + 8;
    text[at] = text[at] == '0' ? '1' : '0';
    EXPECT_EQ(Play(text, "digest", &said), ReplayDiffersExitCode);
    EXPECT_NE(said.find("the digest of the whole run does not"), std::string::npos) << said;
}

TEST_F(Replays, ALinkCarriesAWholeRunInAChatMessage) {
    // A link to the site as a chat shows it: the address, then the replay after #.
    const std::string site = "https://tarnwick.example.org/#";
    struct Case {
        const char* what;
        int64_t partMs, zoomMs;
        int64_t minMs, maxMs; // the run's length
        std::size_t minKeys, maxKeys;
        std::size_t maxLink;
    };
    const Case cases[] = {
        {"a whole run watched some 8 s a part", 8000, 840, 70'000, 80'000, 40, 50, 1000},
        {"ten minutes with 200 keys", 66'000, 1'390, 590'000, 620'000, 190, 210, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recorded rec = RecordRun(WatchedKeys(c.partMs, c.zoomMs));
        ASSERT_EQ(rec.result.exitCode, 0);
        std::size_t keys = 0;
        for (const ReplayEvent& e : rec.replay.events) keys += e.values.size();
        const int64_t length = rec.replay.LastPresentMs();
        EXPECT_GE(length, c.minMs);
        EXPECT_LE(length, c.maxMs);
        EXPECT_GE(keys, c.minKeys);
        EXPECT_LE(keys, c.maxKeys);
        const std::string link = site + ReplayLinkCode(rec.replay);
        EXPECT_LE(link.size(), c.maxLink) << length << " ms, " << keys << " keys";
        std::cout << c.what << ": " << length << " ms, " << keys << " keys, a link of "
                  << link.size() << " characters, a file of " << FormatReplay(rec.replay).size()
                  << " bytes\n";

        // The link's replay plays exactly, written as a file too.
        std::string error;
        const auto back = ParseReplayLinkCode(link.substr(site.size()), error);
        ASSERT_TRUE(back) << error;
        std::string said;
        EXPECT_EQ(Play(FormatReplay(*back), "link", &said), 0) << said;
        EXPECT_NE(said.find("replay exact: " + std::to_string(rec.replay.trail.size()) +
                            " presents match\n"),
                  std::string::npos)
            << said;
    }
}

TEST_F(Replays, ALinkNamesTheStretchThatDiffersByItsPlayedTimes) {
    const Recorded rec = RecordRun(IrregularKeys);
    Replay changed = rec.replay;
    changed.trail[1000].screenCrc ^= 1;
    std::string error;
    const auto back = ParseReplayLinkCode(ReplayLinkCode(changed), error);
    ASSERT_TRUE(back) << error;
    std::string said;
    EXPECT_EQ(Play(FormatReplay(*back), "changed", &said), ReplayDiffersExitCode);
    EXPECT_NE(said.find(StretchNamed(rec.replay.trail, 1000)), std::string::npos) << said;
}

TEST_F(Replays, ADamagedReplayIsRefusedBeforeTheRun) {
    std::string said;
    EXPECT_EQ(Play("tarnwick replay 9\n", "damaged", &said), 2);
    EXPECT_NE(said.find("is damaged: line 1: made by a newer Tarnwick (version 9)"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(dir_ / "damaged" / "presents.tsv"));

    std::string error;
    EXPECT_FALSE(ParseCaptureArguments({"--replay", "a", "--keys", "1:a"}, error));
    EXPECT_NE(error.find("excludes"), std::string::npos) << error;
}

} // namespace
