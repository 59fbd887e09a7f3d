"""The tarnwick window on a desktop: under a private X server with a window
manager (openbox), its class is the one its menu entry names
(StartupWMClass, and the entry's own file name), and it carries the
project's icon (_NET_WM_ICON).

Usage: desktop_test.py TARNWICK DATA_DIR DESKTOP_FILE"""

import configparser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import (  # noqa: E402
    Xvfb,
    check,
    demo_env,
    need_tools,
    stop,
    window_manager_running,
)


def main():
    tarnwick, data_dir, desktop_file = (os.path.abspath(a) for a in sys.argv[1:4])
    need_tools("Xvfb", "xdotool", "openbox", "xprop")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop_file)
    wm_class = entry["Desktop Entry"]["StartupWMClass"]
    check(os.path.basename(desktop_file) == wm_class + ".desktop",
          "the entry %s is not named after its class %s" % (desktop_file, wm_class))

    scratch = tempfile.mkdtemp(prefix="tarnwick-desktop-")
    try:
        env = demo_env()
        env.update(HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, ".config"))
        with Xvfb() as x:
            env["DISPLAY"] = x.display
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                check(window_manager_running(x, 20), "openbox did not start")
                proc = subprocess.Popen([tarnwick, "--data", data_dir, "--sound", "none"],
                                        cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    window = x.find_window("Tarnwick!", 30)
                    check(window is not None, "no window")
                    found = x.run("xprop", "-id", window, "WM_CLASS").stdout.decode()
                    names = re.findall(r'"([^"]*)"', found)
                    check(len(names) == 2 and names[1] == wm_class,
                          "WM_CLASS is %r, the menu entry's StartupWMClass %s"
                          % (found.strip(), wm_class))
                    icon = x.run("xprop", "-id", window, "_NET_WM_ICON").stdout.decode()
                    check("Icon (64 x 64)" in icon,
                          "no 64x64 _NET_WM_ICON: %r" % icon[:200])
                    proc.send_signal(signal.SIGTERM)
                    _, err = proc.communicate(timeout=20)
                finally:
                    stop(proc)
            finally:
                stop(wm)
    finally:
        shutil.rmtree(scratch)
    check(proc.returncode == -signal.SIGTERM, "ended with %d: %r" % (proc.returncode, err))
    print("ok: WM_CLASS %s, with its icon" % wm_class)


if __name__ == "__main__":
    main()
