#!/usr/bin/env bash
# Checks a release that scripts/release.sh wrote into OUT: every file
# against SHA256SUMS, the signature SHA256SUMS.asc when there is one (with
# the key ring gpg uses, GNUPGHOME), and that the source tarball builds the
# release's package again, byte for byte.
# Usage: scripts/release-check.sh OUT [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
out=${1:?usage: release-check.sh OUT [JOBS]}
jobs=${2:-$(nproc)}

fail() {
  echo "release-check.sh: $*" >&2
  exit 1
}

[ -f "$out/SHA256SUMS" ] || fail "no $out/SHA256SUMS: make release first"
(cd "$out" && sha256sum --check --strict --quiet SHA256SUMS) || fail "a file differs from SHA256SUMS"
# Every file of the release is in the sums.
for file in "$out"/*; do
  name=${file##*/}
  [ -f "$file" ] && [ "$name" != SHA256SUMS ] && [ "$name" != SHA256SUMS.asc ] || continue
  grep -q "  $name\$" "$out/SHA256SUMS" || fail "$name is not in SHA256SUMS"
done
echo "release-check.sh: every file matches SHA256SUMS"
if [ -f "$out/SHA256SUMS.asc" ]; then
  gpg --batch --verify "$out/SHA256SUMS.asc" "$out/SHA256SUMS" || fail "the signature of SHA256SUMS does not verify"
else
  echo "release-check.sh: SHA256SUMS is not signed"
fi

tarball=$(sed -n 's/^[0-9a-f]*  \(tarnwick-[0-9.]*\.tar\.gz\)$/\1/p' "$out/SHA256SUMS")
[ -n "$tarball" ] || fail "SHA256SUMS names no source tarball"
deb=$(sed -n 's/^[0-9a-f]*  \(tarnwick_.*\.deb\)$/\1/p' "$out/SHA256SUMS")
if [ -z "$deb" ]; then
  echo "release-check.sh: no package in the release to build again"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-release-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$out/$tarball" -C "$scratch"
src=$scratch/${tarball%.tar.gz}
[ -d "$src" ] || fail "$tarball does not unpack into ${tarball%.tar.gz}/"
# The tree's own time (outside git: NEWS.md's date), not one from here.
# Built afresh, as release.sh builds it: no compiler cache.
(cd "$src" && env -u SOURCE_DATE_EPOCH CCACHE_DISABLE=1 make --no-print-directory deb JOBS="$jobs" >/dev/null)
if ! cmp -s "$src/build-deb/$deb" "$out/$deb"; then
  python3 "$root/scripts/repro_diff.py" "$out/$deb" "$src/build-deb/$deb" >&2 || true
  fail "the package built from $tarball differs from $deb"
fi
echo "release-check.sh: $tarball builds $deb again, byte for byte"
