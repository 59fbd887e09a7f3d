/*
 * Runs a program on a machine with no display and a virtual nanosecond clock that moves only when
 * the program presents, delays or waits. Scheduled keys enter the queue once the clock reaches
 * their time, and each present or wait is recorded with CRCs of screen and palette. A run ends
 * with the program, when the clock would pass untilMs, or when it starves for keys.
 */
#include "headless.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <zlib.h>

#include "bios_keys.h"
#include "replay.h"

namespace {

bool ReplayKeysLeft();

// A show with no key left in the schedule never ends; after this many frames
// in a row without a wait the run stops as starved.
constexpr int StarvedAfterFrames = 2000;

struct Stop {}; // unwinds the program when untilMs is reached

class HeadlessMachine final : public Machine {
  public:
    explicit HeadlessMachine(HeadlessOptions options, HeadlessResult& result)
        : options_(std::move(options)), result_(result) {}

    void ModeChanged(VideoMode mode) override {
        if (options_.onModeChange) options_.onModeChange(mode);
    }

    void Present(PresentKind kind) override {
        // Each present first moves the clock to the start of the retrace tick after the one now_
        // falls in, then is recorded at that time.
        AdvanceTo(RetraceTickNs(RetraceTickAtOrBefore(now_) + 1));
        Record(kind);
        // Only copies made while nothing can still bring a key count toward starving: every
        // scheduled key released, no replay events left, the queue empty. A released key or any
        // wait sets the count back to zero.
        if (kind == PresentKind::Copy && nextKey_ == options_.keys.size() && !ReplayKeysLeft() &&
            !KeyWaiting()) {
            if (++framesWithoutKeys_ >= StarvedAfterFrames) Starve();
        }
    }

    void Delay(unsigned ms) override {
        Record(PresentKind::Wait);
        AdvanceTo(now_ + int64_t{ms} * 1'000'000);
    }

    void WaitForKey() override {
        Record(PresentKind::Wait, true);
        // With every scheduled key already released this wait could never end, so the run stops at
        // once.
        if (nextKey_ == options_.keys.size()) Starve();
        // A key whose time has passed is released by AdvanceTo without moving the clock.
        AdvanceTo(std::max(now_, options_.keys[nextKey_].timeMs * 1'000'000));
    }

    void PollInput() override { ReleaseDueKeys(); }

    int64_t VirtualNs() override { return now_; }

    void WaitForReplayKey(int64_t atNs) override {
        Record(PresentKind::Wait, true);
        AdvanceTo(std::max(now_, atNs));
    }

    bool HasTerminal() override { return options_.personAtKeyboard; }
    std::optional<int> SoundChoice() override { return options_.soundChoice; }

    void ConsoleWritten(std::string_view text) override { result_.console += text; }

    void Shutdown() override {}

    int64_t Now() const { return now_; }

    // Searching from nextKey_ keeps the new key out of those already released. It goes after every
    // key with the same or an earlier time: with unreleased keys at 200, 200 and 300 ms, a new 200
    // ms key lands before 300.
    void Schedule(ScheduledKey key) {
        auto at = options_.keys.begin() + static_cast<std::ptrdiff_t>(nextKey_);
        while (at != options_.keys.end() && at->timeMs <= key.timeMs) ++at;
        options_.keys.insert(at, std::move(key));
    }

  private:
    void ReleaseDueKeys() {
        while (nextKey_ < options_.keys.size() &&
               options_.keys[nextKey_].timeMs * 1'000'000 <= now_) {
            const ScheduledKey& key = options_.keys[nextKey_++];
            if (key.isBreak)
                PushBreak();
            else
                for (uint8_t v : key.values) PushKey(v);
            framesWithoutKeys_ = 0;
        }
    }

    void AdvanceTo(int64_t t) {
        if (t <= now_) {
            ReleaseDueKeys();
            return;
        }
        // Example: now_ at 900 ms, untilMs 1000, t at 1014 ms. onAdvance sees 900 to 1000 ms, the
        // clock stops at 1000 ms and the run is marked stopped.
        if (options_.untilMs >= 0 && t > options_.untilMs * 1'000'000) {
            const int64_t until = options_.untilMs * 1'000'000;
            if (until > now_ && options_.onAdvance) options_.onAdvance(now_, until);
            now_ = std::max(now_, until);
            result_.stopped = true;
            throw Stop{};
        }
        if (options_.onAdvance) options_.onAdvance(now_, t);
        now_ = t;
        ReleaseDueKeys();
    }

    void Record(PresentKind kind, bool blocking = false) {
        // Waits reset the starvation count, so only an unbroken run of copies adds up to
        // StarvedAfterFrames.
        if (kind == PresentKind::Wait) framesWithoutKeys_ = 0;
        PresentRecord r;
        r.index = presents_++;
        r.timeMs = now_ / 1'000'000;
        r.kind = kind;
        r.screenCrc = ScreenCrc();
        r.paletteCrc = PaletteCrc();
        r.blocking = blocking;
        r.keysRead = KeysRead();
        r.lastKey = LastKeyRead();
        if (options_.keepPresents) result_.presents.push_back(r);
        if (options_.onPresent) options_.onPresent(r);
    }

