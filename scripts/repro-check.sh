#!/usr/bin/env bash
# Builds the committed sources twice and compares the results byte for byte:
# two clones of HEAD in temporary folders of different names and depths,
# built one after the other with different umasks (022, 002), time zones
# (UTC, Asia/Tokyo) and languages, without ccache (it would carry objects
# from one folder to the other) and without SOURCE_DATE_EPOCH (the time
# comes from the commit). Names every file, and every member of a package
# or zip, that differs (scripts/repro_diff.py).
#
# Usage: scripts/repro-check.sh [PART...]   (default: all four)
#   deb       the Debian package (make deb)
#   programs  the native build's programs, data files, icons and manual pages
#   site      the web site (make web)
#   zip       the Windows zip (make windows; both clones share its libraries'
#             cache, WIN_DEPS)
# Uncommitted changes are not part of the check. REPRO_KEEP=1 keeps the clones.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(deb programs site zip)
for part in "${parts[@]}"; do
  case $part in
    deb | programs | site | zip) ;;
    *) echo "repro-check: no part \"$part\" (parts: deb programs site zip)" >&2; exit 2 ;;
  esac
done
jobs=${JOBS:-$(nproc)}
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "repro-check: uncommitted changes are left out: checking $(git rev-parse --short HEAD)" >&2
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-repro.XXXXXX")
[ "${REPRO_KEEP:-0}" = 1 ] || trap 'rm -rf "$top"' EXIT
# Different names and depths: any path that reaches an output shows.
trees=("$top/a" "$top/second/tarnwick-clone-b")
umasks=(022 002)
zones=(UTC Asia/Tokyo)
langs=(C.UTF-8 C)
for tree in "${trees[@]}"; do
  git clone -q --shared --no-checkout "$repo" "$tree"
  git -C "$tree" checkout -q --detach "$commit"
done

# run I COMMAND...: the command in tree I, in that tree's environment.
run() {
  local i=$1
  shift
  (
    cd "${trees[$i]}"
    umask "${umasks[$i]}"
    unset SOURCE_DATE_EPOCH
    export TZ=${zones[$i]} LC_ALL=${langs[$i]} CCACHE_DISABLE=1 JOBS=$jobs
    "$@"
  ) >"$top/log-$i" 2>&1 || {
    echo "repro-check: failed in ${trees[$i]}: $*" >&2
    tail -n 30 "$top/log-$i" >&2
    exit 1
  }
}

build_part() {
  local i=$1
  case $2 in
    deb) run "$i" make deb ;;
    programs)
      run "$i" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
        -DTARNWICK_BENCH=OFF
      run "$i" cmake --build build -j "$jobs" --target installed
      ;;
    site) run "$i" make web ;;
    zip) run "$i" make windows ;;
  esac
}

# What each part compares, relative to a tree (folders are compared whole).
outputs() {
  case $1 in
    deb) echo build-deb/tarnwick_*.deb ;;
    programs) echo build/tarnwick build/tarnwick-capture build/data build/icons build/dist/*.gz ;;
    site) echo build-web/site ;;
    zip) echo build-win/tarnwick-*-win64.zip build-win/tarnwick-*-win64-source.zip ;;
  esac
}

failed=()
for part in "${parts[@]}"; do
  start=$SECONDS
  for i in 0 1; do
    echo "repro-check: $part in ${trees[$i]} (umask ${umasks[$i]}, TZ=${zones[$i]})"
    build_part "$i" "$part"
  done
  same=1
  for output in $(cd "${trees[0]}" && outputs "$part"); do
    a=${trees[0]}/$output b=${trees[1]}/$output
    if [ ! -e "$b" ]; then
      echo "  $output: missing in ${trees[1]}"
      same=0
    elif ! diffs=$(python3 scripts/repro_diff.py "$a" "$b"); then
      echo "  $output differs:"
      sed 's/^/    /' <<<"$diffs" | head -n 40
      same=0
    else
      [ -d "$a" ] && echo "  $output/: the same" || echo "  $output: the same, sha256 $(sha256sum <"$a" | cut -c1-64)"
    fi
  done
  echo "repro-check: $part $([ $same = 1 ] && echo same || echo DIFFERS) ($((SECONDS - start)) s)"
  [ $same = 1 ] || failed+=("$part")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "repro-check: not reproducible: ${failed[*]}" >&2
  exit 1
fi
echo "repro-check: ${parts[*]}: the same bytes from both trees (${SECONDS} s)"
