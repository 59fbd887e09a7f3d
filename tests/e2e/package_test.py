"""The Debian package, unpacked into a scratch root: its control fields, the
tree it holds, the installed tarnwick-capture's version and a headless walk
from another folder that finds the installed data by itself, and the
installed tarnwick started from another folder under a private X server
until its first picture shows.

Usage: package_test.py PACKAGE.deb VERSION"""

import os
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
        capture = os.path.join(usr, "games/tarnwick-capture")
        data = os.path.join(usr, "share/games/tarnwick")
        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere)

        run = subprocess.run([capture, "--version"], capture_output=True, text=True, timeout=30)
        check(run.stdout == "tarnwick-capture %s\n" % version,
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
