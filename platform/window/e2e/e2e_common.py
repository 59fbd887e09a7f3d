"""What the end-to-end tests of the tarnwick binary share: a private X
server, pictures read back from it, the run's expected text screen."""

import glob
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

CONSOLE_LINES = [
    "During the demo, press a key to move to the next part...",
    'Also, during the 3d part, use the "+" & "-" keys to control zoomfactor.',
    "",
    "Welcome to Tarnwick! Tell us about your soundsystem.",
    "",
]

RUNTIME_ERROR = re.compile(r"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.")


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def need_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            skip(tool + " is not installed")


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def demo_env(display=None):
    """The environment the demo runs in: no sound device, the display given."""
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    # In a sanitizer build: leaks of the system libraries are not ours.
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" + supp
    env.pop("COLORTERM", None)
    if display is None:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Xvfb:
    """An X server of our own (1920x1080 unless told), on a display number
    it finds free."""

    def __init__(self, size="1920x1080"):
        self.proc = None
        self.display = None
        self.size = size

    def __enter__(self):
        # The server picks a free display number itself and writes it to a
        # pipe once it listens: two runs at once never end up on one server.
        # -noreset: by default the server starts over each time its last
        # client leaves (the readiness check below is one), and a program
        # connecting meanwhile is refused and finds no display.
        read_end, write_end = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size + "x24",
             "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            pass_fds=(write_end,),
        )
        os.close(write_end)
        number = b""
        deadline = time.time() + 10
        while time.time() < deadline and not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
            if not ready:
                break
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if number.strip().isdigit():
            self.proc, self.display = proc, ":%d" % int(number)
            while time.time() < deadline:
                if self.run("xdotool", "getdisplaygeometry").returncode == 0:
                    return self
                time.sleep(0.05)
        proc.kill()
        proc.wait()
        self.proc = None
        skip("no X display could be started")

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def run(self, *args, **kw):
        return subprocess.run(
            list(args), env=demo_env(self.display), capture_output=True, timeout=20, **kw
        )

    def find_window(self, title, timeout):
        """The id of the window with this title, or None when it does not come."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.run("xdotool", "search", "--name", "^%s$" % re.escape(title))
            ids = found.stdout.split()
            if ids:
                return ids[0].decode()
            time.sleep(0.05)
        return None

    def window_picture(self, window):
        """The window's contents as (width, height, rgb bytes)."""
        try:
            shot = self.run("import", "-window", window, "-depth", "8", "ppm:-")
        except subprocess.TimeoutExpired:
            return None  # the window went away under it
        if shot.returncode != 0:
            return None
        return read_ppm(shot.stdout)


def window_manager_running(x, timeout):
    """Whether a window manager has announced itself on the root window."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        root = x.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout.decode()
        if "window id" in root:
            return True
        time.sleep(0.1)
    return False


def close_window(display, window):
    """Asks the window to close, as a window manager's close button does
    (WM_DELETE_WINDOW)."""
    import ctypes
    import ctypes.util

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [
            ("type", ctypes.c_int),
            ("serial", ctypes.c_ulong),
            ("send_event", ctypes.c_int),
            ("display", ctypes.c_void_p),
            ("window", ctypes.c_ulong),
            ("message_type", ctypes.c_ulong),
            ("format", ctypes.c_int),
            ("data", ctypes.c_long * 5),
        ]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    check(dpy, "cannot reach the X server")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def read_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        if data[pos : pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    check(fields[0] == b"P6" and fields[3] == b"255", "unexpected picture format")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos : pos + width * height * 3]


def read_indexed_png(path):
    """(width, height, pixel indices, palette of (r, g, b)) of an 8-bit indexed PNG."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG: " + path)
    pos, idat, palette, header = 8, b"", [], None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i : i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour_type = header[0], header[1], header[2], header[3]
    check(depth == 8 and colour_type == 3, "not an 8-bit indexed PNG: " + path)
    raw = zlib.decompress(idat)
    pixels = bytearray(width * height)
    previous = bytearray(width)
    for y in range(height):
        row_start = y * (width + 1)
        kind = raw[row_start]
        row = bytearray(raw[row_start + 1 : row_start + 1 + width])
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + pred) & 255
        pixels[y * width : (y + 1) * width] = row
        previous = row
    return width, height, bytes(pixels), palette


def screenshot_names(data_dir):
    return set(glob.glob(os.path.join(data_dir, "tarnwick-*.png")))


def take_screenshot(x, data_dir):
    """F12 in the window: the name of the new screenshot, or None."""
    before = screenshot_names(data_dir)
    x.run("xdotool", "key", "F12")
    deadline = time.time() + 5
    while time.time() < deadline:
        new = screenshot_names(data_dir) - before
        if new:
            name = new.pop()
            # Written whole once it has its end chunk.
            for _ in range(100):
                with open(name, "rb") as f:
                    if f.read().endswith(b"IEND\xaeB`\x82"):
                        return name
                time.sleep(0.02)
        time.sleep(0.02)
    return None


def mixed_from_neighbours(c, frame, rect, wx, wy):
    """Whether window colour c at (wx, wy) lies, channel by channel, between
    the colours of the frame pixels that window pixel's square covers: what
    sharp scaling shows on a line or column a frame pixel edge falls in."""
    fw, fh, pixels, palette = frame
    rx, ry, rw, rh = rect
    x0, x1 = (wx - rx) * fw // rw, min(fw - 1, -(-(wx - rx + 1) * fw // rw) - 1)
    y0, y1 = (wy - ry) * fh // rh, min(fh - 1, -(-(wy - ry + 1) * fh // rh) - 1)
    near = [palette[pixels[y * fw + x]] for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)]
    return all(min(n[k] for n in near) <= c[k] <= max(n[k] for n in near) for k in range(3))


def expected_run(expect_tool, data_dir):
    """The demo walked headless with a key now and then: its exit code and
    the text screen it leaves, as plain lines."""
    done = subprocess.run(
        [expect_tool], cwd=data_dir, capture_output=True, timeout=120, text=True
    )
    lines = done.stdout.split("\n")
    code = int(lines[0])
    return code, lines[1:26]


def start_window(x, tarnwick, data_dir, work, home, args, **more_env):
    """tarnwick at --window-scale 1 on x's display, from work, with a home
    of its own, more_env added to its environment and no controlling
    terminal; its window found and focused. (process, window); standard
    error is a pipe."""
    env = demo_env(x.display)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), **more_env)
    proc = subprocess.Popen([tarnwick, "--data", data_dir, "--window-scale", "1"] + list(args),
                            cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        window = x.find_window("Tarnwick!", 20)
        check(window is not None, "no window")
        x.run("xdotool", "windowfocus", "--sync", window)
    except BaseException:
        stop(proc)
        raise
    return proc, window


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
