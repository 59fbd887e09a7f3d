"""The window keeps the VGA's pace: a run recorded under a private X server
with keys at known wall times (the sound answered ahead, Space on the
first title, Space into the first wireframe show, a zoom key in it, Ctrl+C
a while later). From the replay: the virtual time from the first key to
the break must be the wall time between them within 5%, and the show's
presents between the zoom key and the break, over the wall time between
them, the retrace's 70.086 a second within 1%. A frame wait that returned
early would run the show, and the virtual clock with it, many times fast;
one that overslept would drop frames.

The Windows build's end-to-end test (tests/windows/windows_e2e_test.py)
measures tarnwick.exe under Wine with the same script and checks.

Usage: pace_test.py TARNWICK DATA_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import Xvfb, check, need_tools, start_window, stop  # noqa: E402

RETRACE_HZ = 70.086
# (pause in seconds, key): Space ends the first title, Space at its second
# enters the first wireframe show, minus zooms in it, Ctrl+C ends the run.
SCRIPT = [(5.0, "space"), (10.0, "space"), (3.0, "minus"), (7.0, "ctrl+c")]


def send_keys(key, alive):
    """Sends SCRIPT's keys, each at its time from the first call; the wall
    time (time.monotonic) of each key sent, the middle of its send."""
    walls = []
    start, at = time.monotonic(), 0.0
    for pause, name in SCRIPT:
        at += pause
        time.sleep(max(0.0, start + at - time.monotonic()))
        if not alive():
            break
        before = time.monotonic()
        key(name)
        walls.append((before + time.monotonic()) / 2)
    return walls


def measure(replay_text, walls):
    """(virtual seconds, wall seconds) from the first key to the break, and
    the show's presents a second from the zoom key to the break."""
    events = [line.split() for line in replay_text.split("\n")
              if line.startswith("key ") or line.startswith("break ")]
    check(len(walls) == len(SCRIPT), "the run ended after %d of its keys" % len(walls))
    check(len(events) == len(SCRIPT) and events[-1][0] == "break",
          "the replay took %r for the script's keys" % [e[0] for e in events])
    times = [float(e[1]) / 1000 for e in events]
    presents = [int(e[2]) for e in events]
    rate = (presents[3] - presents[2]) / (walls[3] - walls[2])
    return times[3] - times[0], walls[3] - walls[0], rate


def check_pace(virtual, wall, rate, who):
    figures = "%s: %.2f virtual s in %.2f wall s, %.3f presents a second in the show" % (
        who, virtual, wall, rate)
    check(abs(virtual / wall - 1) <= 0.05, figures + ": the virtual time is off by more than 5%")
    check(abs(rate / RETRACE_HZ - 1) <= 0.01, figures + ": not 70.086 a second within 1%")
    return figures


def main():
    tarnwick, data_dir = (os.path.abspath(a) for a in sys.argv[1:3])
    need_tools("Xvfb", "xdotool")
    work = tempfile.mkdtemp(prefix="tarnwick-pace-")
    try:
        replay = os.path.join(work, "pace.replay")
        with Xvfb() as x:
            proc, window = start_window(x, tarnwick, data_dir, work, work,
                                        ["--sound", "0", "--record", replay])
            try:
                walls = send_keys(lambda k: x.run("xdotool", "key", k),
                                  lambda: proc.poll() is None)
                err = proc.communicate(timeout=20)[1].decode("utf-8", "replace")
            finally:
                stop(proc)
        check(proc.returncode == 255, "Ctrl+C ended the run with %d (%r)" % (proc.returncode, err))
        with open(replay) as f:
            figures = check_pace(*measure(f.read(), walls), "the window")
    finally:
        shutil.rmtree(work)
    print("ok: " + figures)


if __name__ == "__main__":
    main()
