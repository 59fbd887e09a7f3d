#!/usr/bin/env bash
# Checks the Debian package that scripts/deb.sh built: lintian, pedantic (no
# errors or warnings; its notes are printed), then the package test, which unpacks
# it, validates the menu entry, the metainfo and the manual pages, and runs
# the installed programs.
# Usage: scripts/deb_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: deb_check.sh BUILD_DIR}
debs=("$build"/tarnwick_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "deb_check.sh: no single package in $build" >&2; exit 1; }
deb=${debs[0]}
# The version: the newest heading of NEWS.md, "## 1.0.0 (2026-12-13)".
version=$(sed -n 's/^## \([0-9.]*\) (.*/\1/p' NEWS.md | head -n1)

echo "== $deb"
dpkg-deb --field "$deb"
echo "size: $(stat -c %s "$deb") bytes"
echo "== lintian"
# lintian's exit code is not zero for errors alone: count them, and the warnings.
report=$(lintian --info --display-info --pedantic "$deb" 2>&1 | grep -v 'root privileges' || true)
echo "${report:-(no tags)}" | grep -v '^N:' || true
errors=$(printf '%s\n' "$report" | grep -c '^E:' || true)
warnings=$(printf '%s\n' "$report" | grep -c '^W:' || true)
echo "lintian: $errors errors, $warnings warnings"
[ "$errors" -eq 0 ] && [ "$warnings" -eq 0 ]
echo "== package test"
python3 tests/e2e/package_test.py "$deb" "$version"
