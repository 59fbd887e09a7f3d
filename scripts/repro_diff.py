#!/usr/bin/env python3
"""Names what differs between two builds of the same thing.

Usage: repro_diff.py A B   (two files, or two folders compared file by file)

Prints one line for each difference and exits 1 when there is one, 0 when A
and B are the same bytes. Inside a Debian package (its ar members and their
tar archives), a zip or a tar archive it names the members that differ and
how: only in one, their order, mode, owner, time or content.
"""

import gzip
import io
import lzma
import os
import sys
import tarfile
import zipfile


def ar_members(data):
    """The members of an ar archive (a Debian package): (name, attributes, bytes)."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an ar archive")
    members, at = [], 8
    while at + 60 <= len(data):
        header = data[at : at + 60]
        name = header[0:16].decode().strip().rstrip("/")
        size = int(header[48:58])
        attributes = {
            "time": header[16:28].strip().decode(),
            "owner": f"{header[28:34].strip().decode()}/{header[34:40].strip().decode()}",
            "mode": header[40:48].strip().decode(),
        }
        members.append((name, attributes, data[at + 60 : at + 60 + size]))
        at += 60 + size + (size & 1)
    return members


def tar_members(data):
    members = []
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as tar:
        for info in tar:
            attributes = {
                "type": info.type.decode(),
                "mode": oct(info.mode),
                "owner": f"{info.uid}:{info.gid} {info.uname}:{info.gname}",
                "time": info.mtime,
                "link": info.linkname,
            }
            content = tar.extractfile(info).read() if info.isfile() else b""
            members.append((info.name, attributes, content))
    return members


def zip_members(data):
    members = []
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            attributes = {
                "time": info.date_time,
                "attributes": hex(info.external_attr),
                "system": info.create_system,
                "method": info.compress_type,
                "extra": info.extra.hex(),
                "comment": info.comment,
            }
            members.append((info.filename, attributes, archive.read(info)))
    return members


def archive_members(name, data):
    """The members when name is an archive this script opens, else None."""
    try:
        if name.endswith((".deb", ".a")) and data.startswith(b"!<arch>\n"):
            return ar_members(data)
        if name.endswith(".zip"):
            return zip_members(data)
        if name.endswith((".tar", ".tar.gz", ".tgz", ".tar.xz")):
            return tar_members(data)
    except (ValueError, tarfile.TarError, zipfile.BadZipFile, OSError, EOFError, lzma.LZMAError):
        return None
    return None


def unpacked(name, data):
    """A lone compressed file's contents (a .gz beside each file of the site)."""
    try:
        if name.endswith(".gz") and not name.endswith(".tar.gz"):
            return gzip.decompress(data)
    except (OSError, EOFError):
        return None
    return None


def compare(label, a, b, out):
    """Appends to out a line for each difference between the bytes a and b."""
    if a == b:
        return
    before = len(out)
    members_a, members_b = archive_members(label, a), archive_members(label, b)
    if members_a is not None and members_b is not None:
        names_a = [m[0] for m in members_a]
        names_b = [m[0] for m in members_b]
        by_name_b = {m[0]: m for m in members_b}
        for name in sorted(set(names_a) ^ set(names_b)):
            out.append(f"{label}: {name}: only in {'A' if name in names_a else 'B'}")
        common_a = [n for n in names_a if n in by_name_b]
        common_b = [n for n in names_b if n in set(names_a)]
        if common_a != common_b:
            out.append(f"{label}: the members' order differs")
        for name, attributes, content in members_a:
            if name not in by_name_b:
                continue
            _, attributes_b, content_b = by_name_b[name]
            for key in attributes:
                if attributes[key] != attributes_b[key]:
                    out.append(f"{label}: {name}: {key} {attributes[key]} against {attributes_b[key]}")
            compare(f"{label}: {name}", content, content_b, out)
    else:
        inner_a, inner_b = unpacked(label, a), unpacked(label, b)
        if inner_a is not None and inner_b is not None and inner_a != inner_b:
            compare(f"{label} (unpacked)", inner_a, inner_b, out)
    if len(out) == before:
        # The same members or contents: the difference is in the archive's
        # or the compressor's own bytes (a header time, the level).
        what = "its headers or compression" if members_a is not None or inner_a is not None else "content"
        out.append(f"{label}: {what} differ ({len(a)} against {len(b)} bytes)")


def files_under(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return found


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    a, b = argv[1], argv[2]
    out = []
    if os.path.isdir(a) and os.path.isdir(b):
        files_a, files_b = files_under(a), files_under(b)
        for name in sorted(set(files_a) ^ set(files_b)):
            out.append(f"{name}: only in {'A' if name in files_a else 'B'}")
        for name in sorted(set(files_a) & set(files_b)):
            with open(os.path.join(a, name), "rb") as fa, open(os.path.join(b, name), "rb") as fb:
                compare(name, fa.read(), fb.read(), out)
    else:
        with open(a, "rb") as fa, open(b, "rb") as fb:
            compare(os.path.basename(a), fa.read(), fb.read(), out)
    for line in out:
        print(line)
    return 1 if out else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
