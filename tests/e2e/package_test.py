"""The Debian package, unpacked into a scratch root: its control fields, the
tree it holds, the installed tarnwick-capture's version and a headless walk
from another folder that finds the installed data by itself, and the
installed tarnwick started from another folder under a private X server
until its first picture shows; the desktop's view of the replay file type:
a replay is named as one, by its name or its first line, and opens in
Tarnwick.

Usage: package_test.py PACKAGE.deb VERSION"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../platform/window/e2e"))
from e2e_common import Xvfb, demo_env, need_tools, stop  # noqa: E402
from installed_tree import check, check_tree  # noqa: E402


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def first_picture(x, window, timeout):
    """Waits until the window shows something other than black."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        picture = x.window_picture(window)
        if picture and any(picture[2]):
            return True
        time.sleep(0.2)
    return False


def check_replay_type(scratch, share):
    """What a desktop makes of a replay with the package installed: the type
    the package registers, and Tarnwick to open it."""
    need_tools("xdg-mime", "update-mime-database", "update-desktop-database", "gio")
    subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True,
                   capture_output=True)
    subprocess.run(["update-desktop-database", os.path.join(share, "applications")],
                   check=True, capture_output=True)
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_DIRS=share + ":/usr/share", XDG_CURRENT_DESKTOP="GNOME")
    text = "tarnwick replay 2\nsound default\npresents 0\ndigest cbf29ce484222325\nend 0\n"
    # By its name, and by its first line (after a byte-order mark too).
    for name, content in (("run.replay", text), ("saved-without-a-name", text),
                          ("saved-by-an-editor", "\ufeff" + text)):
        path = os.path.join(scratch, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        run = subprocess.run(["xdg-mime", "query", "filetype", path], env=env,
                             capture_output=True, text=True, timeout=30)
        check(run.stdout.strip() == "application/x-tarnwick-replay",
              "xdg-mime query filetype %s: %r %r" % (name, run.stdout, run.stderr))
    run = subprocess.run(["xdg-mime", "query", "default", "application/x-tarnwick-replay"],
                         env=env, capture_output=True, text=True, timeout=30)
    check(run.stdout.strip() == "org.tarnwick.tarnwick.desktop",
          "the default application for a replay: %r %r" % (run.stdout, run.stderr))


def main():
    deb, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    need_tools("dpkg-deb")
    check(field(deb, "Package") == "tarnwick", "Package: " + field(deb, "Package"))
    check(field(deb, "Version") == version, "Version: %s, the project's is %s"
          % (field(deb, "Version"), version))
    # No made-up home page: the field is there only when one was configured.
    home = field(deb, "Homepage")
    check(not home or "example" not in home, "Homepage: " + home)
    depends = field(deb, "Depends")
    for library in ("libsdl2-2.0-0", "libxmp4", "libpng16-16"):
        check(library in depends, "Depends lacks %s: %s" % (library, depends))

    scratch = tempfile.mkdtemp(prefix="tarnwick-package-")
    try:
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        usr = os.path.join(root, "usr")
        check_tree(usr, "/usr")
        check_replay_type(scratch, os.path.join(usr, "share"))
        capture = os.path.join(usr, "games/tarnwick-capture")
        data = os.path.join(usr, "share/games/tarnwick")
        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere)

        run = subprocess.run([capture, "--version"], capture_output=True, text=True, timeout=30)
        # The version, then the commit it was built from.
        check(re.fullmatch(r"tarnwick-capture %s \(commit [0-9a-f]{40}(, with changes not committed)?\)\n"
                           % re.escape(version), run.stdout),
              "tarnwick-capture --version: %r %r" % (run.stdout, run.stderr))
        # A headless walk of the first 30 virtual seconds from another folder:
        # it finds the installed data by itself, as tarnwick does.
        out = os.path.join(scratch, "walk")
        run = subprocess.run([capture, "--out", out, "--quiet", "--until", "30000"],
                             cwd=elsewhere, capture_output=True, text=True, timeout=120)
        check(run.returncode == 0, "headless walk: %d %r" % (run.returncode, run.stderr))
        # A folder given that lacks the files: named with the file, before anything runs.
        run = subprocess.run([capture, "--data", elsewhere, "--out", out, "--quiet"],
                             cwd=elsewhere, capture_output=True, text=True, timeout=30)
        check(run.returncode == 2 and run.stderr == "tarnwick-capture: the data folder %s lacks "
              "tarnwick.001 (it holds none of the five)\n" % elsewhere,
              "--data without the files: %d %r" % (run.returncode, run.stderr))
        with open(os.path.join(out, "presents.tsv")) as f:
            presents = f.read().splitlines()
        check(len(presents) > 100, "the walk presented %d times" % len(presents))
        kinds = {line.split("\t")[2] for line in presents if line.count("\t") >= 4}
        check({"copy", "fade"} <= kinds, "the walk's presents: %r" % kinds)

        # The installed tarnwick from another folder: it finds its data by itself.
        need_tools("Xvfb", "xdotool", "import")
        tarnwick = os.path.join(usr, "games/tarnwick")
        with Xvfb() as x:
            proc = subprocess.Popen([tarnwick, "--sound", "none"], cwd=elsewhere,
                                    env=demo_env(x.display), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                window = x.find_window("Tarnwick!", 30)
                if window is None:
                    stop(proc)
                    out, err = proc.communicate(timeout=20)
                    check(False, "no window from the installed tarnwick (exit %r, stderr %r)"
                          % (proc.returncode, err.decode(errors="replace")[-2000:]))
                check(first_picture(x, window, 30), "the first picture never showed")
                proc.send_signal(signal.SIGTERM)
                out, err = proc.communicate(timeout=20)
            finally:
                stop(proc)
        # Everything given back, it ends by the signal itself.
        check(proc.returncode == -signal.SIGTERM,
              "ended by SIGTERM with %d: %r" % (proc.returncode, err))
        # The console is the window's text screen (and the terminal's, when
        # there is one), never a redirected standard output.
        check(out == b"", "the console reached standard output: %r" % out[:300])
    finally:
        shutil.rmtree(scratch)
    print("ok: %s" % os.path.basename(deb))


if __name__ == "__main__":
    main()
