"""The tarnwick binary ended from outside at each kind of moment of the
demo: Ctrl+C from its terminal, SIGTERM and SIGHUP (it cleans up and dies by
the signal), its window closed as a window manager closes it, its terminal
closed under it, fatal signals; and two damaged data files. Each run ends
within two seconds with its exit code or by its signal, and leaves the
terminal's mode as it found it. Besides: Ctrl+Z and fg from a shell (the
mode given back while stopped, raw again after), Ctrl+Z where no shell
controls the job (the stop dropped, the mode raw again at once), nohup (SIGHUP ignored),
and TERM=dumb and NO_COLOR (no escape sequences).

Each run has a pane of its own in a private tmux server, and its window on a
private X server (Xvfb) with no window manager.

Usage: signals_test.py TARNWICK DATA_DIR WM_CLOSE [CASE...]"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The X server and the demo's environment are those of the window's own
# end-to-end tests.
sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "platform", "window", "e2e"))
import e2e_common  # noqa: E402

SKIP = 77  # CTest's SKIP_RETURN_CODE
PROMPT = 2.0  # seconds from the signal to the demo's end
RUNTIME_ERROR = r"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\n"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_until(test, timeout, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(step)
    return None


def env_for(display):
    return e2e_common.demo_env(display)


class Xvfb(e2e_common.Xvfb):
    """An X server of our own on a display number it finds free."""

    def xdotool(self, *args):
        if self.proc.poll() is not None:
            return subprocess.CompletedProcess(args, 1, b"", b"")
        return self.run("xdotool", *args)

    def demo_window(self):
        found = self.xdotool("search", "--name", "^Tarnwick!$")
        ids = found.stdout.split()
        return ids[0].decode() if ids else None


class Run:
    """The demo started in a fresh tmux pane by pane_run.py; with shell, typed
    into an interactive shell there, as a job it can stop and continue."""

    def __init__(self, x, tarnwick, data_dir, scratch, name, hangup="forward", nohup=False,
                 extra_env=None, shell=False):
        self.notes = os.path.join(scratch, name)
        os.makedirs(self.notes)
        self.socket = "tarnwick-signals-%d-%s" % (os.getpid(), name)
        env = env_for(x.display)
        runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pane_run.py")
        settings = {"DISPLAY": env["DISPLAY"], "SDL_AUDIODRIVER": "dummy",
                    "LSAN_OPTIONS": env["LSAN_OPTIONS"]}
        settings.update(extra_env or {})
        words = ["env"] + ["%s=%s" % kv for kv in settings.items()]
        run = [sys.executable, runner, self.notes, data_dir, tarnwick, hangup]
        if nohup:
            run.append("nohup")
        if shell:
            # dash keeps no terminal modes of its own for its jobs (bash puts
            # its own back when a job stops): what the pane shows while the
            # demo is stopped is what the demo left.
            words += ["PS1=$ ", "ENV=", "dash", "-i"]
        else:
            words += run
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40",
                  " ".join(shlex.quote(w) for w in words))
        if shell:
            check(wait_until(lambda: any(r.startswith("$") for r in self.rows()), 10),
                  "no shell prompt")
            self.tmux("send-keys", " ".join(shlex.quote(w) for w in run), "Enter")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                              text=True, timeout=20)

    def read(self, name):
        try:
            with open(os.path.join(self.notes, name)) as f:
                return f.read()
        except OSError:
            return None

    def pid(self):
        return int(wait_until(lambda: self.read("pid"), 10))

    def rows(self, escapes=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if escapes else [])).stdout.split("\n")

    def mode_now(self):
        """The pane's terminal mode as stty -g gives it, read from outside."""
        tty = self.tmux("display-message", "-p", "#{pane_tty}").stdout.strip()
        done = subprocess.run(["stty", "-g", "-F", tty], capture_output=True, text=True)
        return done.stdout.strip()

    def status(self):
        """The exit code, or minus the signal that ended the demo."""
        text = self.read("status")
        return int(text) if text else None

    def shows(self, text, timeout):
        return wait_until(lambda: any(text in r for r in self.rows()) or self.read("exit"),
                          timeout)

    def ended(self, timeout):
        """(exit code, the moment it ended) or None."""
        text = wait_until(lambda: self.read("exit"), timeout)
        if not text:
            return None
        code, moment = text.split()
        return int(code), float(moment)

    def close(self):
        self.tmux("kill-server")
        runner = self.read("runner")
        if runner:
            try:
                os.kill(int(runner), signal.SIGKILL)
            except ProcessLookupError:
                pass
        pid = self.read("pid")
        if pid:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass


# ---- Getting to a moment of the demo --------------------------------------------


def to_text(run, x):
    """The sound driver's menu waits for a key, in text mode."""
    check(run.shows("Enter for the default", 15), "no sound menu:\n" + "\n".join(run.rows()))
    check(run.read("exit") is None, "the demo ended early")


