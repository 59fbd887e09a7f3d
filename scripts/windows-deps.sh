#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link, statically, for
# x86_64-w64-mingw32, from Debian's own source packages: SDL2, libxmp and
# libpng (zlib comes built from libz-mingw-w64-dev), GoogleTest with
# --tests (make test-windows; the zip needs none), and copies CLI11's
# headers beside them. Everything lands in DIR/prefix.
#   scripts/windows-deps.sh DIR [--tests] [--sources SOURCES]
#
# With --sources, the source packages are the ones in the folder SOURCES
# (each package's .dsc and the files it names, as the source archive's
# debian-sources/ holds them) and nothing is fetched: the Windows zip is
# built again offline from its source archive (scripts/windows-rebuild.sh).
#
# What the zip carries about them lands there too: DIR/prefix/notices holds
# the Debian copyright file of each library linked into the programs (and
# of zlib, CLI11 and the MinGW-w64 runtime), DIR/prefix/sources the source
# packages the libraries were built from.
#
# The sources come through a private apt configuration under DIR (the
# system's own sources and lists are neither read nor changed). DIR/stamp
# records, per package, the source version wanted, the compiler, the recipe
# and the version built (the archive may list a version it no longer
# serves); a package is built again when the archive's version changes or
# this script does, and left alone otherwise.
set -euo pipefail

usage="usage: windows-deps.sh DIR [--tests] [--sources SOURCES]"
dir=$(realpath -m "${1:?$usage}")
shift
packages=(libsdl2 libxmp libpng1.6)
offline=
while [ $# -gt 0 ]; do
  case $1 in
    --tests) packages+=(googletest) ;;
    --sources) offline=$(realpath "${2:?$usage}") && shift ;;
    *) echo "$usage" >&2 && exit 2 ;;
  esac
  shift
done
prefix="$dir/prefix"
host=x86_64-w64-mingw32
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
jobs=${JOBS:-$(nproc)}
mkdir -p "$dir"
# One build at a time into one cache.
exec 9>"$dir/lock"
flock 9

mkdir -p "$dir/src" "$prefix"
if [ -z "$offline" ]; then
  . "$(dirname "$0")/private-apt.sh"
  private_apt "$dir" windows-deps
  # The source lists are read again once a day: a security update of a
  # library then rebuilds it.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]; then
    echo "windows-deps: reading Debian's source package lists"
    apt_waiting apt-get "${apt_options[@]}" update -qq
  fi
fi

# Raised when the way a library is built here changes: it is built again.
recipe=2
compiler=$("$host-gcc-posix" -dumpfullversion)
stamp="$dir/stamp"
touch "$stamp"

# Offline: the .dsc of package $1 in SOURCES, with its version $2.
offline_dsc() {
  local dsc
  for dsc in "$offline/$1"_*.dsc; do
    [ -f "$dsc" ] && [ "$(sed -n 's/^Version: //p' "$dsc")" = "$2" ] && echo "$dsc" && return 0
  done
  return 1
}

# The versions of a source package the lists name (or SOURCES holds), newest first.
source_versions() {
  if [ -n "$offline" ]; then
    for dsc in "$offline/$1"_*.dsc; do
      [ -f "$dsc" ] && sed -n 's/^Version: //p' "$dsc"
    done | sort -u | sort -r -V
    return 0
  fi
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Package: /{p=$2} /^Version: /{if (p == "'"$1"'") print $2}' | sort -u |
    sort -r -V
}

# Fetches package $1 into src/; prints the unpacked folder. The archive can
# list a version it no longer serves: the next newest is tried then.
fetch() {
  local package=$1 version folder
  for version in $(source_versions "$package"); do
    if [ -f "$dir/src/.$package-$version" ]; then
      folder=$(cat "$dir/src/.$package-$version")
      [ -d "$folder" ] && { echo "$version $folder"; return 0; }
    fi
    echo "windows-deps: fetching $package $version" >&2
    local tmp="$dir/src/tmp-$package"
    rm -rf "$tmp" && mkdir -p "$tmp"
    local unpacked=no dsc
    if [ -n "$offline" ]; then
      if dsc=$(offline_dsc "$package" "$version") &&
        (cd "$tmp" && dpkg-source -x "$dsc" >/dev/null 2>&1); then unpacked=yes; fi
    elif (cd "$tmp" && apt_waiting apt-get "${apt_options[@]}" source -qq "$package=$version" \
      >/dev/null 2>&1); then
      unpacked=yes
    fi
    if [ $unpacked = yes ]; then
      folder=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
      rm -rf "$dir/src/$package-$version"
      mv "$folder" "$dir/src/$package-$version"
      rm -rf "$tmp"
      echo "$dir/src/$package-$version" >"$dir/src/.$package-$version"
      echo "$version $dir/src/$package-$version"
      return 0
    fi
    echo "windows-deps: the archive does not serve $package $version" >&2
    rm -rf "$tmp"
  done
  echo "windows-deps: no source of $package could be fetched" >&2
  return 1
}

# Whether package $1 needs building: its stamp line does not start with $2.
stale() { ! grep -q "^$1 $2 built " "$stamp"; }
# The version of package $1 that was built.
built() { sed -n "s/^$1 .* built //p" "$stamp"; }
record() {
  grep -v "^$1 " "$stamp" >"$stamp.new" || true
  echo "$1 $2" >>"$stamp.new"
  mv "$stamp.new" "$stamp"
}

