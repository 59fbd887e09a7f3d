#!/usr/bin/env bash
# The Windows build's tests under Wine (make test-windows):
#   scripts/windows-tests.sh WIN_BUILD NATIVE_BUILD [JOBS]
# A private X server (Xvfb), Wine's prefix made once in WIN_BUILD/wine, a
# persistent wineserver warmed up before the first test (each test then
# starts in a fraction of a second), and ALSA's null device, so that
# Windows' audio output opens without a sound card. Then the unit and
# program tests (CTest, labels unit and program) and the end-to-end checks
# (tests/windows/windows_e2e_test.py), which compare the Windows programs
# with the native ones.
set -euo pipefail
win=$(realpath "${1:?usage: windows-tests.sh WIN_BUILD NATIVE_BUILD [JOBS]}")
native=$(realpath "${2:?usage: windows-tests.sh WIN_BUILD NATIVE_BUILD [JOBS]}")
jobs=${3:-2}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for tool in wine wineserver Xvfb; do
  command -v "$tool" >/dev/null || { echo "windows-tests: $tool is missing (scripts/setup.sh windows)" >&2; exit 1; }
done

export WINEPREFIX="$win/wine" WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Wine's .NET or HTML engines.
export WINEDLLOVERRIDES="mscoree,mshtml="
echo 'pcm.!default { type null }' >"$win/alsa-null.conf"
export ALSA_CONFIG_PATH="$win/alsa-null.conf"

xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -f "$win/xvfb-display"
}
trap cleanup EXIT
# Xvfb picks a free display itself and says which.
rm -f "$win/xvfb-display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$win/xvfb-display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$win/xvfb-display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$win/xvfb-display")"

start=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-tests: making Wine's prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# One wineserver for the whole run, warmed up by a first program: without
# the warm-up the first test can hang.
wineserver -k 2>/dev/null || true
wineserver -p
wine cmd /c exit >/dev/null 2>&1
echo "windows-tests: Wine ready in $((SECONDS - start)) s (display $DISPLAY)"

status=0
ctest --test-dir "$win" --output-on-failure -j "$jobs" -L 'unit|program' ${CTEST_ARGS:-} || status=1
python3 "$source_dir/tests/windows/windows_e2e_test.py" "$win" "$native" || status=1
exit $status
