"""End-to-end checks of the Windows programs under Wine, against the
native build: make test-windows runs it inside the Wine set-up of
scripts/windows-tests.sh (prefix, X server, wineserver, ALSA null device).

- tarnwick-capture.exe walks the default tour and writes presents.tsv, the
  text screen and the music as WAV byte for byte as the Linux build does.
- Damaged data files end both builds with the same exit code.
- tarnwick.exe, started as from the desktop (in its own folder, the data
  in data\ beside it), shows the first title picture exactly (the window
  against the PCX file through its palette), goes on with keys sent by
  xdotool through every part, and exits 0.

Usage: windows_e2e_test.py WIN_BUILD NATIVE_BUILD"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "platform", "window", "e2e"))
from xvfb_test import compare  # noqa: E402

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


def read_pcx(path):
    """A 320x200 256-colour PCX: (width, height, pixels, palette as 8-bit
    RGB the way the VGA shows the 6-bit DAC values the demo sets)."""
    with open(path, "rb") as f:
        data = f.read()
    xmin, ymin, xmax, ymax = (int.from_bytes(data[i:i + 2], "little") for i in (4, 6, 8, 10))
    width, height = xmax - xmin + 1, ymax - ymin + 1
    line = int.from_bytes(data[66:68], "little")
    pixels, at = bytearray(), 128
    for _ in range(height):
        row = bytearray()
        while len(row) < line:
            b = data[at]
            at += 1
            if b >= 0xC0:
                row += bytes([data[at]]) * (b & 0x3F)
                at += 1
            else:
                row.append(b)
        pixels += row[:width]
    raw = data[-768:]
    palette = [tuple(((v >> 2) * 255 + 31) // 63 for v in raw[i * 3:i * 3 + 3])
               for i in range(256)]
    return width, height, bytes(pixels), palette


def xdotool(*args):
    return run(["xdotool"] + list(args), timeout=30)


def window_picture(window):
    shot = run(["import", "-window", window, "-depth", "8", "ppm:-"], timeout=30)
    if shot.returncode != 0:
        return None
    data = shot.stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def window_program(win, native, scratch):
    """tarnwick.exe from its folder: the first picture exact, keys to the
    end, exit 0."""
    for tool in ("xdotool", "import"):
        check(shutil.which(tool), f"{tool} is missing (scripts/setup.sh windows)")
    first = read_pcx(os.path.join(win, "data", "tarnwick.006"))
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    log = open(os.path.join(scratch, "tarnwick-exe.log"), "wb")
    # Twice 320x240: the picture 640x480, each frame row 2.4 window lines.
    demo = subprocess.Popen(["wine", os.path.join(win, "tarnwick.exe"), "--window-scale", "2"],
                            cwd=win, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
    try:
        window = None
        deadline = time.time() + 60
        while window is None and time.time() < deadline and demo.poll() is None:
            found = xdotool("search", "--name", "^Tarnwick!$")
            window = found.stdout.split()[0].decode() if found.stdout.split() else None
            time.sleep(0.2)
        check(window, "tarnwick.exe opened no window")
        # The window shows text mode first and the sound driver's question:
        # 0 answers it (no sound) from the window's keyboard.
        xdotool("key", "--window", window, "0")
        # The first picture fades in and cycles its colour band; then it
        # holds still until a key, and must be the file's pixels exactly.
        wrong = ["no picture"]
        while time.time() < deadline and demo.poll() is None:
            picture = window_picture(window)
            if picture and picture[0:2] == (640, 480):
                wrong = compare(picture, first, (0, 0, 640, 480))
                if not wrong:
                    break
            time.sleep(0.3)
        check(not wrong, f"the first picture differs from tarnwick.006 at {wrong[:5]}")
        print("ok: tarnwick.exe shows the first picture exactly")
        # Keys through the parts: each ends a picture or a show.
        deadline = time.time() + 180
        while demo.poll() is None and time.time() < deadline:
            xdotool("key", "--window", window, "space")
            time.sleep(1.0)
        check(demo.poll() is not None, "tarnwick.exe did not end after the keys")
        check(demo.returncode == 0, f"tarnwick.exe exit {demo.returncode}")
        print("ok: tarnwick.exe walked to the end with keys and exited 0")
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        log.close()


def main():
    win, native = (os.path.abspath(a) for a in sys.argv[1:3])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-windows-") as scratch:
        for test in (capture_matches_linux, bad_data_same_exit_codes, window_program):
            try:
                test(win, native, scratch)
                print(f"PASSED {test.__name__}")
            except (Failure, AssertionError, subprocess.TimeoutExpired) as e:
                print(f"FAILED {test.__name__}: {e}")
                log = os.path.join(scratch, "tarnwick-exe.log")
                if test is window_program and os.path.exists(log):
                    with open(log, "rb") as f:
                        print(f.read().decode(errors="replace")[-2000:])
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
