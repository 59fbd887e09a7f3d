#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "headless.h"
#include "replay.h"
#include "special_files.h"
#include "test_support.h"

namespace {

std::string TextRow(const HeadlessResult& r, int row) {
    return ::TextRow(r.textScreen, row);
}

class InTempDir : public InScratchDirectory {
  protected:
    static void Write(const char* name, std::string_view bytes) {
        ScratchDirectory::Write(name, bytes);
    }
};

TEST(Console, WritesLinesAtTheCursorAndScrollsOnTheBottomRow) {
    const HeadlessResult r = RunHeadless([] {
        ClearConsole();
        for (int i = 0; i < 26; ++i) WriteConsoleLine("line " + std::to_string(i));
        ExitProgram(0);
    });
    // 26 lines and a line feed after each: the first two have scrolled away.
    EXPECT_EQ(TextRow(r, 0), "line 2");
    EXPECT_EQ(TextRow(r, 23), "line 25");
    EXPECT_EQ(TextRow(r, 24), "");
    EXPECT_EQ(r.cursor.row, 24);
    EXPECT_EQ(r.cursor.column, 0);
    EXPECT_EQ(r.textScreen[1], ConsoleAttribute);
}

TEST(Keyboard, TwoValueKeysQueueAsZeroThenScanCode) {
    static std::vector<int> got;
    got.clear();
    RunHeadless(
        [] {
            for (int i = 0; i < 4; ++i) got.push_back(GetKey());
        },
        WithKeys("10:a 20:up 30:alt-x"));
    EXPECT_EQ(got, (std::vector<int>{'a', 0, 72, 0}));
}

TEST(Keyboard, KeyWaitingConsumesNothingAndSeesKeysOnlyWhenDue) {
    static bool before, after, again;
    RunHeadless(
        [] {
            before = KeyWaiting();
            DelayMs(100);
            after = KeyWaiting();
            again = KeyWaiting();
            GetKey();
        },
        WithKeys("50:x"));
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_TRUE(again);
}

TEST(Keyboard, BreakEndsTheProgramAtTheNextGetKeyWith255) {
    static bool waiting;
    const HeadlessResult r = RunHeadless(
        [] {
            ClearConsole();
            DelayMs(100);
            waiting = KeyWaiting(); // reports the break but does not act on it
            GetKey();
            WriteConsoleLine("never");
        },
        WithKeys("10:a 20:ctrl-c"));
    EXPECT_TRUE(waiting);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.console, "^C\n");
    EXPECT_EQ(TextRow(r, 0), "^C");
}

TEST(Keyboard, BreakEndsTheProgramAtTheNextConsoleWrite) {
    const HeadlessResult r = RunHeadless(
        [] {
            WriteConsoleLine("one");
            DelayMs(500);
            WriteConsoleLine("two");
        },
        WithKeys("100:ctrl-c"));
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.console, "one\n^C\n");
}

// "^C" and CR LF go into the text screen as console output does: the cursor
// starts the next line, and on the bottom row the screen scrolls.
TEST(Keyboard, BreakWritesCaretCAndALineBreakIntoTheTextScreen) {
    struct Case {
        const char* what;
        int linesBefore;
        int caretRow;
        CursorPosition cursor;
    } cases[] = {
        {"after two lines", 2, 2, {3, 0}},
        {"on the bottom row", 24, 23, {24, 0}},
    };
    for (const Case& c : cases) {
        static int lines;
        lines = c.linesBefore;
        const HeadlessResult r = RunHeadless(
            [] {
                ClearConsole();
                for (int i = 0; i < lines; ++i) WriteConsoleLine("line " + std::to_string(i));
                GetKey();
            },
            WithKeys("10:ctrl-c"));
        EXPECT_EQ(r.exitCode, 255) << c.what;
        EXPECT_EQ(TextRow(r, c.caretRow), "^C") << c.what;
        EXPECT_EQ(r.textScreen[(c.caretRow * TextColumns) * 2 + 1], ConsoleAttribute) << c.what;
        EXPECT_EQ(r.cursor.row, c.cursor.row) << c.what;
        EXPECT_EQ(r.cursor.column, c.cursor.column) << c.what;
    }
}

