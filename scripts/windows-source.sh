#!/usr/bin/env bash
# The corresponding source of the Windows zip (make windows), as a zip
# beside it: Tarnwick's source at the commit the build comes from (git
# archive: what is committed, nothing else) in NAME/tarnwick/, and the
# Debian source packages the zip's libraries were built from
# (scripts/windows-deps.sh keeps them) in NAME/debian-sources/.
#   scripts/windows-source.sh OUT.zip NAME SOURCES_DIR
# The entries are sorted and carry the commit's time, so that the same
# commit and the same packages give the same archive.
set -euo pipefail
out=$(realpath -m "${1:?usage: windows-source.sh OUT.zip NAME SOURCES_DIR}")
name=${2:?usage: windows-source.sh OUT.zip NAME SOURCES_DIR}
sources=$(realpath "${3:?usage: windows-source.sh OUT.zip NAME SOURCES_DIR}")
repo=$(cd "$(dirname "$0")/.." && pwd)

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
# The same packer as the zip's: sorted entries, the commit's time, fixed
# modes (no umask or owner in the archive).
python3 "$repo/scripts/write-zip.py" --time "$(git -C "$repo" log -1 --format=%ct "$commit")" \
  "$out" "$stage/$name"
rm -rf "$stage"
echo "$key" >"$out.key"
