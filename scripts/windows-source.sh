#!/usr/bin/env bash
# The corresponding source of the Windows zip (make windows), as a zip
# beside it: Tarnwick's source at the commit the build comes from (git
# archive: what is committed, nothing else) in NAME/tarnwick/, and the
# Debian source packages the zip's libraries were built from
# (scripts/windows-deps.sh keeps them) in NAME/debian-sources/.
#   scripts/windows-source.sh OUT.zip NAME SOURCES_DIR
# The entries are sorted and carry the commit's time, so that the same
# commit and the same packages give the same archive. NAME/README.txt says
# what is where and how to build the zip again from it, offline
# (tarnwick/scripts/windows-rebuild.sh).
set -euo pipefail
out=$(realpath -m "${1:?usage: windows-source.sh OUT.zip NAME SOURCES_DIR}")
name=${2:?usage: windows-source.sh OUT.zip NAME SOURCES_DIR}
sources=$(realpath "${3:?usage: windows-source.sh OUT.zip NAME SOURCES_DIR}")
repo=$(cd "$(dirname "$0")/.." && pwd)

# Only this tree's own repository: an unpacked source archive has none (it
# is the archive), and one that merely holds it is another project's.
if ! top=$(git -C "$repo" rev-parse --show-toplevel 2>/dev/null) ||
  [ "$(cd "$top" && pwd -P)" != "$(cd "$repo" && pwd -P)" ]; then
  echo "windows-source: $repo is no git checkout: the source archive is not made"
  exit 0
fi
commit=$(git -C "$repo" rev-parse HEAD)
packages=$(cd "$sources" && find . -type f | LC_ALL=C sort | xargs sha256sum)
key=$(printf '%s\n%s\n' "$commit" "$packages" | sha256sum | cut -c1-64)
# Made again only when the commit or the packages changed.
if [ -f "$out" ] && [ "$(cat "$out.key" 2>/dev/null)" = "$key" ]; then exit 0; fi

stage="$out.stage"
rm -rf "$stage" "$out" "$out.key"
mkdir -p "$stage/$name/debian-sources"
git -C "$repo" archive --format=tar --prefix="$name/tarnwick/" "$commit" | tar -x -C "$stage"
cp -a "$sources"/*/* "$stage/$name/debian-sources/"
title="The complete source of ${name%-source}.zip"
cat >"$stage/$name/README.txt" <<README
$title
$(printf '%*s' ${#title} '' | tr ' ' '=')

tarnwick/        Tarnwick's own source, at commit $commit
                 (dist/commit.txt names it too)
debian-sources/  the Debian source packages SDL2, libxmp and libpng were
                 built from: each package's .dsc and the files it names
                 (dpkg-source -x unpacks one)

The zip's other pieces come from Debian packages as they are installed:
zlib (libz-mingw-w64-dev), CLI11's headers (libcli11-dev), the MinGW-w64
runtime and GCC's runtime libraries (gcc-mingw-w64); THIRD-PARTY.txt in
the zip names their versions.

To build the zip again, offline, on Debian with the packages that
tarnwick/scripts/setup.sh installs for the groups run and windows:

  tarnwick/scripts/windows-rebuild.sh

It builds the libraries from debian-sources/ into windows-deps/ beside
it, then the programs and the zip into tarnwick/build-win/. The same
Debian packages give the same zip, byte for byte.
README
sed -i 's/$/\r/' "$stage/$name/README.txt"
# The same packer as the zip's: sorted entries, the commit's time, fixed
# modes (no umask or owner in the archive).
python3 "$repo/scripts/write-zip.py" --time "$(git -C "$repo" log -1 --format=%ct "$commit")" \
  "$out" "$stage/$name"
rm -rf "$stage"
echo "$key" >"$out.key"
