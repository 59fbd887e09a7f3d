// The headless backend: no display, no sleeping, a virtual clock. Keys come
// from a schedule; every present point is recorded. The same program gives
// the same records, bit for bit, run after run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"

struct ScheduledKey {
    int64_t timeMs = 0;          // the key enters the queue when the clock reaches it
    std::vector<uint8_t> values; // one value, or 0 and a scan code
    bool isBreak = false;        // ctrl-c
};

// Parses "T:KEY T:KEY ..." (T in virtual ms; KEY a printable character or a
// key name such as enter, up, f1, alt-x, ctrl-c). Returns nullopt and sets
// error on a malformed schedule.
std::optional<std::vector<ScheduledKey>> ParseKeySchedule(const std::string& text,
                                                          std::string& error);

struct PresentRecord {
    int index = 0;
    int64_t timeMs = 0;
    PresentKind kind = PresentKind::Copy;
    uint32_t screenCrc = 0;
    uint32_t paletteCrc = 0;
    bool blocking = false; // a wait in GetKey on an empty queue
    uint64_t keysRead = 0; // key values read so far, and the last of them
    uint8_t lastKey = 0;
};

// Tells the shows of a run apart from its present points: a show is a run of
// copies, and a show ends when it reads a key other than the zoom keys.
class ShowTracker {
  public:
    // The show (counted from 1) this present point belongs to, 0 if none.
    int Presented(const PresentRecord& r);
    int Shows() const { return shows_; }
    int FrameInShow() const { return frame_; } // counted from 1

  private:
    int shows_ = 0;
    int frame_ = 0;
    bool inShow_ = false;
    uint64_t keysRead_ = 0;
};

uint32_t ScreenCrc();
uint32_t PaletteCrc();

struct HeadlessOptions {
    std::vector<ScheduledKey> keys;
    int64_t untilMs = -1; // stop when the clock passes this time (-1: never)
    // Whether HeadlessResult::presents keeps every present point; a long run
    // that streams them through onPresent does without.
    bool keepPresents = true;
    // Called at every present point, while Screen and the DAC hold what it shows.
    std::function<void(const PresentRecord&)> onPresent;
    // Called whenever the virtual clock moves forward, with the old and new time.
    std::function<void(int64_t fromNs, int64_t toNs)> onAdvance;
    // Called at every mode switch, after Screen/TextScreen were reset.
    std::function<void(VideoMode)> onModeChange;
    // How the sound driver's question is answered: ahead of time, or by a
    // person at the keyboard (keys from the schedule or a replay), or else
    // the default is taken.
    std::optional<int> soundChoice;
    bool personAtKeyboard = false;
};

struct HeadlessResult {
    int exitCode = 0;
    std::string message; // what the program wrote to standard error at its end
    std::string console; // the console's text, as written
    std::vector<PresentRecord> presents;
    uint8_t textScreen[TextScreenBytes] = {};
    CursorPosition cursor;
    VideoMode finalMode = VideoMode::Text;
    int64_t endMs = 0;
    bool starved = false; // waited for a key the schedule never gives
    bool stopped = false; // reached untilMs
};

// The headless machine's virtual time in nanoseconds (0 outside a run).
int64_t VirtualNowNs();

// Adds a key to the running machine's schedule (kept in time order); a key
// at a time already passed enters the queue at once. For tools that choose
// keys as the run goes, from onPresent.
void ScheduleKey(ScheduledKey key);

// Runs program on a fresh headless machine.
HeadlessResult RunHeadless(const std::function<void()>& program, HeadlessOptions options = {});

// Exit code of a run that starved for keys.
inline constexpr int StarvedExitCode = 3;