TEST(Keyboard, ScheduleParsing) {
    std::string error;
    EXPECT_FALSE(ParseKeySchedule("10:a 5:b", error)); // backwards
    EXPECT_FALSE(ParseKeySchedule("10:nope", error));
    EXPECT_NE(error.find("nope"), std::string::npos);
    EXPECT_FALSE(ParseKeySchedule("x:a", error));
    EXPECT_FALSE(ParseKeySchedule("10", error));
    auto keys = ParseKeySchedule("0:+ 5:f10 5:esc 6:space 7:ctrl-c", error);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 5u);
    EXPECT_EQ((*keys)[0].values, std::vector<uint8_t>{'+'});
    EXPECT_EQ((*keys)[1].values, (std::vector<uint8_t>{0, 68}));
    EXPECT_EQ((*keys)[2].values, std::vector<uint8_t>{27});
    EXPECT_EQ((*keys)[3].values, std::vector<uint8_t>{32});
    EXPECT_TRUE((*keys)[4].isBreak);
}

TEST(Clock, PresentsFollowTheRetraceAndDelaysAddTheirMilliseconds) {
    const HeadlessResult r = RunHeadless([] {
        for (int i = 0; i < 71; ++i) PresentFrame(PresentKind::Copy);
        DelayMs(1000);
        PresentFrame(PresentKind::Fade);
        ExitProgram(0);
    });
    ASSERT_EQ(r.presents.size(), 73u);
    EXPECT_EQ(r.presents[0].timeMs, 14);   // first tick: 14.27 ms
    EXPECT_EQ(r.presents[69].timeMs, 998); // tick 70: 998.8 ms
    EXPECT_EQ(r.presents[70].timeMs, 1013);
    EXPECT_EQ(r.presents[71].kind, PresentKind::Wait);
    EXPECT_EQ(r.presents[72].timeMs, 2026); // the next tick after 2013 ms
    EXPECT_EQ(r.endMs, 2026);
}

TEST(Clock, GetKeyOnAnEmptyQueueJumpsToTheNextKeyAndStarvesWithout) {
    const HeadlessResult r = RunHeadless(
        [] {
            GetKey();
            GetKey();
        },
        WithKeys("5000:a"));
    EXPECT_EQ(r.exitCode, StarvedExitCode);
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(r.endMs, 5000);
}

// A backend that paces on real time and keeps no clock of its own: a key
// arrives during the second present, and a wait for a key ends at once.
class RealTimeMachine final : public Machine {
  public:
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {
        if (++presents_ == 2) PushKey('a');
    }
    void Delay(unsigned) override {}
    void WaitForKey() override { PushKey('+'); }
    void PollInput() override {}
    void Shutdown() override {}

  private:
    int presents_ = 0;
};

void TwoFramesADelayAndTwoKeys() {
    PresentFrame(PresentKind::Copy);
    PresentFrame(PresentKind::Copy);
    if (KeyWaiting()) GetKey();
    DelayMs(5);
    GetKey();
    PresentFrame(PresentKind::Fade);
    ExitProgram(0);
}

