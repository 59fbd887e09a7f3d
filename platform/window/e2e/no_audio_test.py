"""With no audio output at all (SDL asked for an audio driver it does not
have), the window keeps the sound driver's "No audio output found: the
music stays silent." on the screen for the viewer to read, as it keeps
the question: F12's picture of text mode, taken twice seconds apart, is
tarnwick-capture's picture of the text screen at that point of the run.

Usage: no_audio_test.py TARNWICK DATA_DIR EXPECT_TOOL CAPTURE_TOOL"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import (  # noqa: E402
    Xvfb,
    check,
    need_tools,
    read_indexed_png,
    start_window,
    stop,
    take_screenshot,
)

SENTENCE = "No audio output found: the music stays silent."


def main():
    tarnwick, data_dir, _expect, capture = (os.path.abspath(a) for a in sys.argv[1:5])
    need_tools("Xvfb", "xdotool")
    work = tempfile.mkdtemp(prefix="tarnwick-no-audio-")
    try:
        # The text screen once the sentence is written: headless, nobody at
        # the keyboard, the run goes on to the graphics at once, and text
        # memory keeps what the console last wrote.
        png = os.path.join(work, "said.png")
        out = os.path.join(work, "cap")
        subprocess.run([capture, "--data", data_dir, "--until", "1500", "--out", out,
                        "--textscreen", png, "--quiet"], check=True, timeout=120)
        with open(os.path.join(out, "console.txt")) as f:
            check(f.read().rstrip("\n").endswith(SENTENCE), "the capture did not say the sentence")
        said = read_indexed_png(png)

        shots = os.path.join(work, "shots")
        home = os.path.join(work, "home")
        os.makedirs(home)
        with Xvfb() as x:
            proc, _ = start_window(x, tarnwick, data_dir, work, home,
                                   ["--screenshots", shots],
                                   SDL_AUDIODRIVER="tarnwick-no-such-driver")
            try:
                # F12 until its picture is the sentence's screen.
                first = None
                deadline = time.time() + 10
                while first is None and time.time() < deadline and proc.poll() is None:
                    name = take_screenshot(x, shots)
                    if name and read_indexed_png(name) == said:
                        first = time.time()
                    time.sleep(0.2)
                check(first is not None, "the window never showed the sentence's screen")
                # Still there well after the first frames (the window reads
                # it 5 s, or until a key).
                time.sleep(max(0.0, first + 2.5 - time.time()))
                name = take_screenshot(x, shots)
                check(name is not None and read_indexed_png(name) == said,
                      "the sentence did not stay on the screen")
                check(proc.poll() is None, "the program ended")
            finally:
                stop(proc)
    finally:
        shutil.rmtree(work)
    print("ok: the window keeps the sentence on the screen")


if __name__ == "__main__":
    main()
