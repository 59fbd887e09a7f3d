"""The first window on desktops of several sizes under a window manager
(openbox): its frame (the inside with _NET_FRAME_EXTENTS around it) lies
inside the screen and clear of a panel, and the inside is the largest
multiple of 320x240 whose frame fits. At 1600x1200 the title bar costs a
size; at 1366x768 with a 40-line panel along the bottom the window is
twice 320x240; at 1366x768 without one it is three times, larger than the
allowance made before the frame is known gives.

Usage: window_fit_test.py TARNWICK DATA_DIR WM_PANEL"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import (  # noqa: E402
    Xvfb,
    check,
    demo_env,
    need_tools,
    stop,
    window_manager_running,
)

DESKTOPS = [("1600x1200", 0), ("1366x768", 40), ("1366x768", 0)]


def largest_fit(usable_w, usable_h, left, right, top, bottom):
    k = max(1, min((usable_w - left - right) // 320, (usable_h - top - bottom) // 240))
    return 320 * k, 240 * k


def work_area_height(x):
    """The usable area's height the window manager gives out, or None."""
    said = x.run("xprop", "-root", "_NET_WORKAREA").stdout.decode()
    if "=" not in said:
        return None
    return int(said.split("=")[1].split(",")[3])


def frame_of(x, wm_panel, window):
    """(frame x, y, w, h, inside w, h, left, right, top, bottom), or None."""
    done = x.run(wm_panel, "frame", window)
    return [int(v) for v in done.stdout.split()] if done.returncode == 0 else None


def check_desktop(tarnwick, data_dir, wm_panel, size, panel, home):
    width, height = (int(v) for v in size.split("x"))
    env = demo_env()
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    with Xvfb(size) as x:
        env["DISPLAY"] = x.display
        helpers = []
        try:
            helpers.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                            stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
            check(window_manager_running(x, 20), "openbox did not start")
            if panel:
                # A panel mapped while openbox is still starting can slip past
                # it unmanaged: then it is put up again.
                for _ in range(3):
                    dock = subprocess.Popen([wm_panel, "dock", str(panel)], env=env,
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                    helpers.append(dock)
                    check(dock.stdout.readline() == b"ready\n", "the panel did not come")
                    deadline = time.time() + 15
                    while time.time() < deadline and work_area_height(x) != height - panel:
                        time.sleep(0.05)
                    if work_area_height(x) == height - panel:
                        break
                    dock.kill()
                    dock.wait()
                check(work_area_height(x) == height - panel,
                      "openbox does not reserve the panel's place")
            proc = subprocess.Popen([tarnwick, "--data", data_dir, "--sound", "none"],
                                    cwd=home, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                window = x.find_window("Tarnwick!", 30)
                check(window is not None, "no window")
                # The window is sized and placed again once its frame is
                # known: wait until it holds still.
                seen, still_since = None, time.time()
                deadline = time.time() + 20
                while time.time() < deadline and time.time() - still_since < 1.0:
                    now = frame_of(x, wm_panel, window)
                    if now != seen:
                        seen, still_since = now, time.time()
                    time.sleep(0.1)
                check(seen is not None, "the window has no frame")
                fx, fy, fw, fh, iw, ih, left, right, top, bottom = seen
                usable_h = height - panel
                what = "%s, panel %d: frame %dx%d at %d,%d" % (size, panel, fw, fh, fx, fy)
                check(fx >= 0 and fy >= 0 and fx + fw <= width and fy + fh <= height,
                      what + " is not inside the screen")
                check(fy + fh <= usable_h, what + " reaches into the panel")
                expected = largest_fit(width, usable_h, left, right, top, bottom)
                check((iw, ih) == expected,
                      "%s: the window is %dx%d, the largest that fits %dx%d"
                      % (what, iw, ih, expected[0], expected[1]))
                proc.send_signal(signal.SIGTERM)
                _, err = proc.communicate(timeout=20)
            finally:
                stop(proc)
        finally:
            for helper in reversed(helpers):
                stop(helper)
    check(proc.returncode == -signal.SIGTERM, "ended with %d: %r" % (proc.returncode, err))
    return "%s%s: %dx%d" % (size, " with a %d-line panel" % panel if panel else "", iw, ih)


def main():
    tarnwick, data_dir, wm_panel = (os.path.abspath(a) for a in sys.argv[1:4])
    need_tools("Xvfb", "xdotool", "openbox", "xprop")
    home = tempfile.mkdtemp(prefix="tarnwick-fit-")
    try:
        said = [check_desktop(tarnwick, data_dir, wm_panel, size, panel, home)
                for size, panel in DESKTOPS]
    finally:
        shutil.rmtree(home)
    print("ok: " + "; ".join(said))


if __name__ == "__main__":
    main()
