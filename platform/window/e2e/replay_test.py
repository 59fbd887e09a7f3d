"""The tarnwick binary records a run, tarnwick-capture and tarnwick itself
play it back: under a private X server, keys from xdotool at irregular
moments (the sound question answered in the window, keys in fades, the zoom
keys in the wireframe shows, F11 and F12, which never reach the demo), the
whole walk with --record --trail full; the replay reproduces every present
(its presents.tsv is the recorded trail). tarnwick --replay plays it in the
window, the viewer's keys steering nothing, to the closing screen, which
it holds: its F12 picture is the recorded run's, and standard error says
the replay was exact. A second run ends with Ctrl+C in a show, recorded
with the sparse check, and replays to the same end in both programs; so
does a third whose window is destroyed from outside, and a fourth whose
client is killed (its connection to the display dropped). The walk's
replay says how long its closing screen was held. A folder as the
replay is refused before any window (in a message box without a terminal,
which SIGTERM and SIGINT end). A replay whose trail was changed names the
first differing present, one whose check was changed the stretch (exit
code 10); a cut one is refused.

Usage: replay_test.py TARNWICK DATA_DIR EXPECT_TOOL CAPTURE_TOOL"""

import os
import re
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
    read_indexed_png,
    start_window,
    stop,
    take_screenshot,
)

REPLAY_DIFFERS = 10


def trail_as_presents(replay_text):
    """The replay's trail written as presents.tsv writes the presents."""
    lines = replay_text.split("\n")
    at = next(i for i, l in enumerate(lines) if l.startswith("trail "))
    count = int(lines[at].split()[1])
    out = ["index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32"]
    palette = None
    for index, line in enumerate(lines[at + 1:at + 1 + count]):
        time_ms, kind, screen, this_palette = line.split()
        palette = palette if this_palette == "=" else this_palette
        out.append("\t".join([str(index), time_ms, kind, screen, palette]))
    return "\n".join(out) + "\n", count


def closing_picture(x, shots, proc, timeout):
    """F12 until two pictures a second apart are the same 720x400 text screen
    (the program has ended and holds it): its pixels, or None."""
    last = None
    deadline = time.time() + timeout
    while time.time() < deadline and proc.poll() is None:
        name = take_screenshot(x, shots)
        picture = read_indexed_png(name) if name else None
        if picture and picture[0:2] == (720, 400):
            if picture == last:
                return picture
            last = picture
        time.sleep(1)
    return None


