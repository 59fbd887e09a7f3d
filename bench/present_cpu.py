"""The processor share of a wireframe show in the window, under a private X
server at each screen size given: the window opens at the largest multiple of
320x240 that fits, the demo's wireframe shows run (window_present_loop's
"wire" mode), and the time the program's threads ran (user and system) is
read from /proc/PID/task/*/schedstat, in nanoseconds, over a stretch of
the show.

Usage: present_cpu.py WINDOW_PRESENT_LOOP [WxH ...] [--seconds N] [--env K=V] [--mode M]"""

import argparse
import os
import subprocess
import sys
import time


def cpu_seconds(*pids):
    """The processor time of the processes' threads, in seconds. The
    scheduler's own count: /proc/PID/stat gives the same time in clock ticks
    (10 ms), too coarse for a program that runs 1% of the time."""
    total = 0
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except FileNotFoundError:
            continue  # a process that has just ended
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                pass  # a thread that has just ended
    return total / 1e9


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    sys.exit("no free X display number")


def measure(program, size, seconds, extra_env, mode="wire"):
    display = free_display()
    xvfb = subprocess.Popen(
        ["Xvfb", f":{display}", "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                break
            time.sleep(0.05)
        env = dict(os.environ, DISPLAY=f":{display}", SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        env.update(extra_env)
        proc = subprocess.Popen(
            [program, "100000", mode], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env
        )
        try:
            time.sleep(3)  # past the window's opening
            start_cpu, start = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(seconds)
            cpu, wall = cpu_seconds(proc.pid) - start_cpu, time.monotonic() - start
        finally:
            proc.terminate()
            proc.wait(10)
        return 100.0 * cpu / wall
    finally:
        xvfb.terminate()
        xvfb.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("sizes", nargs="*", default=["1280x960", "1920x1440", "2880x2160"])
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--mode", default="wire", help="window_present_loop's mode: wire, still, text")
    args = parser.parse_args()
    extra = dict(e.split("=", 1) for e in args.env)
    for size in args.sizes:
        share = measure(args.program, size, args.seconds, extra, args.mode)
        print(f"{size}: {share:.2f}% of a core", flush=True)


if __name__ == "__main__":
    main()
