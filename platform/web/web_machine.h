// The machine in a web page: the program runs in WebAssembly on a thread of
// its own beside the page (a worker) and yields at every present point and
// wait (Asyncify), so the demo's code stays as it is. At each yield the
// worker's script draws the canvas from what the machine last presented,
// feeds the page's keys, taps and Stop control into the keyboard queue, and
// renders the music from the driver for the page's player.
#pragma once

#include <cstdint>
#include <string>

#include "demo_parts.h"
#include "machine.h"
#include "present_schedule.h"

// The music, as the program that plays it lets the machine move it, so that
// after a seek in a replay it plays on in step: whether it plays now, where
// it is (ms since it started, as far as it has been rendered), and a move to
// ms since its start. Set by the web program's main; none: the music is
// left where it is.
struct WebMusic {
    bool (*playing)() = nullptr;
    double (*at)() = nullptr;
    void (*seek)(double ms) = nullptr;
};
void UseWebMusic(const WebMusic& music);

class WebMachine final : public Machine {
  public:
    WebMachine();

    void ModeChanged(VideoMode mode) override;
    void Present(PresentKind kind) override;
    void Delay(unsigned ms) override;
    void WaitForKey() override;
    void PollInput() override {} // the page queues keys while the program yields
    void ConsoleWritten(std::string_view text) override;
    void ConsoleCleared() override { ++shown_; }
    // The sound question is asked in the page: a choice answered by click or key.
    bool HasTerminal() override;
    // Playing a replay, the sound is answered as it was in the recorded run.
    std::optional<int> SoundChoice() override;
    void Shutdown() override;

    // Bumped whenever the page may show something new.
    uint64_t Shown() const { return shown_; }
    // The present log as tarnwick-capture writes presents.tsv (with ?record).
    const std::string& Presents() const { return presents_; }
    // Where the run is on the virtual clock now, in milliseconds: inside a
    // delay (a replay's wait for its next key too) as far as it has gone.
    double VirtualMs() const;
    // The music's place less where the run is since the music began, in
    // milliseconds (NaN when no music plays): how far it is out of step.
    double MusicLagMs() const;
    // Puts the music where the run is now.
    void SyncMusic();

  private:
    double Now() const;
    // Yields to the page until ms have passed (ms < 0: until woken by input);
    // returns the time it came back. While the page holds a replay paused it
    // stays there, and the clock leaves out the pause. After a hidden page's
    // rest the run's clock is behind the page's, and waits pass at once
    // until it has caught up.
    // how: tarnwick_wait's.
    double Yield(double ms, int how = 0);
    // Seeking in a replay: whether the run is still short of the moment the
    // viewer chose (it then computes on, drawing and waiting for nothing,
    // with a turn for the page now and then); ends the seek once there.
    bool FastForward(int64_t untilNs);
    void Record(PresentKind kind, double atMs);
    void CloseQuestion();
    // Tells the page when another part of the demo comes into view or the
    // demo starts waiting for a key.
    void FollowParts(PresentKind kind, bool waitsForKey);
    // Tells the page the part in view, with the moment it came in a replay.
    void TellPart();

    double startMs_ = 0;
    double lastYieldMs_ = 0; // on the page's clock, from startMs_
    // How far the run is behind the page's clock after a hidden page's rest.
    double behindMs_ = 0;
    PresentSchedule schedule_;
    bool recording_ = false;
    std::string presents_;
    int presentIndex_ = 0;
    uint64_t shown_ = 1;
    bool questionOpen_ = false;
    uint64_t keysAtQuestion_ = 0;
    DemoParts parts_;
    // The delay in progress: from the page's time waitFromMs_ the virtual
    // clock goes from waitFromVirtualMs_ up to waitUntilVirtualMs_.
    bool waiting_ = false;
    double waitFromMs_ = 0;
    double waitFromVirtualMs_ = 0;
    double waitUntilVirtualMs_ = 0;
    // When the music began on the virtual clock (-1: it does not play).
    void FollowMusic();
    double musicFromMs_ = -1;
    double heldAtMs_ = -1; // paused: the time on Now()'s clock it was held at
};