def to_picture(run, x):
    """The first title picture waits for a key (it is up for 1 s and its
    colour band turns first)."""
    to_text(run, x)
    run.tmux("send-keys", "Enter")
    check(wait_until(x.demo_window, 15), "no window opened")
    time.sleep(2.0)


def to_fade(run, x):
    """The first title picture fades to black (about 0.9 s)."""
    to_picture(run, x)
    run.tmux("send-keys", "Space")
    time.sleep(0.3)


def to_show(run, x):
    """The first wireframe show turns."""
    to_picture(run, x)
    run.tmux("send-keys", "Space")
    time.sleep(1.6)  # the fade, then the second title picture waits
    run.tmux("send-keys", "Space")
    time.sleep(2.0)  # its fade, then the show


# ---- Ending it ------------------------------------------------------------------


def ctrl_c(run, x):
    run.tmux("send-keys", "C-c")


def signal_sender(sig):
    return lambda run, x: os.kill(run.pid(), sig)


def close_window(run, x):
    window = x.demo_window()
    check(window, "no window to close")
    done = subprocess.run([WM_CLOSE, window], env=env_for(x.display), capture_output=True,
                          text=True, timeout=20)
    check(done.returncode == 0, "the close request was not sent: " + done.stderr)


def close_terminal(run, x):
    run.tmux("kill-server")


TERM, HUP = -signal.SIGTERM, -signal.SIGHUP  # died by the signal

CASES = [
    # name, moment, ending, exit code or minus the signal it died by[, what
    # the shell does with a hangup]
    ("break-text", to_text, ctrl_c, 255),
    ("term-text", to_text, signal_sender(signal.SIGTERM), TERM),
    ("hup-text", to_text, signal_sender(signal.SIGHUP), HUP),
    # Its terminal closed while it waits for a key in text mode, and no one
    # passes the hangup on: the demo finds out by itself.
    ("terminal-hung-up-text", to_text, close_terminal, HUP, "keep"),
    ("break-picture", to_picture, ctrl_c, 255),
    ("term-picture", to_picture, signal_sender(signal.SIGTERM), TERM),
    ("hup-picture", to_picture, signal_sender(signal.SIGHUP), HUP),
    ("break-fade", to_fade, ctrl_c, 255),
    ("term-fade", to_fade, signal_sender(signal.SIGTERM), TERM),
    ("hup-fade", to_fade, signal_sender(signal.SIGHUP), HUP),
    ("break-show", to_show, ctrl_c, 255),
    ("term-show", to_show, signal_sender(signal.SIGTERM), TERM),
    ("hup-show", to_show, signal_sender(signal.SIGHUP), HUP),
    ("window-closed-show", to_show, close_window, 255),
    ("terminal-closed-show", to_show, close_terminal, HUP),
    # Fatal signals: the terminal's mode given back, then death by the same
    # signal.
    ("segv-text", to_text, signal_sender(signal.SIGSEGV), -signal.SIGSEGV),
    ("abrt-picture", to_picture, signal_sender(signal.SIGABRT), -signal.SIGABRT),
    ("bus-show", to_show, signal_sender(signal.SIGBUS), -signal.SIGBUS),
    # SIGQUIT from outside (the terminal's own quit key is off) is fatal too.
    ("quit-text", to_text, signal_sender(signal.SIGQUIT), -signal.SIGQUIT),
]


def run_case(x, tarnwick, data_dir, scratch, name, moment, ending, expected, hangup="forward"):
    run = Run(x, tarnwick, data_dir, scratch, name, hangup)
    try:
        moment(run, x)
        check(run.read("exit") is None, "the demo ended before it was ended: %r"
              % run.read("exit"))
        sent = time.monotonic()
        ending(run, x)
        end = run.ended(10)
        check(end is not None, "the demo did not end:\n" + "\n".join(run.rows()))
        code, moment_ended = end
        check(run.status() == expected, "ended with %d, expected %d (stderr %r)"
              % (run.status(), expected, run.read("stderr")))
        took = moment_ended - sent
        check(took <= PROMPT, "it took %.2f s to end" % took)
        if ending is not close_terminal:
            check(run.read("mode-after") == run.read("mode-before"),
                  "the terminal's mode differs: %r before, %r after"
                  % (run.read("mode-before"), run.read("mode-after")))
            check(run.read("stderr") == "", "stderr: %r" % run.read("stderr"))
        if ending is ctrl_c or ending is close_window:
            check(wait_until(lambda: "^C" in run.rows(), 2),
                  "no ^C in the terminal:\n" + "\n".join(run.rows()))
        return took
    finally:
        run.close()


