#!/usr/bin/env bash
# Prints the one time the build records in what it makes (seconds since
# 1970, UTC): SOURCE_DATE_EPOCH when it is set, else the time of the last
# commit, else (a tree outside git) the commit's time git archive wrote into
# dist/commit.txt's second line (an unpacked source archive), else the
# date of the newest entry in dist/changelog.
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
# The first sign-off line: " -- Name <mail>  Sun, 13 Dec 2026 12:00:00 +0000".
date=$(sed -n 's/^ -- .*>  //p' "$root/dist/changelog" | head -n1)
[ -n "$date" ] || { echo "source-date-epoch.sh: no date in dist/changelog" >&2; exit 1; }
date -d "$date" +%s
