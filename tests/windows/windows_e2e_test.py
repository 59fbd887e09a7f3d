"""End-to-end checks of the Windows programs under Wine, against the
native build: make test-windows runs it inside the Wine set-up of
scripts/windows-tests.sh (prefix, X server, wineserver, ALSA null device).

Everything runs from the zip unpacked into a folder whose name holds
spaces and letters outside ASCII, as a Windows user's does.

- The zip holds the programs, the data and texts for Windows readers
  (README.txt as plain text with CR LF, THIRD-PARTY.txt naming each library
  linked in), and the source archive the texts name lies beside it.
- The Windows guide's capture example, run in the unpacked folder, writes
  presents.tsv, the text screen, console.txt and the music as WAV byte for
  byte as the Linux build does, and leaves no staging folder behind.
- Damaged data files end both builds with the same exit code.
- tarnwick.exe's command line answers: --help in a Command Prompt before
  the prompt comes back (through tarnwick.com), a bad option in a message
  box when there is no console, a missing data folder with what to do on
  Windows.
- tarnwick.exe, started as from the desktop (in its own folder, the data
  in data\ beside it), shows the first title picture exactly (the window
  against the PCX file through its palette), saves F12's screenshot into
  the --screenshots folder, goes on with keys sent by xdotool through every
  part, and exits 0.
- Each library whose strings a program holds is named on its line of
  THIRD-PARTY.txt with its notice (tests/notices_test.py's tables); the
  programs' --version, README.txt and the zip's comment name the commit
  the build wrote (generated/commit.txt); no program holds the builder's
  home folder or the build's folders; the source archive has its README
  and the script that builds the zip again offline.
- tarnwick.exe keeps the retrace's pace: a run recorded with keys at known
  wall times (platform/window/e2e/pace_test.py's script and checks) has
  the wall time as its virtual time within 5%, and its wireframe show
  70.086 presents a second within 1%.

Usage: windows_e2e_test.py WIN_BUILD NATIVE_BUILD [CHECK...]
(the checks named, by their function's name; all of them without)"""

import glob
import os
import pty
import re
import select
import termios
import tty
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "platform", "window", "e2e"))
from xvfb_test import compare  # noqa: E402
import pace_test  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import notices_test  # noqa: E402

DATA_FILES = ["tarnwick.001", "tarnwick.002", "tarnwick.004", "tarnwick.005", "tarnwick.006"]
OUTPUTS = ["presents.tsv", "textscreen.bin", "console.txt"]
# Folder names as Windows users have them: spaces, accents, other scripts.
UNICODE_FOLDER = "Tarnwick tést ß Юникод 漢字 "
UNPACKED = os.path.join("Téléchargements", "Tarnwick démo Ж 下载")
SCREENSHOTS = "Captures d'écran Снимки 画面"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(argv, timeout=600):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


def wine(argv, timeout=600):
    return run(["wine"] + argv, timeout)


def the_zip(win):
    zips = [z for z in glob.glob(os.path.join(win, "tarnwick-*-win64.zip"))]
    check(len(zips) == 1, f"one zip expected in {win}, found {zips}")
    return zips[0]


