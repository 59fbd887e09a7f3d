// The machine as backends, the driver and tools see it: the interface a
// backend implements, the keyboard queue's feeding side, the program's end
// and the runner. The shared platform code (keyboard queue, console, files,
// memory, exit) calls down into the active backend for everything that needs
// a display, a clock or input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform.h"

// ---- The keyboard queue, fed by backends -------------------------------------

// A key value enters the queue; a break becomes pending.
void PushKey(uint8_t value);
void PushBreak();
void ClearKeyboard();

// How many key values GetKey has returned in this run, and the last of them;
// for tools that follow the run from outside.
uint64_t KeysRead();
uint8_t LastKeyRead();

// ---- The program's end ---------------------------------------------------------

// Thrown by ExitProgram and caught by the backend's runner; the demo never
// catches it.
struct ProgramEnded {
    int code;
    std::string message;
};

// "XXXX:XXXX" for a call site, the same from run to run.
std::string RunTimeErrorLocation(const std::source_location& where);

// What a present point's kind is called in present logs: copy, fade, cycle, wait.
const char* PresentKindName(PresentKind kind);

// ---- The virtual retrace clock --------------------------------------------------

// The virtual time of retrace tick k of the 70.086 Hz clock, in nanoseconds.
int64_t RetraceTickNs(int64_t k);
// The number of the last retrace tick at or before ns.
int64_t RetraceTickAtOrBefore(int64_t ns);

// The virtual clock the shared code keeps for a backend that paces on real
// time (see Machine::VirtualNs), in nanoseconds from the run's start.
int64_t RetraceClockNs();

// ---- The backend ---------------------------------------------------------------

class Machine {
  public:
    virtual ~Machine() = default;

    // The display mode changed (Screen/TextScreen already reset).
    virtual void ModeChanged(VideoMode mode) = 0;
    // A present point in a frame loop: wait for the next retrace tick, show Screen.
    virtual void Present(PresentKind kind) = 0;
    // Wait ms milliseconds, staying responsive; keys arriving meanwhile queue.
    virtual void Delay(unsigned ms) = 0;
    // Block until a key value or a break is waiting (the queue is empty now).
    virtual void WaitForKey() = 0;
    // Bring in keys that have arrived, without blocking.
    virtual void PollInput() = 0;
    // Console output as it is written into TextScreen (text mode echo).
    virtual void ConsoleWritten(std::string_view /*text*/) {}
    virtual void ConsoleCleared() {}
    // Whether a person at a keyboard (the window's or a terminal's) can
    // answer questions (the sound driver's device menu); otherwise defaults
    // are taken.
    virtual bool HasTerminal() { return false; }
    // The answer to the sound driver's device question given ahead of time
    // (on the command line): the output's number from 1, or 0 for no sound.
    virtual std::optional<int> SoundChoice() { return std::nullopt; }
    // The virtual retrace clock, in nanoseconds from the run's start: a
    // present point in a frame loop moves it to the next tick, DelayMs by its
    // milliseconds, a wait for a key by however long it lasted in whole
    // milliseconds (at least one). Every backend keeps it the same way, so a
    // replay's times are the same wherever it was made: by default the
    // shared code keeps it (RetraceClockNs); the headless machine has its own.
    virtual int64_t VirtualNs() { return RetraceClockNs(); }
    // Playing a replay (replay.h), the queue is empty and the replay's next
    // key comes at virtual time atNs: wait until then (the default waits in
    // real time with Delay; the headless machine moves its clock there).
    virtual void WaitForReplayKey(int64_t atNs);
    // The program has ended with this exit code (the sound driver already
    // shut down). A backend may keep showing the last screen here until the
    // user is done with it.
    virtual void Ending(int /*code*/) {}
    // Give back what the program took (window, audio, terminal). Called once,
    // on every exit path, before the exit message is written.
    virtual void Shutdown() = 0;
};

// Ends the program now as the break key does: the queue emptied, "^C" on the
// console, exit code 255. For a backend that must end it at once (its window
// was closed).
[[noreturn]] void EndOnBreak();
// What EndOnBreak notes before it ends the run (a present point being shown
// counts; a recorder takes a close event there), without ending it: for a
// backend that can only end the process itself (its display connection is gone).
void NoteEndOnBreak();

// The backend the shared code calls into; set by the backend's runner.
Machine& ActiveMachine();
void InstallMachine(Machine* machine);

// Resets the shared machine state (queue, console, files, memory, DAC) for a
// fresh run of a program.
void ResetMachineState();

// Runs program under machine: installs it, resets the state, catches the
// program's end, shuts the machine down. Returns the exit code; the exit
// message (if any) is handed back in message.
int RunOnMachine(Machine& machine, const std::function<void()>& program, std::string& message);

// Runs program on the linked backend and returns the exit code.
int RunMachine(void (*program)());