def run_window(tarnwick, data_dir, work, args, script, shots=None):
    """Runs tarnwick in a private X server with these arguments, sending
    (pause, key) pairs; with shots, F12 takes the held closing screen's
    picture before a key ends the hold. The exit code, standard error and
    that picture."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    picture = None
    with Xvfb() as x:
        extra = ["--screenshots", shots] if shots else []
        proc, window = start_window(x, tarnwick, data_dir, work, home, extra + list(args))
        try:
            for pause, key in script:
                time.sleep(pause)
                if proc.poll() is not None:
                    break
                if key == "destroy-window":
                    # From outside, as a tool or another client may.
                    x.run("xdotool", "windowclose", window)
                elif key == "kill-client":
                    # The display drops the program's connection (xkill).
                    x.run("xdotool", "windowkill", window)
                else:
                    x.run("xdotool", "key", key)
            if shots:
                picture = closing_picture(x, shots, proc, 60)
            # The closing screen stays until a key.
            deadline = time.time() + 30
            while proc.poll() is None and time.time() < deadline:
                x.run("xdotool", "key", "space")
                time.sleep(0.3)
            err = proc.communicate(timeout=10)[1].decode("utf-8", "replace")
        finally:
            stop(proc)
    return proc.returncode, err, picture


def record(tarnwick, data_dir, work, name, script, extra=(), shots=None):
    """Runs tarnwick with --record; the replay's text, the exit code, the
    replay's name and the closing screen's F12 picture (with shots)."""
    replay = os.path.join(work, name + ".replay")
    code, err, picture = run_window(tarnwick, data_dir, work, ["--record", replay] + list(extra),
                                    script, shots)
    check(os.path.exists(replay), "no replay written (stderr: %r)" % err)
    with open(replay) as f:
        return f.read(), code, replay, picture


def box_shown(x):
    """Whether the message box is on the display (its name is UTF-8 text,
    which xdotool's search does not read)."""
    return b'"Tarnwick"' in x.run("xwininfo", "-root", "-tree").stdout


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


def play(capture, data_dir, work, replay, out):
    return subprocess.run(
        [capture, "--data", data_dir, "--replay", replay, "--out", os.path.join(work, out),
         "--quiet"], capture_output=True, text=True, timeout=120)


def present_count(replay_text):
    """The count of the trail or, with the sparse check, of the presents line."""
    for line in replay_text.split("\n"):
        if line.startswith("trail ") or line.startswith("presents "):
            return int(line.split()[1])
    return None


def check_replays_exactly(capture, data_dir, work, replay, text, code):
    run = play(capture, data_dir, work, replay, "cap")
    count = present_count(text)
    check(run.returncode == code,
          "replay exit code %d, the recorded run's %d (%r)" % (run.returncode, code, run.stderr))
    check(run.stdout == "replay exact: %d presents match\n" % count,
          "replay said %r %r" % (run.stdout, run.stderr))
    if "\ntrail " in text:
        with open(os.path.join(work, "cap", "presents.tsv")) as f:
            check(f.read() == trail_as_presents(text)[0], "presents.tsv is not the recorded trail")
    return count


def main():
    tarnwick, data_dir, _, capture = (os.path.abspath(a) for a in sys.argv[1:5])
    need_tools("Xvfb", "xdotool")
    work = tempfile.mkdtemp(prefix="tarnwick-replay-")
    try:
        # A replay that could not be written is said before any window.
        bad = subprocess.run([tarnwick, "--data", data_dir, "--record",
                              os.path.join(work, "missing", "run.replay")],
                             env=demo_env(None), stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=20, start_new_session=True)
        check(bad.returncode == 2 and "cannot write the replay" in bad.stderr,
              "an unwritable replay gave %d: %r" % (bad.returncode, bad.stderr))
        # So is a folder in the replay's place, which only the final move
        # would refuse: before any window, not after the whole run.
        for folder in (work, work + os.sep):
            bad = subprocess.run([tarnwick, "--data", data_dir, "--record", folder],
                                 env=demo_env(None), stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=20, start_new_session=True)
            check(bad.returncode == 2 and bad.stderr.endswith(": it is a folder\n"),
                  "a folder as the replay gave %d: %r" % (bad.returncode, bad.stderr))
        # With a display and no terminal the refusal waits in a message box;
        # SIGTERM and SIGINT end the program there, and the box with it.
        for sig in (signal.SIGTERM, signal.SIGINT):
            with Xvfb() as x:
                proc = subprocess.Popen([tarnwick, "--data", data_dir, "--record", work],
                                        env=demo_env(x.display), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
                try:
                    check(wait_for(lambda: box_shown(x), 20), "no message box")
                    proc.send_signal(sig)
                    proc.wait(timeout=10)
                    check(proc.returncode == -sig,
                          "%s at the box ended with %d" % (sig.name, proc.returncode))
                    check(wait_for(lambda: not box_shown(x), 5),
                          "the box stayed after %s" % sig.name)
                finally:
                    stop(proc)

        # The whole walk: the question, two titles (a key in the fade
        # between), four wireframe shows with zooms, three formations, the
        # closing picture. Pauses in seconds, none a whole number of frames.
        walk = [(1.27, "1"), (2.61, "space"), (0.37, "space"), (1.93, "plus"), (0.29, "plus"),
                (0.61, "F12"), (0.44, "minus"), (0.83, "space"), (0.71, "minus"), (0.19, "minus"),
                (1.07, "space"), (0.53, "F11"), (0.41, "plus"), (0.97, "space"), (0.88, "space"),
                (0.67, "space"), (0.93, "space"), (0.58, "a"), (1.31, "space")]
        shots = os.path.join(work, "shots")
        text, code, replay, closing = record(tarnwick, data_dir, work, "walk", walk,
                                             ["--trail", "full"], shots)
        check(code == 0, "the recorded walk ended with %d" % code)
        check(closing is not None, "no picture of the recorded run's closing screen")
        check(text.startswith("tarnwick replay 2\n") and "\ntrail " in text,
              "not a replay with its full trail: %r" % text[:80])
        keys = [l.split()[4:] for l in text.split("\n") if l.startswith("key ")]
        taken = [k for ks in keys for k in ks]
        check("+" in taken and "-" in taken, "no zoom keys recorded: %r" % keys)
        # F11 and F12 are the window's own: never the demo's keys.
        check(not any(k.startswith("scan-") for k in taken), "window keys recorded: %r" % keys)
        # The closing screen was held (a picture taken, then keys until it
        # ended): a video of the replay holds it as long.
        held = re.search(r"\nheld (\d+)\nend 0\n$", text)
        check(held and int(held.group(1)) >= 1000, "no hold recorded: %r" % text[-80:])
        count = check_replays_exactly(capture, data_dir, work, replay, text, 0)

        # Played in the window, dropped on the program: the keys pressed meanwhile
        # steer nothing; the closing screen is held as the recorded run's was.
        viewer = [(1.1, "space"), (0.8, "2"), (1.3, "space"), (2.2, "plus"), (0.9, "space")]
        played, err, shown = run_window(tarnwick, data_dir, work, [replay], viewer,
                                        os.path.join(work, "played"))
        check(played == 0, "the window's replay ended with %d: %r" % (played, err))
        check("replay exact: %d presents match\n" % count in err,
              "the window's replay said %r" % err)
        check(shown == closing, "the replayed closing screen is not the recorded one")

        # One screen's CRC changed: that present is named, exit 10.
        lines = text.split("\n")
        at = next(i for i, l in enumerate(lines) if l.startswith("trail ")) + 1 + count // 2
        parts = lines[at].split()
        parts[2] = "%08x" % (int(parts[2], 16) ^ 1)
        lines[at] = " ".join(parts)
        changed = os.path.join(work, "changed.replay")
        with open(changed, "w") as f:
            f.write("\n".join(lines))
        run = play(capture, data_dir, work, changed, "changed")
        check(run.returncode == REPLAY_DIFFERS, "a changed trail gave %d" % run.returncode)
        check(run.stdout.startswith("replay differs at present %d: expected " % (count // 2)),
              "a changed trail said %r" % run.stdout)

        # Cut short: refused, naming the line, before anything runs.
        cut = os.path.join(work, "cut.replay")
        with open(cut, "w") as f:
            f.write(text[:len(text) // 2])
        run = play(capture, data_dir, work, cut, "cut")
        check(run.returncode == 2 and "is damaged: line " in run.stderr,
              "a cut replay gave %d: %r" % (run.returncode, run.stderr))

        # The sound answered ahead, Ctrl+C in the first wireframe show; the
        # sparse check (the default).
        brk = [(2.2, "space"), (0.9, "space"), (1.7, "minus"), (0.47, "ctrl+c")]
        text, code, replay, _ = record(tarnwick, data_dir, work, "break", brk, ["--sound", "0"])
        check(code == 255, "Ctrl+C ended the recorded run with %d" % code)
        check("\nsound given 0\n" in text and "\nbreak " in text, "no break recorded")
        check("\ncheck 0 " in text and "\ndigest " in text and "\ntrail " not in text,
              "not the sparse check: %r" % text)
        count = check_replays_exactly(capture, data_dir, work, replay, text, 255)
        played, err, _ = run_window(tarnwick, data_dir, work, ["--replay", replay], [])
        check(played == 255 and "replay exact: %d presents match\n" % count in err,
              "the window's replay of the break ended with %d: %r" % (played, err))

        # The first stretch's check changed: the window names that stretch, exit 10.
        at = text.index("\ncheck 0 ") + 1
        end = text.index("\n", at)
        fields = text[at:end].split()
        fields[4] = "%08x" % (int(fields[4], 16) ^ 1)
        with open(changed, "w") as f:
            f.write(text[:at] + " ".join(fields) + text[end:])
        played, err, _ = run_window(tarnwick, data_dir, work, ["--replay", changed], [])
        check(played == REPLAY_DIFFERS and
              "replay differs in the stretch from 0.000 s to %d." % (int(fields[2]) // 1000) in err,
              "a changed check in the window gave %d: %r" % (played, err))

        # The window destroyed from outside in the first wireframe show: the
        # run ends as closing it does, without an X error, its replay written.
        gone = [(2.2, "space"), (0.9, "space"), (1.3, "destroy-window")]
        text, code, replay, _ = record(tarnwick, data_dir, work, "destroyed", gone, ["--sound", "0"])
        check(code == 255, "a destroyed window ended the run with %d" % code)
        check("\nclose " in text, "no close recorded")
        check_replays_exactly(capture, data_dir, work, replay, text, 255)

        # Its client killed (the connection to the display gone) in the same
        # show: the same end, not the display library's exit with 1.
        killed = [(2.2, "space"), (0.9, "space"), (1.3, "kill-client")]
        text, code, replay, _ = record(tarnwick, data_dir, work, "killed", killed,
                                       ["--sound", "0"])
        check(code == 255, "a killed client ended the run with %d" % code)
        check("\nclose " in text and "\nheld " not in text, "no close recorded: %r" % text)
        check_replays_exactly(capture, data_dir, work, replay, text, 255)
    finally:
        shutil.rmtree(work)
    print("ok: the recorded runs replay exactly")


if __name__ == "__main__":
    main()
