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

  private:
    double Now() const;
    // Yields to the page until ms have passed (ms < 0: until woken by input);
    // how: tarnwick_wait's. Returns the time it came back.
    double Yield(double ms, int how = 0);
    void Record(PresentKind kind, double atMs);
    void CloseQuestion();
    // Tells the page when another part of the demo comes into view or the
    // demo starts waiting for a key.
    void FollowParts(PresentKind kind, bool waitsForKey);

    double startMs_ = 0;
    double lastYieldMs_ = 0;
    PresentSchedule schedule_;
    bool recording_ = false;
    std::string presents_;
    int presentIndex_ = 0;
    uint64_t shown_ = 1;
    bool questionOpen_ = false;
    uint64_t keysAtQuestion_ = 0;
    DemoParts parts_;
};