    [[noreturn]] void Starve() {
        result_.starved = true;
        ExitProgram(
            StarvedExitCode,
            "tarnwick-capture: the demo waits for a key that the schedule never gives (at " +
                std::to_string(now_ / 1'000'000) + " ms)\n");
    }

    HeadlessOptions options_;
    HeadlessResult& result_;
    int64_t now_ = 0;
    std::size_t nextKey_ = 0;
    int framesWithoutKeys_ = 0;
    int presents_ = 0;
};

// The machine of the run in progress, set only inside RunHeadless, for VirtualNowNs and
// ScheduleKey.
HeadlessMachine* current = nullptr;

// A replay with events still to deliver can still give keys, so copies meanwhile do not count
// toward starving.
bool ReplayKeysLeft() {
    return ActiveReplayPlayer() && ActiveReplayPlayer()->EventsLeft();
}

} // namespace

std::optional<std::vector<ScheduledKey>> ParseKeySchedule(const std::string& text,
                                                          std::string& error) {
    std::vector<ScheduledKey> keys;
    std::istringstream in(text);
    std::string item;
    int64_t last = 0;
    while (in >> item) {
        const auto colon = item.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) {
            error = "malformed key \"" + item + "\" (expected TIME:KEY)";
            return std::nullopt;
        }
        const std::string time = item.substr(0, colon), name = item.substr(colon + 1);
        // At most 12 digits keeps stoll in range and timeMs times 1'000'000 under the int64 limit:
        // 999,999,999,999 ms is about 10^18 ns, below 9.2 * 10^18.
        if (time.size() > 12 || !std::all_of(time.begin(), time.end(),
                                             [](unsigned char c) { return std::isdigit(c); })) {
            error = "malformed time \"" + time + "\" in \"" + item + "\"";
            return std::nullopt;
        }
        ScheduledKey key;
        key.timeMs = std::stoll(time);
        if (key.timeMs < last) {
            error = "key times must not go backwards: \"" + item + "\"";
            return std::nullopt;
        }
        last = key.timeMs;
        // A single printable character is taken as itself before any name is looked up, so "0:a"
        // gives 'a'.
        if (name.size() == 1 && std::isprint(static_cast<unsigned char>(name[0]))) {
            key.values = {static_cast<uint8_t>(name[0])};
        } else if (name == "ctrl-c") {
            key.isBreak = true;
        } else if (name.size() == 5 && name.compare(0, 4, "alt-") == 0 && name[4] >= 'a' &&
                   name[4] <= 'z') {
            key.values = {0, LetterScanCode(name[4])};
        } else if (const NamedKey* k = FindNamedKey(name)) {
            key.values =
                k->scan ? std::vector<uint8_t>{0, k->scan} : std::vector<uint8_t>{k->character};
        } else {
            error = "unknown key name \"" + name + "\"";
            return std::nullopt;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

int ShowTracker::Presented(const PresentRecord& r) {
    // Any key read since the previous record ends the show unless it was '+' or '-'. keysRead_
    // follows every record, waits included.
    const bool endingKey = r.keysRead != keysRead_ && r.lastKey != '+' && r.lastKey != '-';
    keysRead_ = r.keysRead;
    // A non-copy record ends the show: copy, copy, wait, copy gives 1, 1, 0, 2.
    if (r.kind != PresentKind::Copy) {
        inShow_ = false;
        return 0;
    }
    if (!inShow_ || endingKey) {
        ++shows_;
        frame_ = 0;
    }
    inShow_ = true;
    ++frame_;
    return shows_;
}

uint32_t ScreenCrc() {
    return static_cast<uint32_t>(crc32(0, Screen, ScreenBytes));
}
uint32_t PaletteCrc() {
    return static_cast<uint32_t>(crc32(0, &DacRegisters[0][0], sizeof DacRegisters));
}

int64_t VirtualNowNs() {
    return current ? current->Now() : 0;
}

void ScheduleKey(ScheduledKey key) {
    if (current) current->Schedule(std::move(key));
}

HeadlessResult RunHeadless(const std::function<void()>& program, HeadlessOptions options) {
    HeadlessResult result;
    HeadlessMachine machine(std::move(options), result);
    current = &machine;
    // A Stop thrown at untilMs leaves the program as ProgramEnded{0, {}} for RunOnMachine to
    // handle.
    const auto untilStop = [&program] {
        try {
            program();
        } catch (const Stop&) {
            throw ProgramEnded{0, {}};
        }
    };
    result.exitCode = RunOnMachine(machine, untilStop, result.message);
    std::memcpy(result.textScreen, TextScreen, TextScreenBytes);
    result.cursor = ConsoleCursor();
    result.finalMode = CurrentVideoMode();
    result.endMs = machine.Now() / 1'000'000;
    // Cleared so that VirtualNowNs gives 0 and ScheduleKey does nothing outside a run.
    current = nullptr;
    return result;
}
