"""The pace and the processor share of the first wireframe show in the
window, for the Linux program and the Windows one under Wine side by side:
each round runs each program on a private X server with the sound answered
ahead and --record, enters the show with the pace test's keys
(platform/window/e2e/pace_test.py), and over the stretch from the zoom key
to Ctrl+C reports the presents a second (from the replay, over the wall
time between the keys) and the processor time of the program's threads
(/proc/PID/task/*/schedstat) as a share of one core. Under Wine the
wineserver's share over the same stretch is given apart.

Usage: window_pace.py [--linux build/tarnwick] [--windows build-win/tarnwick.exe]
                      [--data build/data] [--wine-prefix build-win/wine] [--rounds N]
Either program may be left out with --linux '' or --windows ''."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from present_cpu import cpu_seconds  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform",
                                "window", "e2e"))
import pace_test  # noqa: E402
from e2e_common import Xvfb  # noqa: E402


def pids_named(*names):
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() in names:
                        found.append(int(pid))
            except OSError:
                pass
    return found


def program_pids(root):
    """root and every process below it (wine's loader may start the program
    as a child)."""
    children = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(pid))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def run_once(argv, env, work, wine):
    """(presents a second, program's share %, wineserver's share % or None)."""
    replay = os.path.join(work, "pace.replay")
    if os.path.exists(replay):
        os.remove(replay)
    with Xvfb("1280x1024") as x:
        env = dict(env, DISPLAY=x.display, SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen(argv + ["--sound", "0", "--record", replay, "--window-scale", "2"],
                                cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            window = x.find_window("Tarnwick!", 60)
            if window is None:
                raise RuntimeError("no window from " + " ".join(argv))
            x.run("xdotool", "windowfocus", "--sync", window)
            marks = {}

            def key(name):
                # The processor time is read where the stretch begins and ends.
                if name in ("minus", "ctrl+c"):
                    pids = program_pids(proc.pid)
                    marks[name] = (cpu_seconds(*pids), cpu_seconds(*pids_named("wineserver", "wineserver64")),
                                   time.monotonic())
                x.run("xdotool", "key", name)

            walls = pace_test.send_keys(key, lambda: proc.poll() is None)
            proc.wait(30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    with open(replay) as f:
        _, _, rate = pace_test.measure(f.read(), walls)
    (cpu0, server0, t0), (cpu1, server1, t1) = marks["minus"], marks["ctrl+c"]
    share = 100 * (cpu1 - cpu0) / (t1 - t0)
    server = 100 * (server1 - server0) / (t1 - t0) if wine else None
    return rate, share, server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", default="build/tarnwick")
    parser.add_argument("--windows", default="build-win/tarnwick.exe")
    parser.add_argument("--data", default="build/data")
    parser.add_argument("--wine-prefix", default="build-win/wine")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    builds = []
    if args.linux:
        builds.append(("Linux window", [os.path.abspath(args.linux)], dict(os.environ), False))
    if args.windows:
        env = dict(os.environ, WINEPREFIX=os.path.abspath(args.wine_prefix), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        builds.append(("Windows under Wine", ["wine", os.path.abspath(args.windows)], env, True))
    data = os.path.abspath(args.data)
    work = tempfile.mkdtemp(prefix="tarnwick-pace-bench-")
    try:
        for r in range(1, args.rounds + 1):
            for name, argv, env, wine in builds:
                rate, share, server = run_once(argv + ["--data", data], env, work, wine)
                line = f"round {r}  {name:<20} {rate:8.3f} presents a second  {share:6.2f}% of a core"
                if server is not None:
                    line += f"  (wineserver {server:.2f}%)"
                print(line, flush=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
