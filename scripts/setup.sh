#!/usr/bin/env bash
# Installs the Debian packages a make target needs, when they are missing.
# Usage: scripts/setup.sh GROUP...   (default: run)
#   run    build the demo and run it (make run, make install)
#   test   the whole test suite (make test): run, the test libraries and
#          tools, and what the package and browser tests need
#   asan   the suite under AddressSanitizer and UBSan (make test-asan)
#   tsan   the suite under ThreadSanitizer
#   fuzz   the fuzz targets (make fuzz): clang with libFuzzer
#   web    the browser build (make web)
#   deb    the Debian package and its checks (make deb)
#   repro  make repro-check (with the groups of the parts it builds)
#   release  make release and make release-check (with deb; the zip's and
#          the site's targets install their own)
#   video  make video (ffmpeg)
#   windows  make windows and make test-windows: mingw-w64, the tools that
#          build the libraries from Debian's sources, Wine and its X server
# Runs apt-get as root, through sudo otherwise.
set -euo pipefail

declare -A group
# console-data: the text font the build compiles into the programs.
group[run]="build-essential cmake ninja-build pkg-config
  libsdl2-dev libxmp-dev libpng-dev zlib1g-dev libcli11-dev console-data"
group[deb]="${group[run]} dpkg-dev file lintian desktop-file-utils appstream groff-base man-db shared-mime-info xdg-utils libglib2.0-bin"
group[test]="${group[run]} ${group[deb]} python3 git gnupg clang-format
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  xvfb xauth xdotool openbox x11-utils imagemagick tmux ffmpeg openmpt123 kbd console-data"
# make web: emscripten (it needs node-acorn), the libxmp source package
# (apt-get source needs dpkg-dev); Chromium for the browser tests. The page
# draws text with the font compiled in (run's console-data).
group[web]="${group[run]} emscripten node-acorn dpkg-dev chromium"
group[test]="${group[test]} ${group[web]}"
group[asan]="${group[test]}"
group[tsan]="${group[test]}"
# The fuzz targets need a clang with std::source_location and libFuzzer.
group[fuzz]="${group[run]} clang-16 libclang-rt-16-dev"
# make repro-check: two clones of the tree, compared by a Python script.
group[repro]="git python3"
# make release: the source tarball from git, the sums' signature with gpg.
group[release]="git gnupg python3 ${group[deb]}"
group[video]="${group[run]} ffmpeg"
# make windows cross-builds SDL2, libxmp, libpng and GoogleTest from their
# source packages (apt-get source needs dpkg-dev; libxmp's configure needs
# make); CLI11's headers are copied from libcli11-dev. make test-windows runs
# the programs under Wine on Xvfb and sends keys with xdotool.
group[windows]="${group[run]} g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  mingw-w64-tools libz-mingw-w64-dev dpkg-dev make python3
  wine wine64 xvfb xauth xdotool imagemagick"

[ $# -eq 0 ] && set -- run
packages=()
for g in "$@"; do
  if [ -z "${group[$g]+set}" ]; then
    echo "setup.sh: no group \"$g\" (groups: ${!group[*]})" >&2
    exit 2
  fi
  # shellcheck disable=SC2206  # word splitting wanted: one package a word
  packages+=(${group[$g]})
done

# The browser tests' npm comes with the machine's Node.js where it has one.
if [[ " ${packages[*]} " == *" chromium "* ]] && ! command -v npm >/dev/null; then
  packages+=(npm)
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
. "$(dirname "$0")/apt-wait.sh"
apt=(apt-get -o "DPkg::Lock::Timeout=$apt_wait_seconds")
apt_waiting $sudo "${apt[@]}" update -qq
apt_waiting $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
