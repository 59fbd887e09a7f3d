"""End-to-end checks of the Windows programs under Wine, against the
native build: make test-windows runs it inside the Wine set-up of
scripts/windows-tests.sh (prefix, X server, wineserver, ALSA null device).

- tarnwick-capture.exe walks the default tour and writes presents.tsv, the
  text screen and the music as WAV byte for byte as the Linux build does.
- Damaged data files end both builds with the same exit code.

Usage: windows_e2e_test.py WIN_BUILD NATIVE_BUILD"""

import os
import shutil
import subprocess
import sys
import tempfile

DATA_FILES = ["tarnwick.001", "tarnwick.002", "tarnwick.004", "tarnwick.005", "tarnwick.006"]
# console.txt names the WAV file by its path, which differs between the systems.
OUTPUTS = ["presents.tsv", "textscreen.bin", "music.wav"]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(argv, timeout=600):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


def wine(argv, timeout=600):
    return run(["wine"] + argv, timeout)


def capture_matches_linux(win, native, scratch):
    outs = {}
    for system, program in (("linux", [os.path.join(native, "tarnwick-capture")]),
                            ("windows", ["wine", os.path.join(win, "tarnwick-capture.exe")])):
        out = os.path.join(scratch, system)
        result = run(program + ["--data", os.path.join(win, "data"), "--out", out, "--quiet",
                                "--wav", os.path.join(out, "music.wav")])
        check(result.returncode == 0,
              f"{system} capture exit {result.returncode}: {result.stderr.decode(errors='replace')}")
        outs[system] = out
    for name in OUTPUTS:
        with open(os.path.join(outs["linux"], name), "rb") as a, \
                open(os.path.join(outs["windows"], name), "rb") as b:
            linux, windows = a.read(), b.read()
        check(len(linux) > 0, f"{name}: the Linux capture wrote nothing")
        check(linux == windows,
              f"{name}: the Windows capture differs ({len(windows)} bytes, Linux {len(linux)})")
        print(f"ok: {name} the same on both ({len(linux)} bytes)")


def bad_data_same_exit_codes(win, native, scratch):
    """Each damaged data folder ends both programs with the same code."""
    source = os.path.join(win, "data")

    def folder(name, damage):
        path = os.path.join(scratch, "bad", name)
        shutil.copytree(source, path)
        damage(path)
        return path

    def remove(f):
        return lambda p: os.remove(os.path.join(p, f))

    def truncate(f, n):
        def damage(p):
            with open(os.path.join(p, f), "r+b") as h:
                h.truncate(n)
        return damage

    def directory(f):
        def damage(p):
            os.remove(os.path.join(p, f))
            os.mkdir(os.path.join(p, f))
        return damage

    def fifo(f):
        def damage(p):
            os.remove(os.path.join(p, f))
            os.mkfifo(os.path.join(p, f))
        return damage

    def device(f):
        def damage(p):
            os.remove(os.path.join(p, f))
            os.symlink("/dev/zero", os.path.join(p, f))
        return damage

    # Wine shows the Linux folder as a drive: a FIFO or a device there is
    # what a Windows program meets as a pipe or a device; it must be refused
    # at once, never waited on or read without end.
    cases = [
        ("missing-picture", remove("tarnwick.006"), 2),
        ("short-picture", truncate("tarnwick.006", 100), 100),
        ("picture-is-folder", directory("tarnwick.006"), 5),
        ("picture-is-fifo", fifo("tarnwick.006"), 5),
        ("picture-is-device", device("tarnwick.006"), 5),
        ("missing-driver", remove("tarnwick.001"), None),
        ("music-is-fifo", fifo("tarnwick.002"), None),
        ("music-is-folder", directory("tarnwick.002"), None),
        ("short-music", truncate("tarnwick.002", 10), None),
    ]
    for name, damage, expected in cases:
        data = folder(name, damage)
        codes = []
        for program in ([os.path.join(native, "tarnwick-capture")],
                        ["wine", os.path.join(win, "tarnwick-capture.exe")]):
            out = os.path.join(scratch, "bad-out", name + str(len(codes)))
            codes.append(run(program + ["--data", data, "--out", out, "--quiet"]).returncode)
        check(codes[0] == codes[1], f"{name}: Linux exit {codes[0]}, Windows exit {codes[1]}")
        if expected is not None:
            check(codes[0] == expected, f"{name}: exit {codes[0]}, expected {expected}")
        print(f"ok: {name} exits {codes[0]} on both")


def main():
    win, native = (os.path.abspath(a) for a in sys.argv[1:3])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-windows-") as scratch:
        for test in (capture_matches_linux, bad_data_same_exit_codes):
            try:
                test(win, native, scratch)
                print(f"PASSED {test.__name__}")
            except (Failure, subprocess.TimeoutExpired) as e:
                print(f"FAILED {test.__name__}: {e}")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
