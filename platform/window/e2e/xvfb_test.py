"""The tarnwick binary under a private X server, started as a menu starts it
(no terminal, standard output and error to files): the window's 4:3 size,
the colours it shows against the palette of an F12 screenshot, the black
bars of a window of another shape, then keys until the demo ends (the
closing screen and its keys: closing_hold_test.py).

Usage: xvfb_test.py TARNWICK DATA_DIR EXPECT_TOOL [CAPTURE_TOOL]"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import (  # noqa: E402
    CONSOLE_LINES,
    RUNTIME_ERROR,
    Xvfb,
    check,
    close_window,
    demo_env,
    expected_run,
    mixed_from_neighbours,
    need_tools,
    read_indexed_png,
    screenshot_names,
    stop,
    take_screenshot,
)


def compare(picture, frame, rect):
    """Mismatches between the window picture and the frame through its
    palette, sampled at each frame pixel's centre in the picture rectangle
    rect = (x, y, w, h) (a pixel every frame pixel covers whole); and window
    colours that are neither in the palette nor a mix of the frame pixels
    they cover (bars aside, which must be black)."""
    width, height, rgb = picture
    fw, fh, pixels, palette = frame
    rx, ry, rw, rh = rect
    wrong = []
    for sy in range(fh):
        wy = ry + int((sy + 0.5) * rh / fh)
        for sx in range(fw):
            wx = rx + int((sx + 0.5) * rw / fw)
            at = (wy * width + wx) * 3
            if tuple(rgb[at : at + 3]) != palette[pixels[sy * fw + sx]]:
                wrong.append((sx, sy))
    colours = set(palette)
    for wy in range(height):
        row = rgb[wy * width * 3 : (wy + 1) * width * 3]
        for wx in range(width):
            c = tuple(row[wx * 3 : wx * 3 + 3])
            inside = rx <= wx < rx + rw and ry <= wy < ry + rh
            if (
                (c not in colours and not mixed_from_neighbours(c, frame, rect, wx, wy))
                if inside
                else (c != (0, 0, 0))
            ):
                wrong.append(("window", wx, wy, c))
                break
    return wrong


def check_shown_frame(x, proc, window, data_dir, size, rect, made):
    """Screenshots before and after a look at the window; when they agree
    the frame held still, and the window must show exactly it. False when
    the demo ended first (the data may end it early)."""
    problems = "no still frame to compare"
    for _ in range(30):
        if proc.poll() is not None:
            return False
        first = take_screenshot(x, data_dir)
        # F12's notice lies over the picture for two seconds: look after it.
        time.sleep(2.3)
        picture = x.window_picture(window)
        second = take_screenshot(x, data_dir)
        made.update(n for n in (first, second) if n)
        if proc.poll() is not None:
            return False
        check(first and second, "F12 wrote no screenshot")
        a, b = read_indexed_png(first), read_indexed_png(second)
        check(a[0:2] == (320, 200), "screenshot is not 320x200")
        if a != b or picture is None or picture[0:2] != size:
            continue
        wrong = compare(picture, a, rect)
        if not wrong:
            return True
        problems = "window differs from the screenshot at %s" % (wrong[:5],)
    raise AssertionError(problems)


def main():
    tarnwick, data_dir, expect_tool = (os.path.abspath(a) for a in sys.argv[1:4])
    need_tools("Xvfb", "xdotool", "import")
    os.makedirs(data_dir, exist_ok=True)
    expected_code, expected_screen = expected_run(expect_tool, data_dir)
    made = set()
    # Started from a folder of its own, with a home of its own: the
    # screenshots go into the Tarnwick folder of its pictures folder, made
    # at the first one; never into the start or the data folder.
    start = tempfile.mkdtemp(prefix="tarnwick-xvfb-")
    home = os.path.join(start, "home")
    shots = os.path.join(home, "Pictures", "Tarnwick")
    os.mkdir(home)
    env = demo_env()
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    env.pop("XDG_PICTURES_DIR", None)
    with Xvfb() as x:
        env["DISPLAY"] = x.display
        proc = subprocess.Popen(
            [tarnwick, "--data", data_dir],
            cwd=start,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,  # no controlling terminal
        )
        try:
            window = x.find_window("Tarnwick!", 20)
            if window is not None:
                # Past the question (the window's keys answer it) into graphics.
                x.run("xdotool", "windowfocus", "--sync", window)
                x.run("xdotool", "key", "0")
                time.sleep(2.5)  # the console's delays, then the first picture
                # No window manager: give the window the keyboard ourselves.
                x.run("xdotool", "windowfocus", "--sync", window)
                # The first window: 4 x 320x240, the largest that fits 1920x1080.
                if check_shown_frame(x, proc, window, shots, (1280, 960),
                                     (0, 0, 1280, 960), made):
                    # Wider than 4:3: the picture 800x600 in the middle, black bars.
                    x.run("xdotool", "windowsize", "--sync", window, "1000", "600")
                    check_shown_frame(x, proc, window, shots, (1000, 600),
                                      (100, 0, 800, 600), made)
                # Keys until the demo ends (the window keeps the closing
                # screen until a key: one more ends that).
                deadline = time.time() + 60
                while proc.poll() is None and time.time() < deadline:
                    x.run("xdotool", "key", "space")
                    time.sleep(0.15)
            out, err = proc.communicate(timeout=30)
        finally:
            stop(proc)
            made |= screenshot_names(shots)
            elsewhere = screenshot_names(start) | screenshot_names(data_dir)
            shutil.rmtree(start)
    check(not elsewhere, "screenshots outside the pictures folder: %r" % elsewhere)

    out, err = out.decode("utf-8"), err.decode("utf-8", "replace")
    check(proc.returncode == expected_code,
          "exit code %d, the headless run gives %d (stderr: %r)"
          % (proc.returncode, expected_code, err))
    # No terminal: the console and the closing screen are the window's alone.
    check(out == "", "output without a terminal: %r" % out[:400])
    if expected_code == 0:
        check(window is not None, "the demo ran to its end without a window")
        # stderr says where each screenshot went, and nothing else.
        said = sorted(l for l in err.split("\n") if l)
        check(said == sorted("tarnwick: screenshot saved as " + n for n in made),
              "stderr of a clean run: %r (screenshots %r)" % (err, made))
    else:
        match = RUNTIME_ERROR.search(err)
        check(match and int(match.group(1)) == expected_code,
              "ended with %d but stderr says %r" % (proc.returncode, err))
    if expected_code == 0:
        check_close_ends_the_run(tarnwick, data_dir)
    print("ok: exit code %d" % proc.returncode)


def check_close_ends_the_run(tarnwick, data_dir):
    """Closing the window ends the run at once, as the break key does: exit
    code 255. This run's window
    is twice 320x240, as --window-scale 2 asks."""
    with Xvfb() as x:
        proc = subprocess.Popen(
            [tarnwick, "--window-scale", "2"],
            cwd=data_dir,
            env=demo_env(x.display),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
        try:
            window = x.find_window("Tarnwick!", 20)
            check(window is not None, "no window in the second run")
            geometry = x.run("xdotool", "getwindowgeometry", window).stdout.decode()
            check("Geometry: 640x480" in geometry, "--window-scale 2 gave " + geometry)
            close_window(x.display, window)
            out, err = proc.communicate(timeout=10)
        finally:
            stop(proc)
    check(proc.returncode == 255, "closing the window gave exit code %d" % proc.returncode)
    check(out == b"", "output without a terminal: %r" % out[-200:])
    check(err == b"", "closing the window wrote %r to stderr" % err)


if __name__ == "__main__":
    main()
