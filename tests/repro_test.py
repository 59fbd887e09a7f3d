#!/usr/bin/env python3
"""The reproducibility check's scripts: repro_diff.py names what differs
between two builds (each difference the check exists to catch, in a small
archive made here); write-zip.py gives the same zip from the same files
whatever their modes, times, order on disk and the time zone."""

import gzip
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")
SCRIPT = os.path.join(SCRIPTS, "repro_diff.py")


def ar(members):
    """An ar archive (the layout of a Debian package): (name, mode, bytes)."""
    out = b"!<arch>\n"
    for name, mode, data in members:
        out += f"{name:<16}{0:<12}{0:<6}{0:<6}{mode:<8}{len(data):<10}`\n".encode()
        out += data + (b"\n" if len(data) % 2 else b"")
    return out


def tar_gz(files, mtime=0, header_time=0):
    """A gzipped tar of (name, bytes) with the given member time and gzip header time."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(data), mtime, 0o644
            tar.addfile(info, io.BytesIO(data))
    return gzip.compress(raw.getvalue(), mtime=header_time)


def deb(data_tar, mode="100644"):
    return ar([("debian-binary", mode, b"2.0\n"), ("data.tar.gz", "100644", data_tar)])


def zip_of(entries):
    """A zip of (name, bytes, date_time, external attributes), in that order."""
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w") as archive:
        for name, data, when, attributes in entries:
            info = zipfile.ZipInfo(name, when)
            info.external_attr = attributes
            archive.writestr(info, data)
    return raw.getvalue()


class ReproDiffTest(unittest.TestCase):
    def diff(self, a, b, name="out.deb"):
        """repro_diff.py on two files (bytes) or two folders ({path: bytes})."""
        with tempfile.TemporaryDirectory() as top:
            paths = []
            for side, content in (("a", a), ("b", b)):
                if isinstance(content, dict):
                    folder = os.path.join(top, side)
                    for rel, data in content.items():
                        os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
                        with open(os.path.join(folder, rel), "wb") as f:
                            f.write(data)
                    paths.append(folder)
                else:
                    os.makedirs(os.path.join(top, side))
                    path = os.path.join(top, side, name)
                    with open(path, "wb") as f:
                        f.write(content)
                    paths.append(path)
            result = subprocess.run([sys.executable, SCRIPT, *paths], capture_output=True, text=True)
            return result.returncode, result.stdout.splitlines()

    def test_same_bytes_pass(self):
        package = deb(tar_gz([("./usr/games/tarnwick", b"program")]))
        self.assertEqual(self.diff(package, package), (0, []))

    def test_each_difference_is_named(self):
        base = [("./usr/games/tarnwick", b"program"), ("./usr/share/doc/c", b"text")]
        cases = [
            # (what, A, B, a line the report must hold)
            ("ar member mode (the umask)", deb(tar_gz(base)), deb(tar_gz(base), mode="100664"),
             "out.deb: debian-binary: mode 100644 against 100664"),
            ("member time", deb(tar_gz(base, mtime=0)), deb(tar_gz(base, mtime=99)),
             "out.deb: data.tar.gz: ./usr/games/tarnwick: time 0 against 99"),
            ("member content", deb(tar_gz(base)),
             deb(tar_gz([("./usr/games/tarnwick", b"program/tmp/a"), base[1]])),
             "out.deb: data.tar.gz: ./usr/games/tarnwick: content differ (7 against 13 bytes)"),
            ("member order", deb(tar_gz(base)), deb(tar_gz(base[::-1])),
             "out.deb: data.tar.gz: the members' order differs"),
            ("only the gzip header's time", deb(tar_gz(base, header_time=1)),
             deb(tar_gz(base, header_time=2)),
             "out.deb: data.tar.gz: its headers or compression differ"),
        ]
        for what, a, b, expected in cases:
            with self.subTest(what):
                code, lines = self.diff(a, b)
                self.assertEqual(code, 1)
                self.assertTrue(any(line.startswith(expected) for line in lines), lines)

    def test_zip_times_attributes_and_order(self):
        t1, t2 = (2026, 12, 14, 3, 53, 50), (2026, 12, 14, 12, 53, 50)
        a = zip_of([("d/a.exe", b"x", t1, 0o644 << 16), ("d/b.txt", b"y", t1, 0o644 << 16)])
        b = zip_of([("d/b.txt", b"y", t1, 0o664 << 16), ("d/a.exe", b"x", t2, 0o644 << 16)])
        code, lines = self.diff(a, b, name="t.zip")
        self.assertEqual(code, 1)
        self.assertIn("t.zip: the members' order differs", lines)
        self.assertIn(f"t.zip: d/a.exe: time {t1} against {t2}", lines)
        self.assertIn("t.zip: d/b.txt: attributes 0x1a40000 against 0x1b40000", lines)

    def test_folders_name_missing_and_changed_files(self):
        a = {"index.html": b"<p>", "app.js": b"1", "app.js.gz": gzip.compress(b"1", mtime=0)}
        b = {"index.html": b"<p>", "app.js": b"2", "app.js.gz": gzip.compress(b"2", mtime=0),
             "extra.wasm": b""}
        code, lines = self.diff(a, b)
        self.assertEqual(code, 1)
        self.assertEqual(sorted(lines), sorted([
            "extra.wasm: only in B",
            "app.js: content differ (1 against 1 bytes)",
            "app.js.gz (unpacked): content differ (1 against 1 bytes)",
        ]))


class WriteZipTest(unittest.TestCase):
    FILES = {"tarnwick.exe": b"MZ program", "data/tarnwick.001": b"\0" * 300, "README.txt": b"text\r\n"}

    def make_tree(self, top, names, mode, mtime):
        """The files under top/tarnwick-1.0.0-win64, written in the given order."""
        folder = os.path.join(top, "tarnwick-1.0.0-win64")
        for name in names:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(self.FILES[name])
            os.chmod(path, mode)
            os.utime(path, (mtime, mtime))
        return folder

    def write_zip(self, folder, out, zone):
        env = dict(os.environ, TZ=zone)
        subprocess.run([sys.executable, os.path.join(SCRIPTS, "write-zip.py"), "--time", "1797220430",
                        out, folder], check=True, env=env)
        with open(out, "rb") as f:
            return f.read()

    def test_same_zip_from_different_trees(self):
        with tempfile.TemporaryDirectory() as top:
            names = list(self.FILES)
            a = self.make_tree(os.path.join(top, "a"), names, 0o644, 1000)
            b = self.make_tree(os.path.join(top, "b", "deeper"), names[::-1], 0o664, 2000000000)
            zip_a = self.write_zip(a, os.path.join(top, "a.zip"), "UTC")
            zip_b = self.write_zip(b, os.path.join(top, "b.zip"), "Asia/Tokyo")
            self.assertEqual(zip_a, zip_b)
            with zipfile.ZipFile(io.BytesIO(zip_a)) as archive:
                self.assertEqual(archive.namelist(), [
                    "tarnwick-1.0.0-win64/", "tarnwick-1.0.0-win64/data/",
                    "tarnwick-1.0.0-win64/README.txt", "tarnwick-1.0.0-win64/tarnwick.exe",
                    "tarnwick-1.0.0-win64/data/tarnwick.001"])
                for name, data in self.FILES.items():
                    self.assertEqual(archive.read("tarnwick-1.0.0-win64/" + name), data)
                # 1797220430 is 2026-12-14 03:53:50 UTC; zip times keep even seconds.
                self.assertEqual({i.date_time for i in archive.infolist()}, {(2026, 12, 14, 3, 53, 50)})
                self.assertEqual(archive.getinfo("tarnwick-1.0.0-win64/tarnwick.exe").external_attr >> 16,
                                 0o100644)


if __name__ == "__main__":
    unittest.main()
