#!/usr/bin/env bash
# Writes a release's files into OUT for the version NEWS.md names: the
# source tarball tarnwick-VERSION.tar.gz (git archive of HEAD), the parts
# RELEASE_PARTS names (deb: the Debian package; zip: the Windows zip and
# its source; site: the web site as tarnwick-VERSION-site.tar.gz), and
# SHA256SUMS over them; with GPG_KEY, SHA256SUMS.asc, a detached armoured
# signature made with that key.
#
# Each part is built from a fresh clone of HEAD in OUT/work/, with
# SOURCE_DATE_EPOCH the commit's time: the time the unpacked source tarball
# takes from its dist/commit.txt (scripts/source-date-epoch.sh), so that it
# builds the same package (make release-check).
# Usage: [RELEASE_PARTS="deb zip site"] [GPG_KEY=ID] [JOBS=N] scripts/release.sh OUT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
out=${1:?usage: release.sh OUT}
parts=${RELEASE_PARTS-deb zip site}
jobs=${JOBS:-$(nproc)}

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

for part in $parts; do
  case $part in
    deb | zip | site) ;;
    *) fail "no part \"$part\" (parts: deb zip site)" ;;
  esac
done
# What is released is the commit: changes not in it would be in no file.
git -C "$root" diff --quiet HEAD -- ||
  fail "the tree has changes not committed; commit them or set them aside first"
commit=$(git -C "$root" rev-parse --verify HEAD)

# The newest heading of NEWS.md: "## 1.0.0 (2026-12-13)".
heading=$(git -C "$root" show "$commit:NEWS.md" | grep -m1 '^## ') || fail "NEWS.md has no version heading"
[[ $heading =~ ^'## '([0-9]+\.[0-9]+\.[0-9]+)' ('([0-9]{4}-[0-9]{2}-[0-9]{2})')'$ ]] ||
  fail "NEWS.md's first heading \"$heading\" is not \"## VERSION (YYYY-MM-DD)\""
version=${BASH_REMATCH[1]}
date=${BASH_REMATCH[2]}
SOURCE_DATE_EPOCH=$(git -C "$root" show -s --format=%ct "$commit")
export SOURCE_DATE_EPOCH
# Built afresh: a compiler cache can carry paths from its own settings
# (a base_dir rewrites them relative to the build) into the programs.
export CCACHE_DISABLE=1

mkdir -p "$out"
out=$(cd "$out" && pwd -P)
work=$out/work
rm -rf "$work"
find "$out" -maxdepth 1 -type f -delete
mkdir -p "$work"
echo "release.sh: tarnwick $version ($date) from $commit into $out"

name=tarnwick-$version
git -C "$root" archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$out/$name.tar.gz"

if [ -n "$parts" ]; then
  git clone --quiet --no-hardlinks "$root" "$work/src"
  git -C "$work/src" checkout --quiet --detach "$commit"
fi
for part in $parts; do
  case $part in
    deb)
      make -C "$work/src" --no-print-directory deb JOBS="$jobs" >/dev/null
      cp "$work/src/build-deb/tarnwick_${version}_"*.deb "$out/"
      ;;
    zip)
      make -C "$work/src" --no-print-directory windows JOBS="$jobs" >/dev/null
      cp "$work/src/build-win/$name-win64.zip" "$work/src/build-win/$name-win64-source.zip" "$out/"
      ;;
    site)
      make -C "$work/src" --no-print-directory web JOBS="$jobs" >/dev/null
      # Sorted, with fixed owners, modes and times: the same bytes each time.
      tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
        --mode=u=rwX,go=rX --mtime="@$SOURCE_DATE_EPOCH" \
        --directory="$work/src/build-web" --transform="s|^site|$name-site|" site |
        gzip -9n >"$out/$name-site.tar.gz"
      ;;
  esac
done

cd "$out"
mapfile -t files < <(find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
sha256sum "${files[@]}" >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
if [ -n "${GPG_KEY:-}" ]; then
  gpg --batch --yes --local-user "$GPG_KEY" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS
fi
rm -rf "$work"
cat SHA256SUMS
[ -e SHA256SUMS.asc ] && echo "signed: $out/SHA256SUMS.asc"
exit 0
