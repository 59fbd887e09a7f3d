"""The tarnwick binary in a terminal (a tmux pane): the console lines as
written, Ctrl+C and SIGTERM during the first delay (the prompt on the row
right after what the demo wrote), the console and the question in the pane
with standard output redirected to a file (none of it in the file, no
colours on the console lines), a whole run driven from the terminal's keys
in a terminal of 80x24 (the closing screen's top rows in view above the
prompt), and the terminal's mode, screen and prompt afterwards.

Usage: tmux_test.py TARNWICK DATA_DIR EXPECT_TOOL"""

import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
from e2e_common import (  # noqa: E402
    CONSOLE_LINES,
    RUNTIME_ERROR,
    Xvfb,
    check,
    demo_env,
    expected_run,
    need_tools,
)

ROWS, COLUMNS = 40, 100
# A terminal a row shorter than the text screen.
SMALL = (24, 80)


class Pane:
    """The demo started by a shell script in a pane of a private tmux server;
    the script notes the terminal's mode before and after, then the exit code
    where the shell's prompt would stand (without a line break, as a prompt,
    so that in a full pane nothing scrolls)."""

    def __init__(self, tarnwick, data_dir, display, scratch, name, output=None,
                 size=(ROWS, COLUMNS), audio=None):
        self.height, width = size
        self.socket = "tarnwick-e2e-%d-%s" % (os.getpid(), name)
        self.before = os.path.join(scratch, name + ".before")
        self.after = os.path.join(scratch, name + ".after")
        env = demo_env(display)
        env.update(audio or {})
        exports = " ".join(
            "%s=%s" % (k, shlex.quote(env[k]))
            for k in ("SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "DISPLAY", "PATH", "LSAN_OPTIONS")
            if k in env
        )
        script = (
            "cd %s; export %s; stty -g > %s; %s; printf EXIT=%%d $?; stty -g > %s; exec sleep 600"
            % (shlex.quote(data_dir), exports, shlex.quote(self.before),
               shlex.quote(tarnwick) + (" > " + shlex.quote(output) if output else ""),
               shlex.quote(self.after))
        )
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(self.height),
                  "sh -c " + shlex.quote(script))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                              text=True, timeout=20)

    def rows(self, escapes=False):
        out = self.tmux("capture-pane", "-p", *(["-e"] if escapes else [])).stdout
        return (out.split("\n") + [""] * self.height)[:self.height]

    def wait_for(self, test, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            rows = self.rows()
            if test(rows):
                return rows
            time.sleep(0.01)
        return None

    def exit_row(self, rows):
        for i, row in enumerate(rows):
            if row.startswith("EXIT="):
                return i
        return None

    def demo_pid(self, program):
        """The pid of program running as a child of the pane's shell."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}").stdout.strip()
        for _ in range(200):
            try:
                with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
                    for child in f.read().split():
                        if os.path.realpath("/proc/%s/exe" % child) == os.path.realpath(program):
                            return int(child)
            except OSError:
                pass
            time.sleep(0.01)
        raise AssertionError("the demo's process was not found")

    def close(self):
        self.tmux("kill-server")


def finished(pane, timeout):
    rows = pane.wait_for(lambda r: pane.exit_row(r) is not None, timeout)
    check(rows is not None, "the demo did not end:\n" + "\n".join(pane.rows()))
    at = pane.exit_row(rows)
    return rows, at, int(rows[at][len("EXIT="):].split()[0])


def check_terminal_given_back(pane, rows, at, prompt_row):
    with open(pane.before) as f, open(pane.after) as g:
        check(f.read() == g.read(), "the terminal's mode differs after the run")
    # The prompt stands right below what the demo leaves behind (when it got
    # as far as clearing the console), nothing blank in between; the shell
    # may say first how the program ended ("Terminated").
    if prompt_row is not None:
        check(at == prompt_row or (at == prompt_row + 1 and rows[prompt_row].strip()),
              "the prompt stands on row %d, not %d:\n%s" % (at, prompt_row, "\n".join(rows)))


def early_end(pane, send, expected_code, lines_shown):
    """The demo ended by send() during the first delay (or by a run-time
    error before it, when the data says so): its exit code and what shows."""
    started = pane.wait_for(
        lambda r: r[1] == CONSOLE_LINES[1] or pane.exit_row(r) is not None, 15)
    check(started is not None, "nothing appeared:\n" + "\n".join(pane.rows()))
    if pane.exit_row(started) is None:
        time.sleep(0.05)  # the empty third line is written, the delay has begun
        send()
    rows, at, code = finished(pane, 15)
    if not lines_shown:
        # The data makes the demo end before its console lines.
        check(code == expected_code and RUNTIME_ERROR.search("\n".join(rows)),
              "expected the headless run's end (%d), got %d" % (expected_code, code))
        return rows, at, None
    check(rows[0:3] == CONSOLE_LINES[0:3],
          "console lines not as written: %r" % rows[0:3])
    return rows, at, code


def main():
    tarnwick, data_dir, expect_tool = (os.path.abspath(a) for a in sys.argv[1:4])
    need_tools("tmux", "Xvfb", "xdotool")
    os.makedirs(data_dir, exist_ok=True)
    expected_code, expected_screen = expected_run(expect_tool, data_dir)
    # Whether this data lets the demo reach its console lines at all.
    lines_shown = expected_screen[0] == CONSOLE_LINES[0] or expected_code == 0
    with tempfile.TemporaryDirectory() as scratch, Xvfb() as x:
        # Ctrl+C during the first delay: "^C" on the next row, exit code 255.
        pane = Pane(tarnwick, data_dir, x.display, scratch, "break")
        try:
            rows, at, code = early_end(
                pane, lambda: pane.tmux("send-keys", "C-c"), expected_code, lines_shown)
            if code is not None:
                check(code == 255, "Ctrl+C gave exit code %d" % code)
                check(rows[3] == "^C", "no ^C after the lines: %r" % rows[0:5])
            check_terminal_given_back(pane, rows, at, 4 if lines_shown else None)
        finally:
            pane.close()

        # SIGTERM during the first delay: 128 + 15, the terminal as it was.
        pane = Pane(tarnwick, data_dir, x.display, scratch, "term")
        try:
            rows, at, code = early_end(
                pane, lambda: os.kill(pane.demo_pid(tarnwick), signal.SIGTERM), expected_code,
                lines_shown)
            if code is not None:
                check(code == 143, "SIGTERM gave exit code %d" % code)
            # Below the three lines written (the third is empty).
            check_terminal_given_back(pane, rows, at, 3 if lines_shown else None)
        finally:
            pane.close()

        # Standard output to a file: the console and the question are the
        # terminal's, in its own colours; the file gets none of it.
        if lines_shown:
            output = os.path.join(scratch, "stdout")
            pane = Pane(tarnwick, data_dir, x.display, scratch, "redirected", output)
            try:
                asked = pane.wait_for(
                    lambda r: any(l.startswith("Press ") for l in r) or pane.exit_row(r), 15)
                check(asked and pane.exit_row(asked) is None,
                      "no question in the pane:\n" + "\n".join(pane.rows()))
                check(asked[0:5] == CONSOLE_LINES, "console lines: %r" % asked[0:5])
                coloured = pane.rows(escapes=True)
                check(not any("\x1b[" in l for l in coloured[0:5]),
                      "colour sequences on the console lines: %r" % coloured[0:5])
                with open(output, "rb") as f:
                    check(f.read() == b"", "the console went to standard output")
                pane.tmux("send-keys", "0")
                time.sleep(1.5)  # the first picture shows
                pane.tmux("send-keys", "C-c")
                rows, at, code = finished(pane, 15)
                check(code == 255, "Ctrl+C gave exit code %d" % code)
                # Ended in graphics: the prompt still right below "^C".
                check("^C" in rows, "no ^C:\n" + "\n".join(rows))
                check_terminal_given_back(pane, rows, at, rows.index("^C") + 1)
                with open(output, "rb") as f:
                    check(f.read() == b"", "the console went to standard output")
            finally:
                pane.close()

        # A sound output that cannot be opened (SDL's disk output into a
        # folder that is not there): the one output offered, then the one
        # line that says so in the pane, before graphics.
        if lines_shown:
            audio = {"SDL_AUDIODRIVER": "disk",
                     "SDL_DISKAUDIOFILE": os.path.join(scratch, "none", "sound.raw")}
            pane = Pane(tarnwick, data_dir, x.display, scratch, "no-output", audio=audio)
            try:
                asked = pane.wait_for(
                    lambda r: any(l.startswith("Press ") for l in r) or pane.exit_row(r), 15)
                check(asked and pane.exit_row(asked) is None,
                      "no question in the pane:\n" + "\n".join(pane.rows()))
                check("Press 1 to choose, 0 for no sound, Enter for the default." in asked,
                      "one output, asked for otherwise:\n" + "\n".join(asked))
                pane.tmux("send-keys", "1")
                said = pane.wait_for(
                    lambda r: any(l.startswith("No sound: the output could not be opened (")
                                  for l in r) or pane.exit_row(r) is not None, 15)
                check(said and pane.exit_row(said) is None,
                      "the failure is not said:\n" + "\n".join(pane.rows()))
                line = next(i for i, l in enumerate(said) if l.startswith("No sound:"))
                # Right after the question: no word of music playing first.
                check(said[line - 1].startswith("Press ")
                      and not any(l.startswith("Music plays on ") for l in said),
                      "not right after the choice:\n" + "\n".join(said))
                pane.tmux("send-keys", "C-c")
                rows, at, code = finished(pane, 15)
                check(code == 255, "Ctrl+C gave exit code %d" % code)
                check_terminal_given_back(pane, rows, at, line + 2)
            finally:
                pane.close()

        # A whole run, every key from the terminal (the window has no focus):
        # it ends as the headless run does, and leaves its text screen, as
        # much of it from the top as fits above the prompt.
        pane = Pane(tarnwick, data_dir, x.display, scratch, "whole", size=SMALL)
        kept = SMALL[0] - 1
        try:
            deadline = time.time() + 70
            while time.time() < deadline and pane.exit_row(pane.rows()) is None:
                pane.tmux("send-keys", "Enter")
                time.sleep(0.2)
            rows, at, code = finished(pane, 5)
            check(code == expected_code,
                  "exit code %d, the headless run gives %d:\n%s"
                  % (code, expected_code, "\n".join(rows)))
            if code == 0:
                check_terminal_given_back(pane, rows, at, kept)
                shown = [r.rstrip(" ") for r in rows[0:kept]]
                check(shown == [r.rstrip(" ") for r in expected_screen[0:kept]],
                      "the pane does not show the closing screen's top:\n" + "\n".join(rows))
            else:
                check_terminal_given_back(pane, rows, at, None)
        finally:
            pane.close()
    print("ok: exit codes as expected (%d for a whole run)" % expected_code)


if __name__ == "__main__":
    main()
