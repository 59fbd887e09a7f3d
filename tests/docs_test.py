#!/usr/bin/env python3
"""The README and the guides stay true to the tree and the programs.

- Every relative link and picture in README.md, NEWS.md and docs/*.md
  finds its file, and a link to a heading (file.md#heading) finds the
  heading, named as the forge names it.
- Every option the guides name exists in the --help of the program it
  belongs to: a code span or a code line that starts with tarnwick or
  tarnwick-capture is checked against that program, a span that is only
  an option against both; spans and lines that start with another command
  are that command's business.
- Every key in the key tables (README.md, docs/window.md) is in the
  manual page's KEYS section.

Usage: docs_test.py SOURCE_DIR TARNWICK TARNWICK_CAPTURE
The test's own cases (the slug rules, the span rules, and a small tree
with one fault of each kind) run first.
"""
import os
import re
import subprocess
import sys

PROGRAMS = ("tarnwick", "tarnwick-capture")
failures = []
quiet = False  # while the fixture's faults are found on purpose


def fail(message):
    failures.append(message)
    if not quiet:
        print("FAIL: " + message)


def documents(source):
    docs = os.path.join(source, "docs")
    paths = [os.path.join(source, "README.md"), os.path.join(source, "NEWS.md")]
    paths += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    return paths


