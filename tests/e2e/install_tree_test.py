"""make install's tree: cmake --install with DESTDIR into a scratch folder,
every file where it belongs, the validators clean, and the installed
programs running from another folder: their versions, and tarnwick finding
the installed data by itself (it gets as far as opening its window, which
fails here: there is no display).

Usage: install_tree_test.py BUILD_DIR INSTALL_PREFIX VERSION"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from installed_tree import check, check_tree  # noqa: E402


def main():
    build, prefix, version = sys.argv[1:4]
    scratch = tempfile.mkdtemp(prefix="tarnwick-install-")
    try:
        root = os.path.join(scratch, "root")
        env = dict(os.environ, DESTDIR=root)
        run = subprocess.run(["cmake", "--install", build], env=env, capture_output=True,
                             text=True)
        check(run.returncode == 0, "cmake --install: " + run.stdout + run.stderr)
        tree = root + prefix
        check_tree(tree, prefix)

        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere)
        games = os.path.join(tree, "games")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        for program in ("tarnwick", "tarnwick-capture"):
            run = subprocess.run([os.path.join(games, program), "--version"], cwd=elsewhere,
                                 capture_output=True, text=True, timeout=30)
            # The version, then the commit it was built from.
            check(run.returncode == 0 and
                  re.fullmatch(r"%s %s \(commit [0-9a-f]{40}(, with changes not committed)?\)\n"
                               % (re.escape(program), re.escape(version)), run.stdout),
                  "%s --version: %d %r %r" % (program, run.returncode, run.stdout, run.stderr))
        run = subprocess.run([os.path.join(games, "tarnwick"), "--sound", "none"], cwd=elsewhere,
                             env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=60)
        check(run.returncode == 1 and "cannot open the graphics window" in run.stderr,
              "the installed tarnwick from another folder: %d %r"
              % (run.returncode, run.stderr))
        # It got as far as the window: it found its data folder (without it
        # it ends with 2 before that), and it touched nothing else.
        check(run.stdout == "", "output before the window: %r" % run.stdout[:400])
    finally:
        shutil.rmtree(scratch)
    print("ok")


if __name__ == "__main__":
    main()
