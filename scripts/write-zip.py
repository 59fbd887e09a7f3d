#!/usr/bin/env python3
"""Packs a folder into a zip that depends only on the files' names and bytes.

Usage: write-zip.py --time SECONDS [--comment-file FILE] OUT.zip FOLDER

The entries are FOLDER's own name and everything under it, folders first
in each folder then files, sorted by name; every entry carries the given time
(seconds since 1970, UTC; zip times have no zone and start in 1980) and
fixed attributes (folders rwxr-xr-x, files rw-r--r--), so that neither the
umask, the owner, the time zone nor the order the file system lists them in
reaches the zip. The zip's comment, when given, is FILE's bytes.
"""

import argparse
import os
import sys
import time
import zipfile

DIRECTORY_MODE = 0o040755
FILE_MODE = 0o100644
MSDOS_DIRECTORY = 0x10


def entries(folder):
    """(path on disk, name in the zip) for the folder and all under it, sorted."""
    base = os.path.basename(os.path.normpath(folder))
    found = [(folder, base + "/")]
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(root, folder)
        prefix = base + "/" if rel == "." else f"{base}/{rel}/".replace(os.sep, "/")
        found += [(os.path.join(root, d), prefix + d + "/") for d in dirs]
        found += [(os.path.join(root, f), prefix + f) for f in sorted(files)]
    return found


def write_zip(out, folder, seconds, comment=b""):
    stamp = time.gmtime(max(seconds, 315532800))[:6]  # 1980-01-01, the first zip time
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        archive.comment = comment
        for path, name in entries(folder):
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # the attributes are Unix modes
            if name.endswith("/"):
                info.external_attr = (DIRECTORY_MODE << 16) | MSDOS_DIRECTORY
                archive.writestr(info, b"")
            else:
                info.external_attr = FILE_MODE << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--time", type=int, required=True, help="seconds since 1970, UTC")
    parser.add_argument("--comment-file", help="the zip's comment")
    parser.add_argument("out")
    parser.add_argument("folder")
    args = parser.parse_args()
    if not os.path.isdir(args.folder):
        parser.error(f"{args.folder} is not a folder")
    comment = b""
    if args.comment_file:
        with open(args.comment_file, "rb") as f:
            comment = f.read()
    write_zip(args.out, args.folder, args.time, comment)


if __name__ == "__main__":
    sys.exit(main())
