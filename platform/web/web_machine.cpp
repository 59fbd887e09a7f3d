#include "web_machine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <emscripten.h>
#include <optional>
#include <unistd.h>

#include "crc32.h"
#include "replay.h"
#include "text_copy.h"
#include "web_display.h"
#include "web_imports.h"
#include "web_keys.h"

namespace {

// A late frame loop still gives the page a turn this often, so that it can
// draw and take input.
constexpr double MaxBusyMs = 16.0;
// A seek computes without drawing or waiting, and gives the page a turn this
// often, so that it stays alive (and can pause or seek again).
constexpr double SeekTurnMs = 250.0;

// The page's view of the run: one machine at a time and the display.
struct Page {
    WebMachine* machine = nullptr;
    WebDisplay display;
    bool ended = false;
    bool playAgain = false;
    // Hidden, and until the program has caught up after it: the waits the
    // page's rests made late are not waited again (WebMachine::Yield).
    bool hidden = false;
    bool resting = false;
    uint64_t drawn = 0; // machine->Shown() when the canvas was last drawn
    int exitCode = -1;
    char keyText[64] = {};
    std::string textCopy;
    // Replays: the run being recorded, a replay to play in the next run,
    // and what the page reads (the replay's text, a refusal, a verdict, what
    // the next replay is).
    ReplayRecorder* recorder = nullptr;
    std::optional<Replay> nextReplay;
    bool replaying = false;
    std::string replayText;
    std::string replayAnswer;
    std::string replayAbout;
    // Seeking and pausing a replay: the replay again (a seek back plays it
    // from its start), the moment to reach (virtual ns, -1: none) and when
    // it was asked (page's ms), whether the run starts over, whether it is
    // held paused.
    std::optional<Replay> replayAgain;
    int64_t seekNs = -1;
    double seekAskedMs = 0;
    bool restart = false;
    bool paused = false;
};
Page page;
WebMusic music;

} // namespace

void UseWebMusic(const WebMusic& m) {
    music = m;
}

void WebMachine::FollowMusic() {
    const bool playing = music.playing && music.playing();
    if (playing && musicFromMs_ < 0)
        musicFromMs_ = static_cast<double>(RetraceClockNs()) / 1e6;
    else if (!playing)
        musicFromMs_ = -1;
}

void WebMachine::SyncMusic() {
    FollowMusic();
    if (musicFromMs_ >= 0 && music.seek) music.seek(std::max(0.0, VirtualMs() - musicFromMs_));
}

double WebMachine::MusicLagMs() const {
    if (musicFromMs_ < 0 || !music.at) return std::nan("");
    return music.at() - (VirtualMs() - musicFromMs_);
}

WebMachine::WebMachine() : recording_(tarnwick_recording() != 0) {
    startMs_ = tarnwick_now();
    if (recording_) presents_ = "index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32\n";
}

double WebMachine::Now() const {
    return tarnwick_now() - startMs_ - behindMs_;
}

double WebMachine::Yield(double ms, int how) {
    // Behind the page's clock after a rest: the wait is over at once, as far
    // as the run is behind, with a turn for the page now and then.
    if (behindMs_ > 0 && ms >= 0) {
        const double passed = std::min(ms, behindMs_);
        behindMs_ -= passed;
        ms -= passed;
        if (ms <= 0 && tarnwick_now() - startMs_ - lastYieldMs_ < MaxBusyMs) return Now();
        ms = std::max(ms, 0.0);
    }
    // A wait for a key has no length of its own: behind or not, the run
    // would be waiting for it now.
    if (ms < 0) behindMs_ = 0;
    const double due = Now() + std::max(ms, 0.0);
    double back = tarnwick_wait(ms, how);
    if (page.paused) {
        // Held until resumed (or sent elsewhere): the pause is no time at
        // all to the run, so the schedule and the wait go on where they were.
        const double from = back;
        heldAtMs_ = from - startMs_ - behindMs_;
        while (page.paused && !page.restart && page.seekNs < 0)
            back = tarnwick_wait(-1, WaitWakesOnInput);
        heldAtMs_ = -1;
        startMs_ += back - from;
    }
    // A seek back: the run ends here and plays again from its start.
    if (page.restart) throw ProgramEnded{255, {}};
    lastYieldMs_ = back - startMs_;
    // A hidden page lets the program sleep past a wait's end (without sound,
    // until it is shown again): the run goes on from the end, as it would
    // have in view, behind the page's clock until it has caught up. Minutes
    // at most: past them it starts afresh, as after a stall.
    if (ms >= 0 && page.resting) {
        const double late = lastYieldMs_ - behindMs_ - due;
        if (!page.hidden && behindMs_ <= 0 && late < MaxBusyMs)
            page.resting = false;
        else
            behindMs_ = std::min(behindMs_ + std::max(late, 0.0), PresentSchedule::HiddenMaxLagMs);
    }
    return lastYieldMs_ - behindMs_;
}

