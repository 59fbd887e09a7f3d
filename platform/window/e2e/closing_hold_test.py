"""The closing screen held in the window, started as a menu starts it (no
terminal), on a desktop with a window manager (openbox): the console lines
and the question in the window (F12 there saves text mode's picture),
answered there; the walk to the end; the closing screen, equal to
tarnwick-capture's picture of it, its cursor blinking in the top-left cell;
while it is held F11 toggles fullscreen and F12 saves a 720x400 picture
equal to tarnwick-capture --textscreen's, Shift alone and Alt+Tab leave it
held, and Space ends it with exit code 0.

Usage: closing_hold_test.py TARNWICK DATA_DIR WM_PANEL CAPTURE_TOOL"""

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
    demo_env,
    mixed_from_neighbours,
    need_tools,
    read_indexed_png,
    stop,
    take_screenshot,
    window_manager_running,
)

# The cursor's lines in the top-left cell of a 1280x960 window: rows 13 and
# 14 of a 16-row cell, 2.4 window lines each.
CURSOR_CELL = (0, 0, 16, 39)
CURSOR_POINT = (8, 33)


def text_picture_differs(picture, text, rect):
    """Window pixels (every third) that are not what sharp scaling makes of
    the 720x400 text picture: each a colour between those of the text pixels
    it covers. The cursor's cell is left out: it blinks."""
    width, height, rgb = picture
    rx, ry, rw, rh = rect
    wrong = []
    for wy in range(ry + 1, ry + rh, 3):
        for wx in range(rx + 1, rx + rw, 3):
            if wx < CURSOR_CELL[2] and wy < CURSOR_CELL[3]:
                continue
            at = (wy * width + wx) * 3
            if not mixed_from_neighbours(tuple(rgb[at : at + 3]), text, rect, wx, wy):
                wrong.append((wx, wy))
                if len(wrong) > 5:
                    return wrong
    return wrong


def shows_text(picture):
    """Whether the window shows something, not all black."""
    width, height, rgb = picture
    seen = {tuple(rgb[i : i + 3]) for i in range(0, len(rgb), 3 * 97)}
    return len(seen) > 1


def cursor_colour(picture):
    if picture is None:
        return None
    width, _, rgb = picture
    at = (CURSOR_POINT[1] * width + CURSOR_POINT[0]) * 3
    return tuple(rgb[at : at + 3])


def wait_for(condition, timeout, step=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def fullscreen(x, window):
    state = x.run("xprop", "-id", window, "_NET_WM_STATE").stdout.decode()
    return "_NET_WM_STATE_FULLSCREEN" in state


def still_held(proc, seconds=1.0):
    """The run is still going after a while (it would end at once)."""
    return not wait_for(lambda: proc.poll() is not None, seconds)


def main():
    tarnwick, data_dir, _wm_panel, capture_tool = (os.path.abspath(a) for a in sys.argv[1:5])
    need_tools("Xvfb", "xdotool", "openbox", "xprop", "import")
    work = tempfile.mkdtemp(prefix="tarnwick-closing-")
    try:
        png = os.path.join(work, "closing.png")
        subprocess.run([capture_tool, "--data", data_dir, "--out", os.path.join(work, "cap"),
                        "--textscreen", png, "--quiet"], check=True, timeout=120)
        closing = read_indexed_png(png)
        home = os.path.join(work, "home")
        shots = os.path.join(home, "Pictures", "Tarnwick")
        os.mkdir(home)
        env = demo_env()
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("XDG_PICTURES_DIR", None)
        with Xvfb() as x:
            env["DISPLAY"] = x.display
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            out = open(os.path.join(work, "out"), "wb")
            err = open(os.path.join(work, "err"), "wb")
            proc = None
            try:
                check(window_manager_running(x, 20), "openbox did not start")
                proc = subprocess.Popen([tarnwick, "--data", data_dir], cwd=work, env=env,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        start_new_session=True)
                window = x.find_window("Tarnwick!", 20)
                check(window is not None, "no window")

                def focus():
                    x.run("xdotool", "windowactivate", "--sync", window)

                focus()
                check(wait_for(lambda: shows_text(x.window_picture(window) or (0, 0, b"")), 10),
                      "the window shows no text before the graphics")
                # The question waits; F12 saves its picture, as text mode shows it.
                question = take_screenshot(x, shots)
                check(question is not None, "F12 saved nothing in text mode")
                check(read_indexed_png(question)[0:2] == (720, 400),
                      "text mode's screenshot is not 720x400")
                check(proc.poll() is None, "the question was not waited for")
                # One key for the question, then one for each wait of the
                # demo: two titles, four wireframe shows, three formations,
                # the closing picture. Keys queue: none is lost in a fade.
                for key in ["0"] + ["space"] * 10:
                    x.run("xdotool", "key", key)
                    time.sleep(0.4)
                wrong = ["not yet"]

                def closing_shown():
                    nonlocal wrong
                    picture = x.window_picture(window)
                    if picture and picture[0:2] == (1280, 960):
                        wrong = text_picture_differs(picture, closing, (0, 0, 1280, 960))
                    return not wrong

                check(wait_for(closing_shown, 30, 0.5),
                      "the window does not show the closing screen: %r" % wrong)
                check(still_held(proc), "the window did not keep the closing screen")

                # The cursor in the top-left cell, blinking in the cell's white.
                seen = set()
                wait_for(lambda: seen.add(cursor_colour(x.window_picture(window)))
                         or len(seen - {None}) >= 2, 10, 0.05)
                seen.discard(None)
                check(seen == {(0, 0, 0), (255, 255, 255)},
                      "the cursor's line shows %r, not a blinking white line" % seen)

                # The window's keys do their work and leave it held.
                for keys, what in [(["shift"], "Shift alone"), (["alt+Tab"], "Alt+Tab")]:
                    x.run("xdotool", "key", *keys)
                    check(still_held(proc), what + " ended the hold")
                    focus()
                held = take_screenshot(x, shots)
                check(held is not None, "F12 saved nothing on the held closing screen")
                check(read_indexed_png(held) == closing,
                      "F12's picture differs from tarnwick-capture --textscreen's")
                x.run("xdotool", "key", "F11")
                check(wait_for(lambda: fullscreen(x, window), 10), "F11 did not go fullscreen")
                x.run("xdotool", "key", "F11")
                check(wait_for(lambda: not fullscreen(x, window), 10),
                      "F11 did not leave fullscreen")
                check(still_held(proc), "F11 ended the hold")
                focus()
                x.run("xdotool", "key", "space")
                proc.wait(10)
            finally:
                if proc:
                    stop(proc)
                stop(wm)
                out.close()
                err.close()
        check(proc.returncode == 0, "the closing screen's Space gave exit code %d"
              % proc.returncode)
        check(os.path.getsize(os.path.join(work, "out")) == 0, "standard output was written")
        with open(os.path.join(work, "err")) as f:
            said = [line for line in f.read().split("\n") if line]
        check(said == ["tarnwick: screenshot saved as " + n for n in (question, held)],
              "stderr: %r" % said)
    finally:
        shutil.rmtree(work)
    print("ok: held through Shift, Alt+Tab, F11 and F12; Space ended it")


if __name__ == "__main__":
    main()
