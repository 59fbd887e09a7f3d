#!/usr/bin/env python3
"""Every library whose code is in a program is named in the notices that
go with it. Each library has strings only its own code puts into a
program (a message, a type's name, a version banner); a program holding
them must have the library named: on Linux in the Debian copyright file
(the shared libraries the programs load are their own packages', so only
what is compiled in counts there), in the Windows zip in THIRD-PARTY.txt,
on that program's own line and with the library's notice. Every static
library the build links into a program from outside the build must be one
this test knows, so a library added later cannot go unnamed.

Usage: notices_test.py BUILD   (the Linux programs and BUILD/dist/copyright)
The Windows end-to-end test (tests/windows/windows_e2e_test.py) checks the
zip's programs and THIRD-PARTY.txt with the same tables."""

import os
import re
import sys

# Each library as the notices name it, and strings only its code holds.
MARKERS = {
    "SDL2": [b"That operation is not supported", b"Parameter '%s' is invalid"],
    "libxmp": [b"Fast Tracker II", b"Scream Tracker 3"],
    "libpng": [b"Image width is zero in IHDR", b"Invalid IHDR data"],
    "zlib": [b"deflate 1.", b"inflate 1."],
    "CLI11": [b"N3CLI5ErrorE"],
    "MinGW-w64 runtime": [b"Mingw-w64 runtime failure"],
    "GCC's runtime libraries": [b"St9exception", b"__gcc_register_frame", b"libgcc_s_seh-1.dll"],
}
# The static libraries a program may link from outside the build, by file
# name, and the library each is a part of.
ARCHIVES = {
    "libSDL2.a": "SDL2", "libSDL2main.a": "SDL2", "libxmp.a": "libxmp", "libpng16.a": "libpng",
    "libpng.a": "libpng", "libz.a": "zlib", "libzlib.a": "zlib",
}


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def held(path):
    """The libraries whose strings the program at path holds."""
    with open(path, "rb") as f:
        data = f.read()
    return {name for name, strings in MARKERS.items() if any(s in data for s in strings)}


def static_archives(build, program):
    """The static libraries from outside the build that build.ninja links
    into program (a file name in the build's top folder)."""
    with open(os.path.join(build, "build.ninja")) as f:
        text = f.read()
    block = re.search(r"^build %s: \S*LINKER\S*.*?(?=^build |\Z)" % re.escape(program), text,
                      re.M | re.S)
    check(block, f"build.ninja does not link {program}")
    libraries = re.search(r"^\s*LINK_LIBRARIES = (.*)$", block.group(0), re.M)
    found = set()
    for item in (libraries.group(1).split() if libraries else []):
        if item.endswith(".a") and os.path.isabs(item) and \
                not os.path.abspath(item).startswith(os.path.abspath(build) + os.sep):
            found.add(os.path.basename(item))
    return found


def check_links_known(build, programs):
    for program in programs:
        for archive in sorted(static_archives(build, program)):
            check(archive in ARCHIVES,
                  f"{program} links {archive}, a library the notices test does not know: "
                  "add strings of its code to MARKERS and its notice to the notices")


def linux(build):
    with open(os.path.join(build, "dist", "copyright")) as f:
        copyright_text = f.read()
    programs = ["tarnwick", "tarnwick-capture"]
    check_links_known(build, programs)
    for program in programs:
        libraries = held(os.path.join(build, program))
        # The runtimes and the shared libraries are not compiled in.
        libraries -= {"MinGW-w64 runtime", "GCC's runtime libraries"}
        check("CLI11" in libraries, f"{program}: CLI11's strings are gone: update MARKERS")
        for library in sorted(libraries):
            check(re.search(r"^Upstream-Name: %s$|^Comment:.*\b%s\b|^ .*\b%s\b" % ((library,) * 3),
                            copyright_text, re.M),
                  f"{program} holds {library}, which the copyright file does not name")
        print(f"ok: {program} holds {', '.join(sorted(libraries))}: named in the copyright file")


def program_lines(notices):
    """THIRD-PARTY.txt's list of what each program includes: {program: text}."""
    start = notices.index("The programs are linked statically")
    end = notices.index("They were built from")
    lines, current = {}, None
    for line in notices[start:end].splitlines()[2:]:
        m = re.match(r"^  (\S+\.(?:exe|com))\s+(.*)$", line)
        if m:
            current = m.group(1)
            lines[current] = m.group(2)
        elif current and line.strip():
            lines[current] += " " + line.strip()
    return {p: re.sub(r"\s+", " ", t) for p, t in lines.items()}


def windows(build, unpacked, notices):
    """The zip's programs (in the folder unpacked) against THIRD-PARTY.txt."""
    lines = program_lines(notices)
    programs = ["tarnwick.exe", "tarnwick-capture.exe", "tarnwick.com"]
    check(set(lines) == set(programs), f"THIRD-PARTY.txt lists {sorted(lines)}")
    check_links_known(build, programs)
    for program in programs:
        libraries = held(os.path.join(unpacked, program))
        check(libraries, f"{program}: no library's strings found: update MARKERS")
        for library in MARKERS:
            named = re.search(r"(^|, |the |and ){0}(,| and|$)".format(re.escape(library)),
                              lines[program]) is not None
            check(named == (library in libraries),
                  f"{program}: its line in THIRD-PARTY.txt ({lines[program]!r}) "
                  f"{'names' if named else 'leaves out'} {library}, whose strings it "
                  f"{'does not hold' if named else 'holds'}")
            if library in libraries:
                check(re.search(r"^=+\r?\n%s\r?\n=+" % re.escape(library), notices, re.M),
                      f"THIRD-PARTY.txt has no notice of {library}")
        print(f"ok: {program} holds {', '.join(sorted(libraries))}: its line and the notices "
              "name each")


def main():
    try:
        linux(os.path.abspath(sys.argv[1]))
    except Failure as e:
        print(f"FAILED: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