TEST(Clock, ARealTimeBackendKeepsTheHeadlessClockAndItsRunReplays) {
    RealTimeMachine machine;
    ReplayRecorder recorder;
    InstallReplayRecorder(&recorder);
    std::string message;
    EXPECT_EQ(RunOnMachine(machine, TwoFramesADelayAndTwoKeys, message), 0);
    InstallReplayRecorder(nullptr);
    const Replay& replay = recorder.Recorded();

    // Ticks 1 and 2; the delay from tick 2; the wait 5 ms later, one
    // millisecond at least; then the next tick.
    const int64_t tick2 = RetraceTickNs(2);
    const std::vector<int64_t> times = {14, 28, 28, 33, RetraceTickNs(3) / 1'000'000};
    ASSERT_EQ(replay.trail.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(replay.trail[i].timeMs, times[i]);
    ASSERT_EQ(replay.events.size(), 2u);
    EXPECT_EQ(replay.events[0].place, (ReplayPlace{2, 0})); // seen by KeyWaiting after frame 2
    EXPECT_EQ(replay.events[0].timeNs, tick2);
    EXPECT_EQ(replay.events[1].place, (ReplayPlace{4, 0})); // at the end of the wait
    EXPECT_EQ(replay.events[1].timeNs, tick2 + 6'000'000);

    // The headless machine plays it back present for present.
    ReplayPlayer player(replay);
    InstallReplayPlayer(&player);
    const HeadlessResult r = RunHeadless(TwoFramesADelayAndTwoKeys);
    InstallReplayPlayer(nullptr);
    EXPECT_TRUE(player.Exact()) << player.Verdict();
    EXPECT_EQ(r.presents.size(), times.size());
    EXPECT_EQ(r.exitCode, 0);
}

// The machine ends the run during a frame: the window closed, or a signal
// came (128 + its number).
class EndingMachine final : public Machine {
  public:
    explicit EndingMachine(int signal) : signal_(signal) {}
    void ModeChanged(VideoMode) override {}
    void Present(PresentKind) override {
        if (++presents_ < 3) return;
        if (signal_) ExitProgram(128 + signal_);
        EndOnBreak();
    }
    void Delay(unsigned) override {}
    void WaitForKey() override {}
    void PollInput() override {}
    void Shutdown() override {}

  private:
    int signal_;
    int presents_ = 0;
};

void FramesUntilAKey() {
    for (int frame = 0;; ++frame) {
        Screen[frame] = 1;
        PresentFrame(PresentKind::Copy);
        if (KeyWaiting()) ExitProgram(0);
    }
}

TEST(Clock, ARunEndedByItsMachineReplaysToTheSameEnd) {
    for (const int signal : {0, 15}) {
        SCOPED_TRACE(signal);
        EndingMachine machine(signal);
        ReplayRecorder recorder;
        InstallReplayRecorder(&recorder);
        std::string message;
        const int code = RunOnMachine(machine, FramesUntilAKey, message);
        InstallReplayRecorder(nullptr);
        EXPECT_EQ(code, signal ? 143 : 255);
        // As the window does when a signal ended its run.
        if (signal) recorder.Cut();
        const Replay& replay = recorder.Recorded();
        if (signal) {
            EXPECT_TRUE(replay.events.empty());
            EXPECT_EQ(replay.trail.size(), 2u) << "the frame being shown was not shown";
        } else {
            EXPECT_EQ(replay.trail.size(), 3u) << "the frame being shown counts";
            ASSERT_EQ(replay.events.size(), 1u);
            EXPECT_EQ(replay.events[0].kind, ReplayEvent::Kind::Close);
            EXPECT_EQ(replay.events[0].place, (ReplayPlace{3, 0}));
        }
        EXPECT_EQ(replay.exitCode, code);

        ReplayPlayer player(replay);
        InstallReplayPlayer(&player);
        const HeadlessResult r = RunHeadless(FramesUntilAKey);
        InstallReplayPlayer(nullptr);
        EXPECT_TRUE(player.Exact()) << player.Verdict();
        EXPECT_EQ(r.exitCode, code);
        EXPECT_EQ(TextRow(r, 0), signal ? "" : "^C");
    }
}

TEST(Clock, UntilStopsTheRun) {
    const HeadlessResult r = RunHeadless(
        [] {
            for (;;) PresentFrame(PresentKind::Copy);
        },
        WithKeys("999999:a", 500));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.endMs, 500);
    EXPECT_EQ(r.presents.size(), 35u); // ticks up to 499.4 ms
}

