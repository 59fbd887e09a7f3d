"""Runs the demo in the terminal it is started in, as a shell would, and
leaves notes for the test in NOTES_DIR: the terminal's mode before and after
(stty -g), the demo's process id, its exit code and the moment it ended
(CLOCK_MONOTONIC), and how it ended ("status": the exit code, or minus the
signal that killed it). It outlives a closed terminal to say how the demo
ended.

When the terminal is closed, this runner gets the hangup signal, as the
shell in a terminal does: with "forward" it passes SIGHUP on to the demo, as
an interactive shell does to its jobs; with "keep" it does not, and the demo
has only the terminal itself to find out from.

With "nohup" after that, the demo is started by nohup: SIGHUP ignored,
standard input and output not the terminal.

Usage: pane_run.py NOTES_DIR DATA_DIR TARNWICK forward|keep [nohup]"""

import os
import resource
import signal
import subprocess
import sys
import time


def note(notes, name, text):
    part = os.path.join(notes, name + ".part")
    with open(part, "w") as f:
        f.write(text)
    os.replace(part, os.path.join(notes, name))


def terminal_mode():
    done = subprocess.run(["stty", "-g"], stdin=0, capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def demo_setup():
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
    # A demo killed by a fatal signal leaves no core file in the data folder.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def main():
    notes, data_dir, tarnwick, hangup = sys.argv[1:5]
    command = ["nohup", tarnwick] if sys.argv[5:] == ["nohup"] else [tarnwick]
    note(notes, "runner", str(os.getpid()))
    # The terminal may be closed under the demo; this runner stays to tell.
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    note(notes, "mode-before", terminal_mode())
    with open(os.path.join(notes, "stderr"), "wb") as err:
        # --data: this folder even when a test has damaged it (without it, a
        # folder missing a file is passed over for the build's data folder).
        demo = subprocess.Popen(
            command + ["--data", data_dir],
            cwd=data_dir,
            stderr=err,
            preexec_fn=demo_setup,
        )
        # Ctrl+Z stops the whole job, this runner with the demo. A shell
        # running the demo itself sees it stopped only once it has given the
        # terminal back; so this runner, the job's process to the shell, stops
        # only after the demo has.
        def stop_after_demo(*_):
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and process_state(demo.pid) not in ("T", None):
                time.sleep(0.005)
            os.kill(os.getpid(), signal.SIGSTOP)

        signal.signal(signal.SIGTSTP, stop_after_demo)
        if hangup == "forward":
            signal.signal(signal.SIGHUP, lambda *_: demo.send_signal(signal.SIGHUP))
        note(notes, "pid", str(demo.pid))
        code = demo.wait()
    ended = time.monotonic()
    note(notes, "mode-after", terminal_mode())
    note(notes, "status", str(code))
    note(notes, "exit", "%d %.6f" % (code if code >= 0 else 128 - code, ended))
    time.sleep(600)  # the pane stays as the demo left it until the test is done


if __name__ == "__main__":
    main()