bool WebMachine::FastForward(int64_t untilNs) {
    if (page.seekNs < 0) return false;
    if (untilNs < page.seekNs) {
        if (tarnwick_now() - startMs_ - lastYieldMs_ >= SeekTurnMs) {
            lastYieldMs_ = tarnwick_wait(0, 0) - startMs_;
            if (page.restart) throw ProgramEnded{255, {}};
        }
        return page.seekNs >= 0;
    }
    // There (inside a wait, the moment asked): from here on the run is shown
    // and paced again.
    const int64_t reached = std::max(RetraceClockNs(), std::min(untilNs, page.seekNs));
    page.seekNs = -1;
    schedule_.Waited();
    ++shown_;
    // The music plays on from where the run is now.
    SyncMusic();
    tarnwick_seeked(static_cast<double>(reached) / 1e6, tarnwick_now() - page.seekAskedMs);
    return false;
}

double WebMachine::VirtualMs() const {
    if (!waiting_) return static_cast<double>(RetraceClockNs()) / 1e6;
    const double now = heldAtMs_ >= 0 ? heldAtMs_ : Now();
    return std::min(waitFromVirtualMs_ + (now - waitFromMs_), waitUntilVirtualMs_);
}

void WebMachine::Record(PresentKind kind, double atMs) {
    if (!recording_) return;
    char line[96];
    std::snprintf(line, sizeof line, "%d\t%lld\t%s\t%08x\t%08x\n", presentIndex_++,
                  static_cast<long long>(std::floor(atMs)), PresentKindName(kind),
                  Crc32Bytes(Screen, ScreenBytes),
                  Crc32Bytes(&DacRegisters[0][0], sizeof DacRegisters));
    presents_ += line;
}

void WebMachine::ModeChanged(VideoMode mode) {
    ++shown_;
    CloseQuestion();
    const DemoPart before = parts_.Part();
    parts_.ModeChanged(mode, KeysRead());
    if (parts_.Part() != before) TellPart();
}

void WebMachine::TellPart() {
    tarnwick_part(static_cast<int>(parts_.Part()), parts_.WaitsForKey() ? 1 : 0,
                  page.replaying ? VirtualMs() : -1);
}

void WebMachine::FollowParts(PresentKind kind, bool waitsForKey) {
    const DemoPart before = parts_.Part();
    const bool waited = parts_.WaitsForKey();
    parts_.Presented(kind, waitsForKey, KeysRead(), LastKeyRead());
    if (parts_.Part() != before || (parts_.WaitsForKey() && !waited)) TellPart();
}

void WebMachine::Present(PresentKind kind) {
    FollowMusic();
    if (FastForward(RetraceClockNs())) {
        Record(kind, Now());
        FollowParts(kind, false);
        ++shown_;
        return;
    }
    // The clock is read once here, and each yield brings the time it came
    // back: every reading is a call out to the page, at every frame.
    double now = Now();
    const double due = schedule_.Next(now);
    Record(kind, due);
    FollowParts(kind, false);
    ++shown_;
    // Timers may wake a little early: the frame is shown no sooner than due.
    if (due > now) {
        while (due > now) now = Yield(due - now, WaitForRetrace);
    } else if (now - lastYieldMs_ >= MaxBusyMs) {
        Yield(0);
    }
}

