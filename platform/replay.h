// Recording a run as a replay and playing one back, on any backend. The
// shared machine code (platform.cpp) does the work at the places where the
// demo meets its inputs: each present point goes into the trail, each look
// at the keyboard notes the keys the demo can now see (recording) or puts
// the replay's keys into the queue (playing), and the sound driver's
// question notes how it was answered. A backend only installs a recorder or
// a player around its run:
//
//     ReplayRecorder recorder;                 // the window, the page
//     InstallReplayRecorder(&recorder);
//     RunOnMachine(machine, program, message);
//     InstallReplayRecorder(nullptr);
//     Save(FormatReplay(recorder.Recorded()));
//
//     ReplayPlayer player(*ParseReplay(text, error));  // the capture tool, the page
//     InstallReplayPlayer(&player);           // the machine answers the sound
//     RunOnMachine(machine, program, message); // question as player.Sound() says
//     InstallReplayPlayer(nullptr);
//     std::puts(player.Verdict().c_str());
//
// Every backend keeps the same virtual retrace clock (machine.h,
// Machine::VirtualNs), so the times in a replay are the same wherever it
// was made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine.h"
#include "replay_file.h"

// The exit code of a replay whose run differs from the recorded one (the
// capture tool's and the window's).
inline constexpr int ReplayDiffersExitCode = 10;

class ReplayRecorder {
  public:
    // What was recorded so far; whole once the run has ended.
    const Replay& Recorded() const { return replay_; }

    // Called by the shared machine code.
    void Presented(const ReplayPresent& present) { replay_.trail.push_back(present); }
    void Took(ReplayEvent event);
    void SoundQuestion(bool open, uint64_t keysRead);
    void Ended(int code) { replay_.exitCode = code; }
    // The run was ended from outside (a signal), not by the demo or its keys.
    void Cut() { replay_.cut = true; }
    // How long the backend held the closing screen after the run (-1: not held).
    void Held(int64_t ms) { replay_.heldMs = ms; }

  private:
    Replay replay_;
    uint64_t keysAtQuestion_ = 0;
};

// Where a played run first differs from the recorded one.
struct ReplayDifference {
    // The present point that differs (a full trail), the first of the
    // stretch that differs (the sparse check), or where one run ended.
    uint64_t index = 0;
    std::optional<ReplayPresent> expected; // none: the recorded run had ended, or sparse
    std::optional<ReplayPresent> actual;   // none: the played run ended first
    // The sparse check: the recorded stretch that differs (none: the played
    // run went on past the recorded end, or only the whole run's digest differs).
    bool sparse = false;
    std::optional<ReplayStretch> stretch;
};

class ReplayPlayer {
  public:
    explicit ReplayPlayer(Replay replay)
        : replay_(std::move(replay)), presents_(replay_.Presents()) {}

    const Replay& Played() const { return replay_; }
    // How the machine answers the sound driver's question: the answer given
    // ahead (Machine::SoundChoice), and whether someone is at the keyboard
    // (Machine::HasTerminal) so that the question waits for the replay's keys.
    std::optional<int> SoundChoice() const;
    bool PersonAtKeyboard() const;

    // Whether events are still to come (a headless machine must not give up
    // waiting for keys while they are).
    bool EventsLeft() const { return next_ < replay_.events.size(); }
    // The next event, if any.
    const ReplayEvent* NextEvent() const;

    // The verdict once the run has ended: every present point compared.
    bool Exact() const { return !Difference(); }
    // The recorded run's present points.
    uint64_t Presents() const { return presents_; }
    std::optional<ReplayDifference> Difference() const;
    uint64_t Compared() const { return compared_; }
    // "replay exact: N presents match", or the first difference (the present
    // point, or the stretch with its time range).
    std::string Verdict() const;

    // Called by the shared machine code.
    void Presented(const ReplayPresent& present);
    // The event to act on at place (or the next one whatever its place,
    // when forced); null when none is due.
    const ReplayEvent* Due(ReplayPlace place, bool force);
    void Taken() { ++next_; }

  private:
    void CheckSparse(const ReplayPresent& present);

    Replay replay_;
    uint64_t presents_;
    std::size_t next_ = 0;
    uint64_t compared_ = 0;
    std::optional<ReplayDifference> difference_;
    // The sparse check: the stretch being played, where it began, its
    // presents' records so far, and the digest of every present so far.
    std::size_t stretch_ = 0;
    uint64_t stretchFirst_ = 0;
    int64_t stretchFromMs_ = 0, stretchToMs_ = 0; // as played
    // The stretch as the verdict names it: its times as played where the
    // replay does not know them (a link).
    ReplayStretch Named(const ReplayStretch& s) const;
    std::string records_;
    uint64_t digest_ = DigestStart;
};

// The recorder or player of the runs that start from now (nullptr: none).
// Install before RunOnMachine; the object must outlive the run.
void InstallReplayRecorder(ReplayRecorder* recorder);
void InstallReplayPlayer(ReplayPlayer* player);
ReplayPlayer* ActiveReplayPlayer();

// Installs a player (or none) for as long as it lives: around a run.
class ReplayPlayerInstalled {
  public:
    explicit ReplayPlayerInstalled(ReplayPlayer* player) { InstallReplayPlayer(player); }
    ~ReplayPlayerInstalled() { InstallReplayPlayer(nullptr); }
    ReplayPlayerInstalled(const ReplayPlayerInstalled&) = delete;
    ReplayPlayerInstalled& operator=(const ReplayPlayerInstalled&) = delete;
};

// The sound driver's question opens and closes (the driver gate calls it
// around entry 0).
void NoteSoundQuestion(bool open);

// The one line a replay's end is told with, as the capture tool prints it.
std::string ReplayPresentText(const ReplayPresent& p);