TEST_F(InTempDir, MissingFileEndsWithRuntimeError2) {
    const auto openMissing = [] {
        FileHandle f = OpenFile("tarnwick.009");
        IoCheck();
        CloseFile(f);
    };
    const HeadlessResult r = RunHeadless(openMissing);
    EXPECT_EQ(r.exitCode, 2);
    // The demo's own line, then the one that names the file.
    const std::size_t lineEnd = r.message.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << r.message;
    const std::string first = r.message.substr(0, lineEnd);
    EXPECT_EQ(first.rfind("Runtime error 002 at ", 0), 0u) << r.message;
    EXPECT_EQ(first.back(), '.');
    EXPECT_EQ(r.message.substr(lineEnd + 1).rfind("tarnwick.009: not found in ", 0), 0u)
        << r.message;
    EXPECT_EQ(r.message.back(), '\n');
    const HeadlessResult again = RunHeadless(openMissing);
    EXPECT_EQ(again.message, r.message); // the same location, run after run
}

TEST_F(InTempDir, ShortReadIs100AndPendsUntilChecked) {
    Write("short", "abc");
    static uint8_t buffer[8];
    static uint32_t upTo;
    const HeadlessResult r = RunHeadless([] {
        FileHandle f = OpenFile("short");
        upTo = ReadFileUpTo(f, buffer, 8); // fewer is no error
        SeekFile(f, 0);
        ReadFileExact(f, buffer, 4); // fewer is error 100
        ReadFileExact(f, buffer, 1); // skipped while an error is pending
        CloseFile(f);
        IoCheck();
    });
    EXPECT_EQ(upTo, 3u);
    const HeadlessResult before = RunHeadless([] {
        FileHandle f = OpenFile("short");
        SeekFile(f, -2); // allowed, as DOS allows it; the read finds nothing
        IoCheck();
        ReadFileByte(f);
        IoCheck();
    });
    EXPECT_EQ(before.exitCode, 100);
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_NE(r.message.find("Runtime error 100 at "), std::string::npos);
}

// A program that ends with files open gives them back: the file can be
// replaced at once (on Windows an open file's name stays taken).
TEST_F(InTempDir, FilesLeftOpenAreClosedWhenTheProgramEnds) {
    Write("five", "12345");
    const HeadlessResult r = RunHeadless([] {
        OpenFile("five");
        IoCheck();
        ExitProgram(3);
    });
    ASSERT_EQ(r.exitCode, 3);
    ASSERT_EQ(std::remove("five"), 0);
    Write("five", "abc");
    EXPECT_EQ(FileSizeByName("five"), 3);
}

TEST_F(InTempDir, DirectoryAndSizeLookups) {
    Write("five", "12345");
    ASSERT_TRUE(std::filesystem::create_directory("adir"));
    EXPECT_EQ(FileSizeByName("five"), 5);
    EXPECT_EQ(FileSizeByName("missing"), -1);
    const HeadlessResult r = RunHeadless([] {
        OpenFile("adir");
        IoCheck();
    });
    EXPECT_EQ(r.exitCode, 5);
    const HeadlessResult p = RunHeadless([] {
        OpenFile("five/x");
        IoCheck();
    });
    EXPECT_EQ(p.exitCode, 3);
}

// Only regular files are opened: a FIFO or a pipe (which would hold the open
// until a writer came), a socket, a device or a directory is error 5 at
// once. Each runs in a child that ends by itself if the open hangs.
TEST_F(InTempDir, OnlyRegularFilesOpenAndNothingWaits) {
    const SpecialFiles special(".");
    static std::string name;
    for (const std::string& n : special.Names()) {
        name = n;
        EXPECT_EXIT(
            {
                SpecialFiles::EndAfter(10);
                const HeadlessResult r = RunHeadless([] {
                    OpenFile(name.c_str());
                    IoCheck();
                });
                std::_Exit(r.exitCode);
            },
            testing::ExitedWithCode(5), "")
            << name;
    }
}

} // namespace
