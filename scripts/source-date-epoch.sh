#!/usr/bin/env bash
# Prints the one time the build records in what it makes (seconds since
# 1970, UTC): SOURCE_DATE_EPOCH when it is set, else the time of the last
# commit, else (a tree outside git) the commit's time git archive wrote into
# dist/commit.txt's second line (an unpacked source tarball or archive),
# else noon UTC on the date of the newest version in NEWS.md.
# Usage: scripts/source-date-epoch.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || {
    echo "source-date-epoch.sh: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH is not a number of seconds" >&2
    exit 1
  }
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi
# Only this tree's own repository: not one that happens to hold it.
if top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) &&
  [ "$(cd "$top" && pwd -P)" = "$root" ] &&
  time=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$time" ]; then
  echo "$time"
  exit 0
fi
time=$(sed -n 2p "$root/dist/commit.txt" 2>/dev/null || true)
if [[ $time =~ ^[0-9]+$ ]]; then
  echo "$time"
  exit 0
fi
# The first version heading: "## 1.0.0 (2026-12-13)".
date=$(sed -n 's/^## [0-9.]* (\([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1/p' "$root/NEWS.md" | head -n1)
[ -n "$date" ] || { echo "source-date-epoch.sh: no version heading in NEWS.md" >&2; exit 1; }
date -u -d "$date 12:00:00" +%s
