#!/usr/bin/env bash
# Fails when clang-format (14, with the project's .clang-format) would change
# any tracked C or C++ file; lists those files. Run `scripts/check_format.sh
# --fix` to format them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check_format: clang-format not found (scripts/setup.sh installs it)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = --fix ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi

# One run over every file; each change it would make is a warning naming its
# file. A file it cannot read or a broken style fails the check.
if ! out=$("$format" --style=file --dry-run "${files[@]}" 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
mapfile -t bad < <(printf '%s\n' "$out" |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#bad[@]} -ne 0 ]; then
  echo "check_format: clang-format would change these files (scripts/check_format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted as .clang-format says"
