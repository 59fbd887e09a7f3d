#!/usr/bin/env bash
# Builds libxmp for WebAssembly from Debian's libxmp source package into
# DIR/prefix (lib/libxmp.a, include/xmp.h). The source comes from Debian's
# archive through a private apt configuration under DIR: the system's own
# sources and lists are neither read nor changed.
#   scripts/web-libxmp.sh DIR
set -euo pipefail

dir=$(realpath -m "${1:?usage: web-libxmp.sh DIR}")
prefix="$dir/prefix"
# Sized for download, like the program; built again when the flags change.
# The demo's music is a plain 4-channel module: the unpackers for compressed
# files and the converters for packed modules are left out (a fifth of the
# wasm).
# Of the loaders only those the driver lets the player use are kept (a 31-
# sample MOD, module_format.h: "Amiga Protracker/Compatible" and
# "Startrekker"): the player tries its loaders in turn, and every other
# one refuses such a file, so what loads is the same, in a third less wasm.
cflags="-Os"
features="--disable-depackers --disable-prowizard"
loaders="mod flt"
if [ -f "$prefix/lib/libxmp.a" ] && [ -f "$prefix/include/xmp.h" ] &&
  [ "$(cat "$prefix/cflags" 2>/dev/null)" = "$cflags $features loaders: $loaders" ]; then
  exit 0
fi
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

mkdir -p "$dir/src"
. "$(dirname "$0")/private-apt.sh"
private_apt "$dir" web-libxmp
if ! ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1; then
  echo "web-libxmp: reading Debian's source package lists"
  apt_waiting apt-get "${apt_options[@]}" update -qq
fi

src=$(find "$dir/src" -maxdepth 1 -type d -name 'libxmp-*' | head -n1)
if [ -z "$src" ]; then
  echo "web-libxmp: fetching the libxmp source package"
  (cd "$dir/src" && apt_waiting apt-get "${apt_options[@]}" source -qq libxmp >/dev/null)
  src=$(find "$dir/src" -maxdepth 1 -type d -name 'libxmp-*' | head -n1)
fi
[ -n "$src" ] || { echo "web-libxmp: no libxmp source in $dir/src" >&2; exit 1; }

echo "web-libxmp: building $(basename "$src") for wasm32"
build="$dir/build"
rm -rf "$build"
cp -a "$src" "$build"
cd "$build"
keep=$(echo "$loaders" | sed 's/ /\\|/g')
sed -i "/^const struct format_loader \*const format_loaders\[/,/^};/{/&libxmp_loader_\($keep\),/b;/&libxmp_loader_/d}" src/format.c
kept=$(sed -n '/^const struct format_loader \*const format_loaders\[/,/^};/p' src/format.c | grep -c '&libxmp_loader_' || true)
[ "$kept" -eq "$(echo "$loaders" | wc -w)" ] ||
  { echo "web-libxmp: the loader table of src/format.c is not as expected ($kept loaders kept)" >&2; exit 1; }
# emscripten cannot run test programs under configure: --host says it is a
# cross build. Only the static library is wanted.
emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
  --enable-static --disable-shared $features CFLAGS="$cflags" >configure.log 2>&1 ||
  { tail -n 30 configure.log >&2; exit 1; }
emmake make -j"$(nproc)" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
mkdir -p "$prefix/lib" "$prefix/include"
lib=$(find . -name 'libxmp.a' | head -n1)
cp "$lib" "$prefix/lib/libxmp.a"
cp include/xmp.h "$prefix/include/xmp.h"
echo "$cflags $features loaders: $loaders" >"$prefix/cflags"
echo "web-libxmp: $prefix/lib/libxmp.a"