void WebMachine::Delay(unsigned ms) {
    FollowMusic();
    double now = Now();
    Record(PresentKind::Wait, now);
    FollowParts(PresentKind::Wait, false);
    ++shown_;
    // On the virtual clock the wait runs from startNs to endNs; a seek to a
    // moment inside it waits only the rest.
    const int64_t startNs = RetraceClockNs();
    const int64_t endNs = startNs + int64_t{ms} * 1'000'000;
    const auto rest = [&](int64_t seekNs) {
        return static_cast<double>(endNs - std::max(startNs, seekNs)) / 1e6;
    };
    int64_t seekNs = page.seekNs;
    if (seekNs >= 0) {
        if (FastForward(endNs)) return;
        now = Now();
    }
    double until = now + rest(seekNs);
    const auto follow = [&] {
        waitFromMs_ = now;
        waitFromVirtualMs_ = static_cast<double>(endNs) / 1e6 - (until - now);
        waitUntilVirtualMs_ = static_cast<double>(endNs) / 1e6;
    };
    waiting_ = true;
    follow();
    for (double at = now; at < until;) {
        at = Yield(until - at);
        // A seek asked during the wait: forward, from the virtual time where
        // the wait began.
        if ((seekNs = page.seekNs) >= 0) {
            if (FastForward(endNs)) break;
            now = Now();
            until = now + rest(seekNs);
            follow();
        }
    }
    waiting_ = false;
    schedule_.Waited();
}

void WebMachine::WaitForKey() {
    FollowMusic();
    Record(PresentKind::Wait, Now());
    FollowParts(PresentKind::Wait, true);
    ++shown_;
    // A seek goes no further than a wait for the viewer's key.
    if (page.seekNs >= 0) FastForward(RetraceClockNs());
    while (!KeyWaiting()) Yield(-1, WaitWakesOnInput);
    schedule_.Waited();
}

std::optional<int> WebMachine::SoundChoice() {
    if (const ReplayPlayer* player = ActiveReplayPlayer()) return player->SoundChoice();
    return std::nullopt;
}

bool WebMachine::HasTerminal() {
    // A replay answered ahead of time, or by default, is not asked.
    if (const ReplayPlayer* player = ActiveReplayPlayer(); player && !player->PersonAtKeyboard())
        return false;
    questionOpen_ = true;
    keysAtQuestion_ = KeysRead();
    tarnwick_question(1, 0);
    return true;
}

void WebMachine::ConsoleWritten(std::string_view) {
    ++shown_;
    // The driver writes its answer once it has read the key that chose.
    if (questionOpen_ && KeysRead() != keysAtQuestion_) CloseQuestion();
}

void WebMachine::CloseQuestion() {
    if (!questionOpen_) return;
    questionOpen_ = false;
    tarnwick_question(0, LastKeyRead());
}

void WebMachine::Shutdown() {
    CloseQuestion();
    ++shown_;
}

int RunMachine(void (*program)()) {
    // A turn for the page between the runtime's start and the program's:
    // two shorter tasks rather than one long one.
    tarnwick_wait(0, 0);
    // The page's package holds the data files in /data.
    if (::chdir("/data") != 0) std::perror("/data");
    // A replay in the address: the first run waits until the page has read
    // it and the viewer chose to play it (their gesture lets the music start).
    if (tarnwick_hold_start()) {
        while (!page.playAgain) tarnwick_wait(-1, 1);
        page.playAgain = false;
    }
    for (;;) {
        WebMachine machine;
        page.machine = &machine;
        page.drawn = 0;
        page.ended = false;
        page.exitCode = -1;
        std::string message;
        // Every run is recorded (the page's Save replay); a replay the page
        // opened plays in this run.
        ReplayRecorder recorder;
        page.recorder = &recorder;
        InstallReplayRecorder(&recorder);
        std::optional<ReplayPlayer> player;
        page.replayAgain = page.nextReplay;
        if (page.nextReplay) player.emplace(std::move(*page.nextReplay));
        page.nextReplay.reset();
        page.paused = false;
        page.replaying = player.has_value();
        InstallReplayPlayer(player ? &*player : nullptr);
        const int code = RunOnMachine(machine, program, message);
        InstallReplayRecorder(nullptr);
        InstallReplayPlayer(nullptr);
        if (page.restart) {
            // A seek back: the same replay from its start, fast to the moment.
            page.restart = false;
            page.nextReplay = std::move(page.replayAgain);
            page.machine = nullptr;
            page.recorder = nullptr;
            continue;
        }
        page.seekNs = -1;
        page.replayAgain.reset();
        page.replayAnswer.clear();
        if (player) {
            // "exact N" or "differs N": the page says it in words.
            page.replayAnswer = player->Exact()
                                    ? "exact " + std::to_string(player->Compared())
                                    : "differs " + std::to_string(player->Difference()->index);
        }
        page.replaying = false;
        // The screens stay as the program left them until the next run.
        page.ended = true;
        page.exitCode = code;
        tarnwick_ended(code, message.c_str());
        page.playAgain = false;
        while (!page.playAgain) tarnwick_wait(-1, 1);
        page.machine = nullptr;
        page.recorder = nullptr;
    }
}

