#!/usr/bin/env bash
# Builds the Windows zip again from an unpacked source archive
# (tarnwick-VERSION-win64-source.zip), offline: the libraries from the
# archive's own Debian source packages in debian-sources/, the programs
# from tarnwick/. On Debian with the packages scripts/setup.sh installs
# for the groups run and windows.
#   NAME/tarnwick/scripts/windows-rebuild.sh
# The zip lands in NAME/tarnwick/build-win/; the libraries are built into
# NAME/windows-deps (WIN_DEPS=DIR chooses another folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sources="$root/../debian-sources"
[ -d "$sources" ] || {
  echo "windows-rebuild: no debian-sources/ beside $root: run it in an unpacked source archive" >&2
  exit 1
}
exec make -C "$root" windows WIN_DEPS="${WIN_DEPS:-$(realpath -m "$root/../windows-deps")}" \
  WIN_DEPS_SOURCES="$(realpath "$sources")"
