"""What an installed Tarnwick must hold, checked in a tree made by make
install (with DESTDIR) or unpacked from the Debian package."""

import gzip
import os
import re
import shutil
import struct
import subprocess

DATA_FILES = ["tarnwick.001", "tarnwick.002", "tarnwick.004", "tarnwick.005", "tarnwick.006"]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
APP_ID = "org.tarnwick.tarnwick"


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG: " + path)
    return struct.unpack(">II", head[16:24])


def expected_files():
    files = ["games/tarnwick", "games/tarnwick-capture"]
    files += ["share/games/tarnwick/" + f for f in DATA_FILES]
    files += ["share/man/man6/tarnwick.6.gz", "share/man/man6/tarnwick-capture.6.gz"]
    files += ["share/applications/%s.desktop" % APP_ID, "share/metainfo/%s.metainfo.xml" % APP_ID]
    files += ["share/mime/packages/%s.xml" % APP_ID]
    files += ["share/icons/hicolor/%dx%d/apps/tarnwick.png" % (s, s) for s in ICON_SIZES]
    files += ["share/icons/hicolor/scalable/apps/tarnwick.svg"]
    files += ["share/doc/tarnwick/copyright", "share/doc/tarnwick/changelog.gz"]
    return sorted(files)


def check_tree(prefix, installed_prefix):
    """prefix: where the tree lies now; installed_prefix: the prefix it was
    built for (what the menu entry and manual pages name)."""
    found = sorted(
        os.path.relpath(os.path.join(d, f), prefix)
        for d, _, names in os.walk(prefix)
        for f in names
    )
    check(found == expected_files(), "installed files differ:\n  extra %r\n  missing %r" % (
        sorted(set(found) - set(expected_files())), sorted(set(expected_files()) - set(found))))
    for program in ("games/tarnwick", "games/tarnwick-capture"):
        check(os.access(os.path.join(prefix, program), os.X_OK), program + " is not executable")
    for size in ICON_SIZES:
        path = os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/tarnwick.png" % (size, size))
        check(png_size(path) == (size, size), "%s is %r" % (path, png_size(path)))

    desktop = os.path.join(prefix, "share/applications/%s.desktop" % APP_ID)
    with open(desktop) as f:
        entry = f.read()
    # It opens a replay file given to it (a file manager's double-click).
    check("Exec=%s/games/tarnwick %%f\n" % installed_prefix in entry, "menu entry's Exec: " + entry)
    check("MimeType=application/x-tarnwick-replay;\n" in entry, "menu entry's MimeType: " + entry)
    check("Terminal=false\n" in entry and "Icon=tarnwick\n" in entry, "menu entry: " + entry)
    # The window's class names the entry; each action starts the installed program.
    check("StartupWMClass=%s\n" % APP_ID in entry, "menu entry's StartupWMClass: " + entry)
    for action, option in (("fullscreen", "--fullscreen"), ("scanlines", "--scanlines"),
                           ("pixel", "--scaling pixel")):
        check("[Desktop Action %s]\nName=" % action in entry
              and "Exec=%s/games/tarnwick %s\n" % (installed_prefix, option) in entry,
              "menu entry's action %s: %s" % (action, entry))

    # The validators, when they are installed (make test installs them).
    if shutil.which("desktop-file-validate"):
        run = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        check(run.returncode == 0 and not run.stdout.strip(),
              "desktop-file-validate: " + run.stdout + run.stderr)
    if shutil.which("appstreamcli"):
        metainfo = os.path.join(prefix, "share/metainfo/%s.metainfo.xml" % APP_ID)
        run = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", "--no-color",
                              metainfo], capture_output=True, text=True)
        # Clean: not even a pedantic remark.
        remarks = [l for l in run.stdout.splitlines() if re.match(r"[EWIP]: ", l)]
        check(run.returncode == 0 and not remarks,
              "appstreamcli validate: " + run.stdout + run.stderr)
    if shutil.which("groff"):
        for page in ("tarnwick.6.gz", "tarnwick-capture.6.gz"):
            with gzip.open(os.path.join(prefix, "share/man/man6", page)) as f:
                source = f.read()
            check(("%s/share/games/tarnwick" % installed_prefix).encode() in source,
                  page + " does not name the installed data folder")
            run = subprocess.run(["groff", "-ww", "-z", "-man"], input=source, capture_output=True)
            check(run.returncode == 0 and not run.stderr,
                  "groff -ww on %s: %s" % (page, run.stderr.decode()))