def run_damaged(x, tarnwick, data_dir, scratch, name, damage, expected, message):
    """A damaged data file ends the real binary as it ends the headless one,
    and the terminal is given back."""
    data = os.path.join(scratch, name + "-data")
    shutil.copytree(data_dir, data)
    damage(data)
    run = Run(x, tarnwick, data, scratch, name)
    try:
        to_text(run, x)
        run.tmux("send-keys", "Enter")
        end = run.ended(15)
        check(end is not None, "the demo did not end:\n" + "\n".join(run.rows()))
        check(end[0] == expected, "exit code %d, expected %d" % (end[0], expected))
        check(re.fullmatch(message, run.read("stderr")),
              "stderr %r, expected %r" % (run.read("stderr"), message))
        check(run.read("mode-after") == run.read("mode-before"), "the terminal's mode differs")
    finally:
        run.close()


def process_state(pid):
    """The state letter of a process ("T": stopped), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def stop_and_continue(x, tarnwick, data_dir, scratch, name, moment, via_bg=False):
    """Ctrl+Z from an interactive shell stops the demo with the terminal's
    mode given back; fg continues it raw again, with what the terminal showed
    drawn again; its keys still come (Ctrl+C ends it, the mode as found).
    With via_bg it is first continued in the background, where it runs on
    without touching the terminal's mode (and so is never stopped by
    SIGTTOU)."""
    run = Run(x, tarnwick, data_dir, scratch, name, shell=True)
    try:
        moment(run, x)
        before = wait_until(lambda: run.read("mode-before"), 5)
        raw = run.mode_now()
        check(raw and raw != before, "the terminal is not raw while the demo runs")
        run.tmux("send-keys", "C-z")
        check(wait_until(lambda: any("Stopped" in r for r in run.rows()), 5),
              "the shell did not see the demo stop (demo %r, ended %r):\n%s" % (
                  process_state(run.pid()), run.read("status"), "\n".join(run.rows())))
        run.tmux("send-keys", "stty -g > %s" % shlex.quote(os.path.join(run.notes, "stopped")),
                 "Enter")
        stopped = wait_until(lambda: run.read("stopped"), 5)
        check(stopped and stopped.strip() == before,
              "stopped, the mode is %r, not %r as found" % (stopped, before))
        check(run.read("exit") is None, "the demo ended when stopped")
        if via_bg:
            run.tmux("send-keys", "bg", "Enter")
            pid = run.pid()
            check(wait_until(lambda: process_state(pid) not in ("T", None), 5),
                  "bg did not continue it")
            time.sleep(1.0)
            check(process_state(pid) not in ("T", None),
                  "in the background it stopped again (state %r)" % process_state(pid))
            check(run.mode_now() == before, "in the background it changed the mode")
        run.tmux("send-keys", "fg", "Enter")
        check(wait_until(lambda: run.mode_now() == raw, 5),
              "after fg the mode is %r, not raw %r" % (run.mode_now(), raw))
        check(wait_until(lambda: not any("Stopped" in r for r in run.rows()), 5),
              "the terminal was not drawn again:\n" + "\n".join(run.rows()))
        run.tmux("send-keys", "C-c")
        end = run.ended(10)
        check(end is not None, "the demo did not end:\n" + "\n".join(run.rows()))
        check(run.status() == 255, "ended with %r, expected 255" % run.status())
        check(run.read("mode-after") == before, "the terminal's mode differs at the end")
    finally:
        run.close()


def stop_dropped(x, tarnwick, data_dir, scratch, name):
    """Ctrl+Z where no shell controls the job (the pane's program and the
    demo form an orphaned process group): the system drops the stop, and
    the demo takes the terminal raw again at once and runs on."""
    run = Run(x, tarnwick, data_dir, scratch, name)
    try:
        to_text(run, x)
        before = wait_until(lambda: run.read("mode-before"), 5)
        raw = run.mode_now()
        check(raw and raw != before, "the terminal is not raw while the demo runs")
        run.tmux("send-keys", "C-z")
        time.sleep(0.5)
        check(process_state(run.pid()) not in ("T", None),
              "the demo stopped or ended (state %r)" % process_state(run.pid()))
        check(run.mode_now() == raw, "after the dropped stop the mode is %r, not raw %r"
              % (run.mode_now(), raw))
        run.tmux("send-keys", "C-c")  # its keys still come
        end = run.ended(10)
        check(end is not None, "the demo did not end:\n" + "\n".join(run.rows()))
        check(run.status() == 255, "ended with %r, expected 255" % run.status())
        check(run.read("mode-after") == before, "the terminal's mode differs at the end")
    finally:
        run.close()


def nohup_run(x, tarnwick, data_dir, scratch, name):
    """Under nohup SIGHUP stays ignored: the demo goes on; SIGTERM still ends it."""
    data = os.path.join(scratch, name + "-data")  # nohup.out lands here
    shutil.copytree(data_dir, data)
    run = Run(x, tarnwick, data, scratch, name, nohup=True)
    try:
        check(wait_until(x.demo_window, 15), "no window opened")
        os.kill(run.pid(), signal.SIGHUP)
        time.sleep(1.5)
        check(run.read("exit") is None, "SIGHUP ended the demo: %r" % run.read("status"))
        check(x.demo_window(), "the window went away")
        os.kill(run.pid(), signal.SIGTERM)
        end = run.ended(10)
        check(end is not None, "SIGTERM did not end it")
        check(run.status() == TERM, "ended with %r, expected death by SIGTERM" % run.status())
        check(run.read("mode-after") == run.read("mode-before"), "the terminal's mode differs")
    finally:
        run.close()


def plain_terminal(x, tarnwick, data_dir, scratch, name, extra_env):
    """TERM=dumb or NO_COLOR: the console lines reach the terminal without
    escape sequences, and the terminal is still read for keys."""
    run = Run(x, tarnwick, data_dir, scratch, name, extra_env=extra_env)
    try:
        to_text(run, x)
        shown = [r for r in run.rows(escapes=True) if r.strip()]
        check(any("Welcome to Tarnwick" in r for r in shown), "no console lines")
        check(not any("\x1b" in r for r in shown),
              "escape sequences on the terminal: %r" % [r for r in shown if "\x1b" in r])
        run.tmux("send-keys", "C-c")
        check(run.ended(10) is not None, "Ctrl+C did not end it")
        check(run.status() == 255, "ended with %r, expected 255" % run.status())
    finally:
        run.close()


def picture_is_a_folder(data):
    # A missing file is refused before the demo starts; a folder in its place
    # is found only when the demo opens it.
    os.remove(os.path.join(data, "tarnwick.006"))
    os.mkdir(os.path.join(data, "tarnwick.006"))


def wrong_marker(data):
    path = os.path.join(data, "tarnwick.006")
    with open(path, "r+b") as f:
        f.seek(-769, os.SEEK_END)
        f.write(b"\x0b")


def main():
    global WM_CLOSE
    tarnwick, data_dir, WM_CLOSE = (os.path.abspath(a) for a in sys.argv[1:4])
    chosen = set(sys.argv[4:])
    for tool in ("Xvfb", "xdotool", "tmux", "stty", "dash", "nohup"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed" % tool)
            sys.exit(SKIP)
    failures = []
    with tempfile.TemporaryDirectory() as scratch, Xvfb() as x:
        for name, moment, ending, expected, *hangup in CASES:
            if chosen and name not in chosen:
                continue
            try:
                took = run_case(x, tarnwick, data_dir, scratch, name, moment, ending, expected,
                                *hangup)
                print("ok: %-22s exit %d after %.2f s" % (name, expected, took))
            except Failure as f:
                failures.append("%s: %s" % (name, f))
                print("FAILED: %s: %s" % (name, f))
        for name, damage, expected, message in [
                ("picture-is-a-folder", picture_is_a_folder, 5, RUNTIME_ERROR % 5 + re.escape(
                    "tarnwick.006: not a file (a folder, a device or a pipe)\n")),
                ("wrong-marker", wrong_marker, 1,
                 re.escape("tarnwick: tarnwick.006: palette marker is 11 where 12 is expected\n")),
        ]:
            if chosen and name not in chosen:
                continue
            try:
                run_damaged(x, tarnwick, data_dir, scratch, name, damage, expected, message)
                print("ok: %-22s exit %d" % (name, expected))
            except Failure as f:
                failures.append("%s: %s" % (name, f))
                print("FAILED: %s: %s" % (name, f))
        for name, test in [
                ("stop-continue-text", lambda n: stop_and_continue(x, tarnwick, data_dir, scratch,
                                                                    n, to_text)),
                ("stop-continue-picture",
                 lambda n: stop_and_continue(x, tarnwick, data_dir, scratch, n, to_picture)),
                ("stop-background-continue",
                 lambda n: stop_and_continue(x, tarnwick, data_dir, scratch, n, to_text, True)),
                ("stop-dropped", lambda n: stop_dropped(x, tarnwick, data_dir, scratch, n)),
                ("nohup", lambda n: nohup_run(x, tarnwick, data_dir, scratch, n)),
                ("term-dumb", lambda n: plain_terminal(x, tarnwick, data_dir, scratch, n,
                                                       {"TERM": "dumb"})),
                ("no-color", lambda n: plain_terminal(x, tarnwick, data_dir, scratch, n,
                                                      {"NO_COLOR": "1"})),
        ]:
            if chosen and name not in chosen:
                continue
            try:
                test(name)
                print("ok: %s" % name)
            except Failure as f:
                failures.append("%s: %s" % (name, f))
                print("FAILED: %s: %s" % (name, f))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