def zip_and_texts(win, native, scratch):
    """The zip's listing, its texts for Windows readers, the source beside it."""
    path = the_zip(win)
    name = os.path.basename(path)[:-len(".zip")]
    with zipfile.ZipFile(path) as z:
        listing = set(z.namelist())
        for member in ["tarnwick.exe", "tarnwick.com", "tarnwick-capture.exe", "README.txt",
                       "COPYING.txt", "THIRD-PARTY.txt"] + ["data/" + f for f in DATA_FILES]:
            check(f"{name}/{member}" in listing, f"the zip lacks {member}")
        texts = {t: z.read(f"{name}/{t}") for t in ("README.txt", "COPYING.txt", "THIRD-PARTY.txt")}
    for title, text in texts.items():
        check(text.count(b"\n") > 10 and text.count(b"\n") == text.count(b"\r\n"),
              f"{title}: not every line ends with CR LF")
    readme = texts["README.txt"].decode("ascii")
    for markdown in ("![", "](", "```", "| ---", "/dev/", "make windows"):
        check(markdown not in readme, f"README.txt holds {markdown!r}: not plain text for Windows")
    check(len(readme.splitlines()) < 200, "README.txt is too long to read in Notepad")
    for what in ("tarnwick.exe", "tarnwick-capture", "ffmpeg", "--screenshots", "Pictures",
                 "COPYING.txt", "THIRD-PARTY.txt"):
        check(what in readme, f"README.txt does not speak of {what}")
    notices = texts["THIRD-PARTY.txt"].decode("utf-8")
    for library in ("SDL2", "libxmp", "libpng", "zlib", "MinGW-w64", "libstdc++",
                    "GNU LESSER GENERAL PUBLIC LICENSE"):
        check(library in notices, f"THIRD-PARTY.txt does not name {library}")
    source = os.path.join(win, name + "-source.zip")
    check(os.path.isfile(source), f"no source archive {source} beside the zip")
    check(os.path.basename(source) in readme, "README.txt does not name the source archive")
    with zipfile.ZipFile(source) as z:
        members = z.namelist()
    for wanted in ("/tarnwick/README.md", "/tarnwick/platform/host/host_path.h"):
        check(any(m.endswith(wanted) for m in members), f"the source archive lacks {wanted}")
    for package in ("libsdl2_", "libxmp_", "libpng1.6_"):
        check(any("/debian-sources/" + package in m and m.endswith(".dsc") for m in members),
              f"the source archive lacks the source package {package}")
    print(f"ok: {name}.zip: {len(listing)} entries, the texts, {os.path.basename(source)}")


def unpack(win, scratch):
    """The zip unpacked as a user does, into a folder named outside ASCII."""
    folder = os.path.join(scratch, UNPACKED)
    os.makedirs(folder)
    with zipfile.ZipFile(the_zip(win)) as z:
        z.extractall(folder)
    inner = [os.path.join(folder, f) for f in os.listdir(folder)]
    check(len(inner) == 1, f"the zip unpacks into {len(inner)} folders")
    return inner[0]


def unpacked_zip(win, scratch):
    """The unpacked zip's folder: unpacked by the first check that needs it."""
    unpacked = os.path.join(scratch, UNPACKED, os.path.basename(the_zip(win))[:-len(".zip")])
    return unpacked if os.path.isdir(unpacked) else unpack(win, scratch)


