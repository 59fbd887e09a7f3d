#!/usr/bin/env bash
# Installs the browser tests' npm packages (puppeteer-core, as locked in
# tests/web/package-lock.json) into DIR, once for each version of the lock.
# No browser is downloaded: the tests drive Debian's Chromium.
#   scripts/web-test-modules.sh DIR
set -euo pipefail
src="$(cd "$(dirname "$0")/../tests/web" && pwd)"
dir="${1:?usage: web-test-modules.sh DIR}"
mkdir -p "$dir"
if cmp -s "$src/package-lock.json" "$dir/node_modules/.tarnwick-lock.json"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dir/"
cd "$dir"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json node_modules/.tarnwick-lock.json
