#!/usr/bin/env bash
# Builds the Debian package: a build of its own for /usr, with Debian's
# compiler and linker flags (hardening included), no tests or benchmarks,
# packed by CPack. The same sources give the same package, byte for byte
# (cmake/reproducible.cmake). Prints the package's path.
# Usage: scripts/deb.sh BUILD_DIR [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: deb.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" \
  -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
# Only what the package holds.
cmake --build "$build" -j "$jobs" --target installed
rm -f "$build"/*.deb
# CPack gives the package's ar members the modes of the files it wrote
# them from, which follow the umask: a fixed one makes them the same for
# everyone (the files inside have the modes the install rules give).
(cd "$build" && umask 022 && cpack -G DEB >/dev/null)
ls "$build"/*.deb