def start_exe(unpacked, scratch, args):
    """tarnwick.exe started with args from its folder, without sound; (process, log)."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    log = open(os.path.join(scratch, "tarnwick-exe.log"), "wb")
    demo = subprocess.Popen(["wine", os.path.join(unpacked, "tarnwick.exe")] + args,
                            cwd=unpacked, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            env=env)
    return demo, log


def exe_window(demo, deadline):
    """The window of the running tarnwick.exe, found before the deadline."""
    window = None
    while window is None and time.time() < deadline and demo.poll() is None:
        found = xdotool("search", "--name", "^Tarnwick!$")
        window = found.stdout.split()[0].decode() if found.stdout.split() else None
        time.sleep(0.2)
    check(window, "tarnwick.exe opened no window")
    return window


def stop_exe(demo, log):
    if demo.poll() is None:
        demo.kill()
        demo.wait()
    log.close()


def capture_matches_linux(win, native, scratch):
    """The Windows guide's example in the unpacked folder against the Linux tool."""
    unpacked = unpack(win, scratch)
    linux = os.path.join(scratch, "linux")
    result = run([os.path.join(native, "tarnwick-capture"), "--data",
                  os.path.join(unpacked, "data"), "--out", linux, "--quiet",
                  "--wav", os.path.join(linux, "music.wav")])
    check(result.returncode == 0, f"Linux capture exit {result.returncode}: "
          f"{result.stderr.decode(errors='replace')}")
    result = subprocess.run(["wine", "tarnwick-capture.exe", "--data", "data", "--out", "capture",
                             "--wav", "music.wav", "--quiet"], cwd=unpacked,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    check(result.returncode == 0, f"Windows capture exit {result.returncode}: "
          f"{result.stderr.decode(errors='replace')}")
    windows = {name: os.path.join(unpacked, "capture", name) for name in OUTPUTS}
    windows["music.wav"] = os.path.join(unpacked, "music.wav")
    for name, path in windows.items():
        with open(os.path.join(linux, name), "rb") as a, open(path, "rb") as b:
            linux_bytes, windows_bytes = a.read(), b.read()
        check(len(linux_bytes) > 0, f"{name}: the Linux capture wrote nothing")
        check(linux_bytes == windows_bytes, f"{name}: the Windows capture differs "
              f"({len(windows_bytes)} bytes, Linux {len(linux_bytes)})")
        print(f"ok: {name} the same on both ({len(linux_bytes)} bytes)")
    left = glob.glob(os.path.join(unpacked, "**", ".tarnwick-capture.*"), recursive=True)
    check(not left, f"staging folders left behind: {left}")


def console_session(cwd, line, timeout=90):
    """`wine cmd` on a terminal, as a user at a Command Prompt: waits for the
    prompt, types line, waits for the next prompt and exits. The screen's
    text without escape sequences (Wine draws spaces as cursor moves)."""
    pid, fd = pty.fork()
    if pid == 0:
        # Keys reach cmd as typed, and the long prompt stays on one line.
        tty.setraw(0)
        termios.tcsetwinsize(0, (50, 400))
        os.chdir(cwd)
        os.execvp("wine", ["wine", "cmd"])
    seen = b""

    def text():
        return re.sub(r"\x1b\][^\x07]*\x07|\x1b\[[0-9;?]*[A-Za-z]", "",
                      seen.decode(errors="replace"))

    def read_until(done):
        nonlocal seen
        deadline = time.time() + timeout
        while time.time() < deadline and not done(text()):
            if select.select([fd], [], [], 0.2)[0]:
                try:
                    seen += os.read(fd, 4096)
                except OSError:
                    return
    try:
        read_until(lambda t: t.rstrip().endswith(">"))
        prompt = text().rstrip().splitlines()[-1] if text().strip() else ">"
        time.sleep(1)  # the console reads keys once it has drawn the prompt
        os.write(fd, line.encode() + b"\r")
        read_until(lambda t: t.count(prompt) >= 2)
        os.write(fd, b"exit\r")
    finally:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)
    return prompt, text()


