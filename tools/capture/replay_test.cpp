// Replays as a whole: a run recorded by the shared machine code, played by
// tarnwick-capture --replay, gives the same presents, text screen and
// console; a trail that differs is named at its first difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

TEST_F(Replays, ARecordedRunPlaysBackExactly) {
    for (const char* keys : {IrregularKeys, BreakKeys}) {
        SCOPED_TRACE(keys);
        const Recorded rec = RecordRun(keys);
        // The run was steered by the question's keys, and the trail is its presents.
        ASSERT_EQ(rec.replay.sound.kind, ReplaySound::Kind::Asked);
        ASSERT_EQ(rec.replay.trail.size(), rec.result.presents.size());
        EXPECT_EQ(rec.replay.exitCode, rec.result.exitCode);

        std::string said;
        const int code = Play(FormatReplay(rec.replay), "run", &said);
        EXPECT_EQ(code, rec.result.exitCode) << said;
        EXPECT_NE(said.find("replay exact: " + std::to_string(rec.result.presents.size()) +
                            " presents match\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(ReadFileText(dir_ / "run" / "presents.tsv"), PresentsFile(rec.result.presents));
        // A run that ends before the closing screen leaves the console,
        // where the sound question named the outputs of the machine it ran on.
        if (rec.result.exitCode != 0) continue;
        const std::vector<uint8_t> text = ReadFileBytes(dir_ / "run" / "textscreen.bin");
        EXPECT_EQ(text, std::vector<uint8_t>(rec.result.textScreen, rec.result.textScreen + 4000));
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

TEST_F(Replays, AReplayThatDiffersNamesItsFirstDifferentPresent) {
    const Recorded rec = RecordRun(BreakKeys);
    ASSERT_GT(rec.replay.trail.size(), 300u);
    struct Case {
        const char* what;
        std::function<void(Replay&)> change;
        std::string said;
    };
    const uint64_t n = rec.replay.trail.size();
    const Case cases[] = {
        {"a screen", [](Replay& r) { r.trail[250].screenCrc ^= 1; },
         "replay differs at present 250: expected "},
        {"a zoom key later",
         [](Replay& r) {
             for (ReplayEvent& e : r.events)
                 if (e.values == std::vector<uint8_t>{'+'}) e.place.presents += 5;
         },
         "replay differs at present "},
        {"the trail longer", [](Replay& r) { r.trail.push_back(r.trail.back()); },
         "replay differs at present " + std::to_string(n) + ": expected " +
             ReplayPresentText(rec.replay.trail.back()) + ", got the end of the run"},
        {"no break, and the trail shorter",
         [](Replay& r) {
             r.events.pop_back();
             r.trail.pop_back();
         },
         "replay differs at present " + std::to_string(n - 1) + ": expected the end of the run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay changed = rec.replay;
        c.change(changed);
        std::string said;
        EXPECT_EQ(Play(FormatReplay(changed), "changed", &said), ReplayDiffersExitCode);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    // The present named is the first that differs: its CRCs are both shown.
    Replay changed = rec.replay;
    changed.trail[250].paletteCrc = 0x12345678;
    std::string said;
    Play(FormatReplay(changed), "palette", &said);
    EXPECT_NE(said.find("expected " + ReplayPresentText(changed.trail[250]) + ", got " +
                        ReplayPresentText(rec.replay.trail[250])),
              std::string::npos)
        << said;
}

TEST_F(Replays, ADamagedReplayIsRefusedBeforeTheRun) {
    std::string said;
    EXPECT_EQ(Play("tarnwick replay 9\n", "damaged", &said), 2);
    EXPECT_NE(said.find("is damaged: line 1: a replay of version 9"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(dir_ / "damaged" / "presents.tsv"));

    std::string error;
    EXPECT_FALSE(ParseCaptureArguments({"--replay", "a", "--keys", "1:a"}, error));
    EXPECT_NE(error.find("excludes"), std::string::npos) << error;
}

} // namespace
