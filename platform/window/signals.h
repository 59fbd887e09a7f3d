// The window program's signals. SIGTERM, SIGHUP and SIGINT are only noted
// by their handlers (and wake a waiting poll); the machine acts on them at
// its next backend call, where ending the program is safe. SIGPIPE is
// ignored: a closed output pipe must not kill the program with the
// terminal still raw.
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
// noted already.
void NoteEndSignal(int sig);
// Whether SIGINT came since the last call.
bool TakeInterrupt();