# No builder's folder in the libraries: the paths their sources record
# (__FILE__ in SDL's messages and assertions) are written from the cache's
# own folder, so that every builder's programs hold the same bytes.
prefix_map="-ffile-prefix-map=$dir/=windows-deps/"
cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DTARNWICK_WINDOWS_DEPS="$prefix"
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map")

build_sdl2() {
  local src=$1 build="$dir/build/sdl2"
  rm -rf "$build"
  # Joystick, haptic, HID, sensors and power are not used by the demo.
  cmake -S "$src" -B "$build" "${cmake_cross[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_STATIC_PIC=OFF >"$dir/build/sdl2.log" 2>&1
  cmake --build "$build" -j "$jobs" >>"$dir/build/sdl2.log" 2>&1
  cmake --install "$build" >>"$dir/build/sdl2.log" 2>&1
}

build_libxmp() {
  local src=$1 build="$dir/build/libxmp"
  rm -rf "$build"
  cp -a "$src" "$build"
  (cd "$build" &&
    ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
      CC=$host-gcc-posix CFLAGS="-O2 $prefix_map" &&
    make -j"$jobs" && make install) >"$dir/build/libxmp.log" 2>&1
}

build_libpng() {
  local src=$1 build="$dir/build/libpng"
  rm -rf "$build"
  cmake -S "$src" -B "$build" "${cmake_cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON -DSKIP_INSTALL_PROGRAMS=ON \
    >"$dir/build/libpng.log" 2>&1
  cmake --build "$build" -j "$jobs" >>"$dir/build/libpng.log" 2>&1
  cmake --install "$build" >>"$dir/build/libpng.log" 2>&1
}

build_googletest() {
  local src=$1 build="$dir/build/googletest"
  rm -rf "$build"
  cmake -S "$src" -B "$build" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF >"$dir/build/googletest.log" 2>&1
  cmake --build "$build" -j "$jobs" >>"$dir/build/googletest.log" 2>&1
  cmake --install "$build" >>"$dir/build/googletest.log" 2>&1
}

mkdir -p "$dir/build"
for package in "${packages[@]}"; do
  wanted=$(source_versions "$package" | head -n1)
  [ -n "$wanted" ] || { echo "windows-deps: the lists name no $package" >&2; exit 1; }
  key="$wanted gcc-$compiler recipe-$recipe"
  if ! stale "$package" "$key"; then continue; fi
  read -r version src < <(fetch "$package")
  echo "windows-deps: building $package $version for $host"
  start=$SECONDS
  case $package in
    libsdl2) build_sdl2 "$src" ;;
    libxmp) build_libxmp "$src" ;;
    libpng1.6) build_libpng "$src" ;;
    googletest) build_googletest "$src" ;;
  esac || { echo "windows-deps: $package failed; see $dir/build/" >&2; exit 1; }
  echo "windows-deps: $package $version built in $((SECONDS - start)) s"
  record "$package" "$key built $version"
done

# The notices and the corresponding source, for the libraries in the zip.
notices="$prefix/notices" sources="$prefix/sources"
mkdir -p "$notices" "$sources"
for package in libsdl2 libxmp libpng1.6; do
  version=$(built "$package")
  read -r _ src < <(fetch "$package")
  cp "$src/debian/copyright" "$notices/$package.copyright"
  keep="$sources/$package-$version"
  if [ ! -d "$keep" ]; then
    echo "windows-deps: keeping the source package $package $version"
    rm -rf "$sources/$package-"* "$keep.tmp" && mkdir -p "$keep.tmp"
    if [ -n "$offline" ]; then
      dsc=$(offline_dsc "$package" "$version")
      # The .dsc and the files it lists.
      cp "$dsc" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc" |
        sed "s|^|$offline/|") "$keep.tmp/"
    else
      (cd "$keep.tmp" && apt-get "${apt_options[@]}" source -qq --download-only "$package=$version" >/dev/null)
    fi
    mv "$keep.tmp" "$keep"
  fi
done
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$notices/zlib.copyright"
cp /usr/share/doc/libcli11-dev/copyright "$notices/cli11.copyright"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$notices/mingw-w64.copyright"
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$notices/gcc-mingw-w64.copyright"
cp /usr/share/common-licenses/LGPL-2.1 "$notices/LGPL-2.1"
# The versions in the zip's notices: as built, and as installed.
{
  for package in libsdl2 libxmp libpng1.6; do echo "$package $(built "$package")"; done
  for package in libz-mingw-w64-dev libcli11-dev mingw-w64-x86-64-dev \
    gcc-mingw-w64-x86-64-posix-runtime; do
    echo "$package $(dpkg-query -W -f='${Version}' "$package")"
  done
} >"$notices/versions"
# CLI11 is headers only: copied from libcli11-dev with a small package
# configuration of its own, so that the cross build never looks into the
# system's /usr/include.
if [ ! -f "$prefix/include/CLI/CLI.hpp" ] || ! diff -rq /usr/include/CLI "$prefix/include/CLI" >/dev/null; then
  rm -rf "$prefix/include/CLI"
  cp -a /usr/include/CLI "$prefix/include/CLI"
fi
mkdir -p "$prefix/lib/cmake/CLI11"
config="$prefix/lib/cmake/CLI11/CLI11Config.cmake"
cat >"$config.new" <<'EOF'
# CLI11's headers, copied from Debian's libcli11-dev by windows-deps.sh.
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
EOF
# Written only when it changed: the Windows build is not configured again for nothing.
if cmp -s "$config.new" "$config"; then rm "$config.new"; else mv "$config.new" "$config"; fi
rm -rf "$dir/build"
