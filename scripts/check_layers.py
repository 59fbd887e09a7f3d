#!/usr/bin/env python3
"""Checks the link graph of a configured build against the layers.

Usage: scripts/check_layers.py [BUILD_DIR]   (default: build)

Reads CMake's graph of the targets (cmake --graphviz) and fails when
  - a library of the layers links a target its row below does not allow
    (each row: what that library may link directly; everything else is an
    edge against the layers), or a library is missing from the table;
  - a library of the demo reaches SDL or libxmp, even through another;
  - a program or test that is not in MEDIA_PROGRAMS reaches SDL or libxmp:
    tests of the demo's libraries register a recording fake with
    RegisterSoundDriver instead of linking the real driver;
  - a library defined outside the folders above every layer (tools/,
    tests/, fuzz/, bench/) links one defined in them: no folder arrow runs
    up (each library's folder is read from the add_library lines of the
    source tree's CMakeLists.txt files).
HACKING.md draws the same rows as a picture; change both together.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

# The allowed edges, written once. The demo links only downwards:
# sequencer -> sprites -> wire3d -> display -> platform, sequencer -> sound ->
# platform. The driver links the platform, never the other way round: it
# registers itself with the platform's gate at program start.
LAYERS = {
    "sequencer": {"sprites", "wire3d", "display", "sound"},
    "sprites": {"wire3d", "display"},
    "wire3d": {"display"},
    "display": {"platform"},
    "sound": {"platform"},
    "platform_headless": {"platform", "ZLIB::ZLIB"},
    "platform": {"driver_format", "host", "PNG::PNG"},
    "driver_format": set(),
    # The text font, written into the build by tarnwick-font (tools/font).
    "vga_font": {"platform"},
    # What differs between Linux and Windows (files, processes, folders):
    # the system's own calls only.
    "host": set(),
    # Beside the demo: the window backend (its frame scaler needs no SDL) and
    # the sound driver.
    "frame_scaler": {"platform"},
    "window_notice": {"frame_scaler"},
    "platform_window": {"platform", "frame_scaler", "window_notice", "vga_font", "SDL2::SDL2", "X11::X11", "X11::Xext"},
    # What both programs' command lines share: the help's layout and the
    # data folder's search.
    "command_line": {"CLI11::CLI11", "host"},
    # The icon's shapes (platform/icon): the icon tool writes them as files,
    # tarnwick gives them to its window.
    "icon_art": set(),
    # The tarnwick program's command line, which sets up the window machine.
    "program_options": {"platform_window", "command_line", "icon_art", "provenance", "CLI11::CLI11"},
    # The commit the programs are built from (generated/build_commit.h).
    "provenance": set(),
    # The browser backend's native half (make web builds the page itself).
    "platform_web": {"platform"},
    "driver": {"platform", "driver_format", "PkgConfig::XMP"},
    "driver_sdl_audio": {"driver", "SDL2::SDL2"},
}

# Libraries above every layer (tools, fuzz inputs, test helpers): they may
# link any layer; no layer may link them.
ABOVE = {
    "capture_lib",
    "console_font",
    "capture_options",
    "driverimage_writer",
    "musicmodule",
    "fuzz_scratch",
    "fuzz_input_pcx",
    "fuzz_input_sound",
    "fuzz_input_capture",
    "fuzz_input_keys",
    "fuzz_input_replay",
    "test_support",
    "scratch_directory",
}

# The demo's own libraries: they never reach SDL or libxmp.
DEMO = {"sequencer", "sprites", "wire3d", "display", "sound", "platform",
        "platform_headless", "driver_format", "host"}

# The programs and tests that may reach SDL or libxmp: the two programs,
# the window's frame loop (a benchmark) and its end-to-end tests' helper,
# the driver's and the window backend's own tests,
# the tools' tests and the whole-program tests that run the real driver, and
# the benchmark and fuzz targets of the driver.
MEDIA_PROGRAMS = {
    "tarnwick", "tarnwick-capture", "window_present_loop", "window_expect_screen",
    "driver_test", "sdl_audio_output_test", "window_test", "window_machine_test",
    "program_options_test",
    "capture_test", "replay_test", "music_test", "music_recording_test", "fuzz_replay_test",
    "video_test", "video_bench",
    "golden_test", "mixer_bench", "fuzz_driver_image", "fuzz_module", "fuzz_terminal_keys",
}

MEDIA = re.compile(r"SDL2|libSDL2|XMP|libxmp", re.IGNORECASE)

# The top folders whose libraries stand above every layer.
ABOVE_FOLDERS = {"tools", "tests", "fuzz", "bench"}


def library_folders(source: Path):
    """Each library the source tree defines, with the top folder it is in."""
    folders = {}
    for cmake in source.rglob("CMakeLists.txt"):
        parts = cmake.relative_to(source).parts
        if len(parts) < 2 or parts[0].startswith("build"):
            continue
        for name in re.findall(r"add_library\(\s*([A-Za-z0-9_]+)", cmake.read_text()):
            folders[name] = parts[0]
    return folders


def read_graph(build: Path):
    with tempfile.TemporaryDirectory() as tmp:
        dot = Path(tmp) / "graph.dot"
        subprocess.run(["cmake", f"--graphviz={dot}", str(build)], check=True,
                       stdout=subprocess.DEVNULL)
        text = dot.read_text()
    names, shapes, edges = {}, {}, {}
    for node, label, shape in re.findall(
            r'"(node\d+)" \[ label = "([^"]+)", shape = (\w+) \]', text):
        names[node] = label
        shapes[label] = shape
    # Links only: an edge into a program or a custom target is a build order
    # (add_dependencies), not a link.
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        if shapes[names[b]] not in ("egg", "box"):
            edges.setdefault(names[a], set()).add(names[b])
    return shapes, edges


def reach(edges, start):
    seen, todo = set(), [start]
    while todo:
        for n in edges.get(todo.pop(), ()):
            if n not in seen:
                seen.add(n)
                todo.append(n)
    return seen


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    shapes, edges = read_graph(build)
    problems = []
    project_libs = {n for n, s in shapes.items()
                    if s in ("octagon", "pentagon", "hexagon") and "::" not in n
                    and not n.startswith("/")}
    for lib in sorted(project_libs):
        if lib in LAYERS:
            for dep in sorted(edges.get(lib, set()) - LAYERS[lib]):
                problems.append(f"{lib} links {dep}: not an edge of the layers")
        elif lib not in ABOVE:
            problems.append(f"{lib}: a library missing from the table in {sys.argv[0]}")
    folders = library_folders(Path(__file__).resolve().parent.parent)
    for lib in sorted(project_libs):
        if folders.get(lib) in ABOVE_FOLDERS or lib not in folders:
            continue
        for dep in sorted(edges.get(lib, set())):
            if folders.get(dep) in ABOVE_FOLDERS:
                problems.append(f"{lib} ({folders[lib]}/) links {dep} ({folders[dep]}/): "
                                "a folder arrow that runs up")
    for lib in sorted(DEMO & project_libs):
        media = sorted(n for n in reach(edges, lib) if MEDIA.search(n))
        if media:
            problems.append(f"{lib} (the demo) reaches {', '.join(media)}")
    for exe in sorted(n for n, s in shapes.items() if s == "egg"):
        media = sorted(n for n in reach(edges, exe) if MEDIA.search(n))
        if media and exe not in MEDIA_PROGRAMS:
            problems.append(f"{exe} reaches {', '.join(media)}; only the programs and the "
                            "driver's and backends' tests may (register a fake driver instead)")
    for p in problems:
        print(f"check_layers: {p}", file=sys.stderr)
    if problems:
        return 1
    print(f"check_layers: {len(project_libs)} libraries, "
          f"{sum(s == 'egg' for s in shapes.values())} programs and tests: "
          "every link follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