def without_code_blocks(text):
    """The text with fenced code blocks blanked (lines kept, for line numbers)."""
    out, fenced = [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
            out.append("")
        else:
            out.append("" if fenced else line)
    return "\n".join(out)


def code_lines(text):
    lines, fenced = [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        elif fenced:
            lines.append(line)
    return lines


def slug(heading):
    """A heading's anchor as the forge writes it: lower case, punctuation
    other than hyphens and spaces dropped, spaces as hyphens."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = without_code_blocks(f.read())
    seen, result = {}, set()
    for line in text.split("\n"):
        m = re.match(r"^#{1,6} (.*)$", line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        result.add(base if n == 0 else f"{base}-{n}")
    return result


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def check_links(path, source):
    with open(path, encoding="utf-8") as f:
        text = without_code_blocks(f.read())
    name = os.path.relpath(path, source)
    count = 0
    for target in LINK.findall(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # https:, mailto:
            continue
        count += 1
        file_part, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(linked):
            fail(f"{name}: the link {target} finds no file")
            continue
        if anchor and linked.endswith(".md") and anchor not in anchors(linked):
            fail(f"{name}: the link {target} finds no heading #{anchor}")
    return count


def help_options(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        fail(f"{program} --help exits with {result.returncode}: {result.stderr}")
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", result.stdout)) | {"-h"}


def named_options(piece):
    """(program, options) for a code span or code line: program is the
    program it names first, "" for a span of options alone, None for
    another command's."""
    words = piece.strip().split()
    if not words:
        return None, []
    first = os.path.basename(words[0])
    first = re.sub(r"\.(exe|com)$", "", first)
    options = re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-h)(?![\w-])", piece)
    if first in PROGRAMS:
        return first, options
    if words[0].startswith("-"):
        return "", options
    return None, []


def check_options(path, source, helps):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    name = os.path.relpath(path, source)
    pieces = re.findall(r"`([^`\n]+)`", without_code_blocks(text))
    # A code line may go on over several lines ending in a backslash.
    joined = "\n".join(code_lines(text)).replace("\\\n", " ")
    pieces += [line.split("#")[0] for line in joined.split("\n")]
    count = 0
    for piece in pieces:
        program, options = named_options(piece)
        if program is None:
            continue
        known = helps[program] if program else helps["tarnwick"] | helps["tarnwick-capture"]
        for option in options:
            count += 1
            if option not in known:
                fail(f"{name}: {option} (in \"{piece.strip()}\") is not in "
                     f"{program or 'either program'}'s --help")
    return count


def manual_keys(source):
    with open(os.path.join(source, "dist", "tarnwick.6.in"), encoding="utf-8") as f:
        text = f.read()
    section = ("\n" + text).split("\n.SH KEYS\n", 1)[1].split("\n.SH ", 1)[0]
    section = section.replace("\\-", "-").replace('"', " ")
    words = set()
    for line in section.split("\n"):
        line = re.sub(r"^\.[A-Z]+\s*", "", line)
        words.update(w.strip(",.;:()") for w in line.split())
    return section.lower(), words


def table_keys(path):
    """The first cells of the table headed "| key |"."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    keys, inside = [], False
    for line in lines:
        if line.startswith("| key |"):
            inside = True
        elif inside and line.startswith("|---"):
            continue
        elif inside and line.startswith("|"):
            cell = line.split("|")[1].strip()
            for key in re.split(r", | / | to ", cell):
                keys.append(key.strip().strip("`"))
        else:
            inside = False
    return keys


def check_keys(path, source, manual):
    text, words = manual
    name = os.path.relpath(path, source)
    keys = table_keys(path)
    if not keys:
        fail(f"{name}: no key table")
    for key in keys:
        found = key.lower() in text if " " in key else key in words
        if not found:
            fail(f"{name}: the key {key} is not in the manual page's KEYS")
    return len(keys)


def self_test():
    cases = [
        (slug("Record and replay a run"), "record-and-replay-a-run"),
        (slug("Where the data files are found"), "where-the-data-files-are-found"),
        (slug("The `tarnwick` program, again!"), "the-tarnwick-program-again"),
        (slug("Replays from the page, and share links"), "replays-from-the-page-and-share-links"),
        (named_options("tarnwick --data DIR --sound none"), ("tarnwick", ["--data", "--sound"])),
        (named_options("build/tarnwick-capture --video x.mp4"), ("tarnwick-capture", ["--video"])),
        (named_options("tarnwick-capture.exe --data data"), ("tarnwick-capture", ["--data"])),
        (named_options("--scaling sharp"), ("", ["--scaling"])),
        (named_options("-h"), ("", ["-h"])),
        (named_options("tar -xzf a.tar.gz --strip-components=1"), (None, [])),
        (named_options("make repro-check"), (None, [])),
        (named_options("--video wireframe-show.webp --from 17000"), ("", ["--video", "--from"])),
    ]
    for got, want in cases:
        if got != want:
            fail(f"self test: got {got!r}, want {want!r}")


def fixture_test(helps):
    """A small tree with one fault of each kind: each is reported."""
    import tempfile
    global failures, quiet
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "docs"))
        os.makedirs(os.path.join(tree, "dist"))
        files = {
            "README.md": "# Top\n\n[ok](docs/window.md#keys) [gone](docs/gone.md)\n"
                         "[no heading](docs/window.md#nowhere) `tarnwick --no-such`\n",
            "NEWS.md": "# News\n",
            "docs/window.md": "# Window\n\n## Keys\n\n| key | what |\n|---|---|\n"
                              "| F12 | shot |\n| F13 | nothing |\n\n```sh\n"
                              "tarnwick-capture --frames 1 \\\n    --sizes 2\n```\n",
            "dist/tarnwick.6.in": ".SH KEYS\n.TP\n.B F12\nSave.\n.SH FILES\n",
        }
        for name, text in files.items():
            with open(os.path.join(tree, name), "w", encoding="utf-8") as f:
                f.write(text)
        caught, failures, quiet = failures, [], True
        manual = manual_keys(tree)
        for path in documents(tree):
            check_links(path, tree)
            check_options(path, tree, helps)
        for path in (os.path.join(tree, "README.md"), os.path.join(tree, "docs", "window.md")):
            check_keys(path, tree, manual)
        found, failures, quiet = failures, caught, False
    wanted = ["docs/gone.md finds no file", "finds no heading #nowhere", "--no-such",
              "--sizes", "the key F13", "README.md: no key table"]
    for want in wanted:
        if not any(want in f for f in found):
            fail(f"fixture: no failure says \"{want}\" (got {found})")
    if len(found) != len(wanted):
        fail(f"fixture: {len(found)} failures where {len(wanted)} were wanted: {found}")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    source, tarnwick, capture = sys.argv[1:]
    self_test()
    helps = {"tarnwick": help_options(tarnwick), "tarnwick-capture": help_options(capture)}
    fixture_test(helps)
    manual = manual_keys(source)
    links = options = keys = 0
    for path in documents(source):
        links += check_links(path, source)
        options += check_options(path, source, helps)
    for path in (os.path.join(source, "README.md"), os.path.join(source, "docs", "window.md")):
        keys += check_keys(path, source, manual)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print(f"ok: {links} links, {options} options, {keys} keys")
    return 0


if __name__ == "__main__":
    sys.exit(main())
