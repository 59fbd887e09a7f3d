#!/usr/bin/env python3
"""Makes the README's pictures of the window in text mode: the real tarnwick
under a private X server, as a menu starts it (no terminal), its window
2x 320x240; the sound question, then the closing screen the window keeps at
the end. Written to docs/window/ without time stamps.

Usage: scripts/window-screenshots.py [BUILD_DIR]   (default: build)"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "platform", "window", "e2e"))
from e2e_common import Xvfb, demo_env  # noqa: E402


def save(x, window, path):
    x.run("import", "-window", window, "-strip", "-define", "png:exclude-chunks=date,time", path)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    out = "docs/window"
    os.makedirs(out, exist_ok=True)
    with Xvfb() as x:
        proc = subprocess.Popen(
            [os.path.join(build, "tarnwick"), "--data", os.path.join(build, "data"),
             "--window-scale", "2"],
            env=demo_env(x.display), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            window = x.find_window("Tarnwick!", 20)
            x.run("xdotool", "windowfocus", "--sync", window)
            time.sleep(1.8)  # the console lines and the question
            save(x, window, os.path.join(out, "question.png"))
            # The question, then each of the demo's ten waits.
            for key in ["0"] + ["space"] * 10:
                x.run("xdotool", "key", key)
                time.sleep(0.4)
            time.sleep(6)  # the last fades and the volume fade
            save(x, window, os.path.join(out, "closing.png"))
            x.run("xdotool", "key", "space")
            proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    print(os.listdir(out))


if __name__ == "__main__":
    main()