def command_line_answers(win, native, scratch):
    """--help in a Command Prompt, a bad option without a console, no data."""
    unpacked = unpacked_zip(win, scratch)
    # In a console, tarnwick.com is found first and waits: the help comes
    # before the prompt returns.
    prompt, screen = console_session(unpacked, "tarnwick --help")
    after = screen[screen.find("tarnwick --help") + len("tarnwick --help"):]
    help_at, back_at = after.find("--screenshots"), after.find(prompt)
    check(0 <= help_at < back_at, f"the help did not come before the prompt: {screen[-800:]!r}")
    # Redirected, the text goes where it was sent, CR LF as Windows writes.
    said = subprocess.run(["wine", "cmd", "/c", "tarnwick --help & echo PROMPT-BACK"],
                          cwd=unpacked, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120).stdout.decode(errors="replace")
    help_at, back_at = said.find("--screenshots DIR"), said.find("PROMPT-BACK")
    check(0 <= help_at < back_at, f"the redirected help did not come first: {said[-600:]!r}")
    for linux in ("Ctrl+Z", "installed data folder", "build tree"):
        check(linux not in said, f"the help on Windows speaks of {linux!r}")
    print("ok: tarnwick --help in cmd prints the help before the prompt returns")
    # Without a console (as from Explorer: no standard handles), a bad
    # option shows its message in a box; the test hook writes the box's
    # text to a file instead of waiting for a click.
    log = os.path.join(scratch, "message box.txt")
    env = dict(os.environ, TARNWICK_MESSAGE_BOX_LOG=run(["winepath", "-w", log]).stdout
               .decode().strip())
    result = subprocess.run(["wine", "start", "/wait", "/unix",
                             os.path.join(unpacked, "tarnwick.exe"), "--bogus"],
                            cwd=unpacked, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=120, env=env)
    check(os.path.exists(log), f"no message box for a bad option (exit {result.returncode})")
    with open(log, "rb") as f:
        box = f.read().decode(errors="replace")
    check("--bogus" in box and "tarnwick --help" in box, f"the message box says {box!r}")
    print(f"ok: a bad option without a console shows a message box: {box.splitlines()[1]!r}")
    # No data folder: what to do on Windows, and no Linux paths.
    alone = os.path.join(scratch, "Tarnwick seul é")
    os.makedirs(alone)
    shutil.copy(os.path.join(unpacked, "tarnwick.exe"), alone)
    result = subprocess.run(["wine", "tarnwick.exe"], cwd=alone, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    message = result.stderr.decode(errors="replace")
    check(result.returncode == 2, f"without data: exit {result.returncode}")
    check("unpack the whole zip" in message and "/usr" not in message and "share" not in message,
          f"without data: {message!r}")
    print("ok: without data, tarnwick.exe says to unpack the whole zip")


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
    """tarnwick.exe from its unpacked folder: the first picture exact, F12's
    screenshot in a folder named outside ASCII, keys to the end, exit 0."""
    for tool in ("xdotool", "import"):
        check(shutil.which(tool), f"{tool} is missing (scripts/setup.sh windows)")
    unpacked = unpacked_zip(win, scratch)
    first = read_pcx(os.path.join(unpacked, "data", "tarnwick.006"))
    shots = os.path.join(scratch, SCREENSHOTS)
    # Twice 320x240: the picture 640x480, each frame row 2.4 window lines.
    demo, log = start_exe(unpacked, scratch, ["--window-scale", "2", "--screenshots", shots])
    try:
        deadline = time.time() + 60
        window = exe_window(demo, deadline)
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
        xdotool("key", "--window", window, "F12")
        shot = os.path.join(shots, "tarnwick-0001.png")
        for _ in range(50):
            if os.path.exists(shot):
                break
            time.sleep(0.2)
        check(os.path.exists(shot), f"F12 saved no {shot}: {os.listdir(scratch)}")
        print(f"ok: F12 saved {os.path.relpath(shot, scratch)}")
        # Keys through the parts: each ends a picture or a show.
        deadline = time.time() + 180
        while demo.poll() is None and time.time() < deadline:
            xdotool("key", "--window", window, "space")
            time.sleep(1.0)
        check(demo.poll() is not None, "tarnwick.exe did not end after the keys")
        check(demo.returncode == 0, f"tarnwick.exe exit {demo.returncode}")
        print("ok: tarnwick.exe walked to the end with keys and exited 0")
    finally:
        stop_exe(demo, log)


def notices_and_provenance(win, native, scratch):
    """What the programs hold and say they were built from."""
    unpacked = unpacked_zip(win, scratch)
    with open(os.path.join(unpacked, "THIRD-PARTY.txt"), "rb") as f:
        notices = f.read().decode("utf-8")
    try:
        notices_test.windows(win, unpacked, notices)
    except notices_test.Failure as e:
        raise Failure(str(e))
    with open(os.path.join(win, "generated", "commit.txt")) as f:
        built = f.read().strip()
    check(re.fullmatch(r"commit [0-9a-f]{40}(, with changes not committed)?", built),
          f"the build says it was built from {built!r}")
    with open(os.path.join(unpacked, "README.txt"), "rb") as f:
        readme = re.sub(r"\s+", " ", f.read().decode("ascii"))
    check(f"built from {built}" in readme, f"README.txt does not name {built}")
    with zipfile.ZipFile(the_zip(win)) as z:
        check(built.encode() in z.comment, f"the zip's comment is {z.comment!r}")
    capture = wine([os.path.join(unpacked, "tarnwick-capture.exe"), "--version"])
    said = subprocess.run(["wine", "cmd", "/c", "tarnwick --version"], cwd=unpacked,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    for program, result in (("tarnwick-capture", capture), ("tarnwick", said)):
        out = result.stdout.decode(errors="replace").strip()
        check(out == f"{program} {version_of(win)} ({built})", f"{program} --version: {out!r}")
        print(f"ok: {out}")
    home = os.path.expanduser("~").encode()
    folders = [home + b"/", os.path.abspath(win).encode(), os.path.abspath(native).encode(),
               os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")).encode()]
    for program in ("tarnwick.exe", "tarnwick-capture.exe", "tarnwick.com"):
        with open(os.path.join(unpacked, program), "rb") as f:
            data = f.read()
        for folder in folders:
            check(folder not in data, f"{program} holds the builder's folder {folder.decode()}")
    print("ok: no program holds the builder's home or the build's folders")
    source = os.path.join(win, os.path.basename(the_zip(win))[:-len(".zip")] + "-source.zip")
    with zipfile.ZipFile(source) as z:
        names = z.namelist()
        top = names[0].split("/")[0]
        check(f"{top}/README.txt" in names and f"{top}/tarnwick/scripts/windows-rebuild.sh" in names,
              "the source archive lacks its README.txt or the rebuild script")
        commit = z.read(f"{top}/tarnwick/dist/commit.txt").decode().split()[0]
        check(built.startswith(f"commit {commit}"),
              f"the source archive's commit {commit} is not the build's ({built})")
    print(f"ok: the source archive names {commit} and says how to build the zip again")


def version_of(win):
    name = os.path.basename(the_zip(win))
    return name[len("tarnwick-"):-len("-win64.zip")]


def window_pace(win, native, scratch):
    """tarnwick.exe's frames at the retrace's pace, from a recorded run."""
    check(shutil.which("xdotool"), "xdotool is missing (scripts/setup.sh windows)")
    unpacked = unpacked_zip(win, scratch)
    replay = os.path.join(scratch, "pace.replay")
    demo, log = start_exe(unpacked, scratch,
                          ["--sound", "0", "--record", replay, "--window-scale", "1"])
    try:
        window = exe_window(demo, time.time() + 60)
        xdotool("windowfocus", "--sync", window)
        walls = pace_test.send_keys(lambda k: xdotool("key", k), lambda: demo.poll() is None)
        demo.wait(timeout=30)
    finally:
        stop_exe(demo, log)
    check(demo.returncode == 255, f"Ctrl+C ended tarnwick.exe with {demo.returncode}")
    with open(replay) as f:
        print("ok: " + pace_test.check_pace(*pace_test.measure(f.read(), walls), "tarnwick.exe"))


def main():
    win, native = (os.path.abspath(a) for a in sys.argv[1:3])
    tests = (zip_and_texts, capture_matches_linux, bad_data_same_exit_codes,
             command_line_answers, window_program, notices_and_provenance, window_pace)
    wanted = sys.argv[3:]
    unknown = set(wanted) - {t.__name__ for t in tests}
    if unknown:
        sys.exit(f"no such check: {', '.join(sorted(unknown))}")
    failed = 0
    with tempfile.TemporaryDirectory(prefix=UNICODE_FOLDER) as scratch:
        for test in tests:
            if wanted and test.__name__ not in wanted:
                continue
            try:
                test(win, native, scratch)
                print(f"PASSED {test.__name__}")
            except (Failure, AssertionError, subprocess.TimeoutExpired) as e:
                print(f"FAILED {test.__name__}: {e}")
                log = os.path.join(scratch, "tarnwick-exe.log")
                if test in (window_program, window_pace) and os.path.exists(log):
                    with open(log, "rb") as f:
                        print(f.read().decode(errors="replace")[-2000:])
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