// ---- What the page calls -----------------------------------------------------

extern "C" {

// The canvas: draws what the machine shows now if it changed since the last
// call (or all of it when forced), graphics with scanlines when asked.
// Returns 0 when nothing changed, else where web_frame's answer is: seven
// 32-bit words, the canvas's width and height, the changed rectangle (x, y,
// width, height) and the address of the RGBA pixels. One call a frame.
EMSCRIPTEN_KEEPALIVE const int32_t* web_frame(int force, int scanlines) {
    static std::array<int32_t, 7> answer;
    if (!page.machine) return nullptr;
    const uint64_t shown = page.machine->Shown();
    if (!force && shown == page.drawn) return nullptr;
    page.drawn = shown;
    // A program that ended in graphics mode leaves the console in view,
    // with "^C" or its last words, as the prompt would show them.
    const bool graphics = CurrentVideoMode() == VideoMode::Graphics && !page.ended;
    const WebDisplay::Frame frame = page.display.Render(graphics, scanlines != 0, force != 0);
    if (frame.changed.Empty()) return nullptr;
    const PixelRect& r = frame.changed;
    const auto pixels = static_cast<int32_t>(reinterpret_cast<uintptr_t>(page.display.Pixels()));
    answer = {frame.width, frame.height, r.x, r.y, r.width, r.height, pixels};
    return answer.data();
}
// The text screen as UTF-8 lines, for the page's copy that screen readers read.
EMSCRIPTEN_KEEPALIVE const char* web_text_copy() {
    page.textCopy = TextScreenCopy(TextScreen);
    return page.textCopy.c_str();
}

// A keydown: its key text goes into web_key_text first. Returns 1 when the
// key went to the program (the page made the same decision from
// web_key_table and kept the browser from using it).
EMSCRIPTEN_KEEPALIVE char* web_key_text() {
    return page.keyText;
}
EMSCRIPTEN_KEEPALIVE int web_key(unsigned modifiers) {
    page.keyText[sizeof page.keyText - 1] = 0;
    if (page.ended || !page.machine) return 0;
    const BrowserKey key = TranslateBrowserKey(page.keyText, modifiers);
    switch (key.kind) {
    case BrowserKey::Kind::None:
        return 0;
    case BrowserKey::Kind::Character:
        if (!page.replaying) PushKey(key.code);
        return 1;
    case BrowserKey::Kind::Extended:
        if (page.replaying) return 1; // the replay's keys alone steer it
        PushKey(0);
        PushKey(key.code);
        return 1;
    case BrowserKey::Kind::Break:
        PushBreak();
        return 1;
    }
    return 0;
}
// The keys the program takes with no modifier held (BrowserKeyTable): the
// page decides from it which keydowns to keep from the browser.
EMSCRIPTEN_KEEPALIVE const char* web_key_table() {
    static const std::string table = BrowserKeyTable();
    return table.c_str();
}
// A single character key (a tap on the canvas is a space; the sound choice
// is "1" or "0").
EMSCRIPTEN_KEEPALIVE void web_char(int code) {
    if (!page.ended && !page.replaying) PushKey(static_cast<uint8_t>(code));
}
// The Stop control: the break key.
EMSCRIPTEN_KEEPALIVE void web_break() {
    if (!page.ended) PushBreak();
}
// The page was hidden or shown again.
EMSCRIPTEN_KEEPALIVE void web_hidden(int on) {
    page.hidden = on != 0;
    page.resting = page.resting || page.hidden;
}
EMSCRIPTEN_KEEPALIVE void web_play_again() {
    page.playAgain = true;
}

EMSCRIPTEN_KEEPALIVE const char* web_presents() {
    return page.machine ? page.machine->Presents().c_str() : "";
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_text_screen() {
    return TextScreen;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen() {
    return Screen;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* web_dac() {
    return &DacRegisters[0][0];
}
EMSCRIPTEN_KEEPALIVE int web_exit_code() {
    return page.exitCode;
}

// The run so far (or the last run, once ended) as a replay file's text, or
// (link != 0) as a link's code.
EMSCRIPTEN_KEEPALIVE const char* web_replay_text(int link) {
    if (!page.recorder) return "";
    Replay replay = page.recorder->Recorded();
    if (!page.ended) replay.exitCode = 255; // saved while running: as if stopped here
    page.replayText = link ? ReplayLinkCode(replay) : FormatReplay(replay);
    return page.replayText.c_str();
}
// A replay the page read (a file, a link): web_replay_buffer(n) gives room
// for its n bytes, web_replay_open(n, link) reads them as a file's text or
// (link != 0) a link's code. Returns null when the replay will play in the
// next run, else why it cannot be played.
EMSCRIPTEN_KEEPALIVE char* web_replay_buffer(int size) {
    page.replayText.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
    return page.replayText.data();
}
EMSCRIPTEN_KEEPALIVE const char* web_replay_open(int size, int link) {
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(size, 0)), page.replayText.size());
    const std::string_view read = std::string_view(page.replayText).substr(0, n);
    std::string error;
    page.nextReplay = link ? ParseReplayLinkCode(read, error) : ParseReplay(read, error);
    if (page.nextReplay) return nullptr;
    page.replayAnswer = error;
    return page.replayAnswer.c_str();
}
// The replay that plays next, as the page describes it before it plays:
// "LAST_MS MUSIC" (the last present point's time, -1 when not known; 1 when
// its sound answer let the music play, else 0); "" when there is none.
EMSCRIPTEN_KEEPALIVE const char* web_replay_about() {
    if (!page.nextReplay) return "";
    page.replayAbout = std::to_string(page.nextReplay->LastPresentMs()) + ' ' +
                       (page.nextReplay->PlaysMusic() ? '1' : '0');
    return page.replayAbout.c_str();
}
// Playing a replay: where the run is on the virtual clock, in milliseconds
// (-1: no replay plays).
EMSCRIPTEN_KEEPALIVE double web_replay_time() {
    if (!page.replaying || page.ended) return -1;
    if (page.seekNs >= 0) return static_cast<double>(page.seekNs) / 1e6;
    return page.machine ? page.machine->VirtualMs() : -1;
}
// Playing a replay: on to the moment ms of the run (a moment before the
// run's present one plays the replay again from its start), computed
// without drawing; the page hears tarnwick_seeked once it is there.
// Returns 0 when no replay plays.
// Playing a replay: how far the music is out of step with the run (its
// place less the run's since it began, ms, as far as it has been rendered);
// NaN when no music plays.
EMSCRIPTEN_KEEPALIVE double web_replay_music_lag() {
    return page.machine && page.replaying && !page.ended ? page.machine->MusicLagMs()
                                                         : std::nan("");
}
// Playing a replay: the music put where the run is now (a player that came
// up late, after a seek, would leave it behind).
EMSCRIPTEN_KEEPALIVE void web_replay_music_sync() {
    if (page.machine && page.replaying && !page.ended) page.machine->SyncMusic();
}
// A replay held for the next run starts at the moment instead.
EMSCRIPTEN_KEEPALIVE int web_replay_seek(double ms) {
    const bool playing = page.replaying && !page.ended;
    if (!playing && !page.nextReplay) return 0;
    const auto ns = static_cast<int64_t>(std::clamp(ms, 0.0, 86'400'000.0) * 1e6);
    page.seekNs = ns;
    page.seekAskedMs = tarnwick_now();
    if (playing && ns < RetraceClockNs()) page.restart = true;
    return 1;
}
// The replay that plays as a link's code (the whole of it, wherever the
// run is now); "" when none plays.
EMSCRIPTEN_KEEPALIVE const char* web_replay_playing_link() {
    page.replayText = page.replayAgain && page.replaying ? ReplayLinkCode(*page.replayAgain) : "";
    return page.replayText.c_str();
}
// Playing a replay: held (paused != 0) or going on.
EMSCRIPTEN_KEEPALIVE void web_replay_pause(int paused) {
    page.paused = paused != 0 && page.replaying && !page.ended;
}

// After a replay's run: "exact N" (N present points matched the recorded
// trail) or "differs N" (the first present point that did not); else "".
EMSCRIPTEN_KEEPALIVE const char* web_replay_verdict() {
    return page.replayAnswer.c_str();
}

} // extern "C"
