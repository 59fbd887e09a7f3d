// The signals that stop a capture (SIGINT, SIGTERM, SIGHUP, SIGPIPE): their
// handlers only note the signal; the run sees it at its next step, removes
// what it had begun to write, and the program then dies by the same signal.
// On Windows the console's Ctrl+C and Ctrl+Break are noted as SIGINT and its
// closing as SIGTERM, and the program ends as Ctrl+C ends a console program.
// capture_signals_posix.cpp and capture_signals_windows.cpp implement it.
#pragma once

// Installs the handlers for the life of the object; a signal that was ignored
// when the program started stays ignored. SIGXFSZ is ignored meanwhile, so that
// a file-size limit shows as a failed write with a message.
class CaptureSignals {
  public:
    CaptureSignals();
    ~CaptureSignals();
    CaptureSignals(const CaptureSignals&) = delete;
    CaptureSignals& operator=(const CaptureSignals&) = delete;
};

// The first stopping signal received, 0 if none.
int PendingSignal();
// Forgets a SIGPIPE that a write to a child's pipe just raised: that is the
// child's failure, told by the write's EPIPE, not a reason to stop quietly.
void ForgetSigpipe();
// Clears the pending signal (for tests running several captures).
void ClearPendingSignal();

// How the stopping signal sig is called in the message that says so.
const char* SignalName(int sig);

// Resets sig to its default action, unblocks it and raises it.
[[noreturn]] void DieBySignal(int sig);

// Blocks the stopping signals for the life of the object (while outputs are
// moved into place, which must not be cut in half).
class BlockedSignals {
  public:
    BlockedSignals();
    ~BlockedSignals();
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;
};
