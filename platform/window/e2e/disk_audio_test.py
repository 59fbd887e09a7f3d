"""The tarnwick binary's sound, written to a file by SDL's disk audio driver
while the demo runs under a private X server: music while the shows run,
silence once the last volume fade is done.

Usage: disk_audio_test.py TARNWICK DATA_DIR"""

import array
import math
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import Xvfb, check, demo_env, need_tools, skip, stop  # noqa: E402

RATE, CHANNELS = 48000, 2


def level(samples, first_frame, last_frame):
    """RMS of the frames from first_frame to last_frame."""
    part = samples[first_frame * CHANNELS : last_frame * CHANNELS]
    if not part:
        return 0.0
    return math.sqrt(sum(s * s for s in part) / len(part))


def main():
    tarnwick, data_dir = (os.path.abspath(a) for a in sys.argv[1:3])
    need_tools("Xvfb", "xdotool")
    if not os.path.exists(os.path.join(data_dir, "tarnwick.002")):
        skip("no music module in " + data_dir)
    with tempfile.TemporaryDirectory() as scratch, Xvfb() as x:
        raw = os.path.join(scratch, "sound.raw")
        env = demo_env(x.display)
        env["SDL_AUDIODRIVER"] = "disk"
        env["SDL_DISKAUDIOFILE"] = raw
        proc = subprocess.Popen([tarnwick], cwd=data_dir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            window = x.find_window("Tarnwick!", 20)
            check(window is not None, "no window")
            x.run("xdotool", "windowfocus", "--sync", window)
            # Enter in the window takes the sound driver's default output.
            x.run("xdotool", "key", "Return")
            # Each picture and show plays for a little over a second, then a
            # key moves on: more than ten seconds of music in all.
            deadline = time.time() + 90
            while proc.poll() is None and time.time() < deadline:
                time.sleep(1.3)
                x.run("xdotool", "key", "space")
            out, err = proc.communicate(timeout=30)
        finally:
            stop(proc)
        check(proc.returncode == 0, "exit code %d: %r" % (proc.returncode, err))
        with open(raw, "rb") as f:
            samples = array.array("h", f.read())

    frames = len(samples) // CHANNELS
    seconds = frames / RATE
    check(seconds > 10, "only %.1f s of sound" % seconds)
    # Somewhere in the middle the shows run with music.
    middle = max(level(samples, f, f + RATE // 2) for f in range(RATE * 4, frames - RATE * 4, RATE))
    # The fade takes the last 640 ms before the device closes: the music is
    # still loud in the seconds before it (measured loosely, as a busy machine
    # may shift the file against the clock), silent at its end.
    end = frames
    before_fade = max(level(samples, f, f + RATE // 4)
                      for f in range(end - RATE * 4, end - RATE, RATE // 4))
    tail = level(samples, end - 1024, end)
    print("middle %.0f, before the fade %.0f, last buffer %.0f, %.1f s" %
          (middle, before_fade, tail, seconds))
    check(middle > 1000, "no music while the shows run")
    check(before_fade > middle * 0.3, "the music is already quiet before the fade")
    check(tail < middle * 0.03, "the music does not fall silent at the end")


if __name__ == "__main__":
    main()
