// The window program's signals (POSIX only), as a Unix program's should behave:
// - SIGTERM and SIGHUP are noted by their handlers (and wake a waiting
//   poll); the machine ends the program at its next backend call, where
//   ending is safe, gives back the window, the audio and the terminal, and
//   then dies by that signal (DieBySignal), so that its caller can tell.
// - SIGINT is noted as the break key.
// - SIGTSTP is noted too: the machine gives the terminal back and stops the
//   process (StopThisProcess); SIGCONT is noted for it to take the terminal
//   again and draw it anew.
// - The fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, and SIGQUIT
//   from outside: the terminal's own quit key is switched off) give the
//   terminal's mode back in the handler, with async-signal-safe calls, and
//   the process dies by the same signal.
// - SIGPIPE is ignored: a closed output pipe must not kill the program with
//   the terminal still raw.
// A signal that was ignored when the program started (nohup, a background
// job of a shell without job control) stays ignored; a fatal signal that
// someone else already handles (a sanitizer's runtime) is left to it.
#pragma once

// Clears what was noted, opens the wake pipe and installs the handlers,
// keeping the ones they replace.
void InstallSignalHandlers();
// Puts the kept handlers back and closes the wake pipe.
void RestoreSignalHandlers();

// The read end of the pipe each caught signal writes a byte into (-1: none),
// for a poll to wake on; DrainSignalWake empties it.
int SignalWakeFd();
void DrainSignalWake();

// The first ending signal noted (SIGTERM or SIGHUP), 0 if none.
int PendingEndSignal();
// Notes an end as if sig had come (a terminal that hung up), unless one is
// noted already or sig was ignored when the program started.
void NoteEndSignal(int sig);
// Whether sig was ignored when the handlers were installed.
bool SignalIgnoredAtStart(int sig);
// The signal a terminal's hang-up stands for (SIGHUP; Windows has none, and
// its window program has no terminal to hang up).
extern const int HangUpSignal;
// Whether SIGINT came since the last call.
bool TakeInterrupt();
// Whether SIGTSTP came (the user asked the job to stop) since the last call.
bool TakeStopRequest();
// Whether SIGCONT came (the process continued) since the last call.
bool TakeContinue();

// Stops the process as SIGTSTP would have without a handler; returns once it
// is continued, with the handler in place again. Returns at once when the
// system drops the stop (a process group no shell controls).
void StopThisProcess();
// For a message box shown after the run, when no terminal is there (the
// other handlers given back): SIGTERM, SIGINT and SIGHUP end this process
// and the helper process that may show the box, both by that signal, so
// that nothing is left waiting on the screen. Nothing on Windows.
void EndWithBoxOnSignals();

// Ends the process by sig, as if it had never been caught.
[[noreturn]] void DieBySignal(int sig);
