#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: CTest's emulator
# for the Windows build (make test-windows sets up Wine's prefix, X server
# and sound first; scripts/windows-tests.sh). Windows' console ends lines
# with CR LF: what the test programs print reaches CTest with plain LF.
#   wine-run.sh [--prefix=DIR] PROGRAM ARGS...
# Without WINEPREFIX set, Wine's prefix is DIR (the build's own, never
# ~/.wine).
set -uo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
if [[ ${1:-} == --prefix=* ]]; then
  export WINEPREFIX=${WINEPREFIX:-${1#--prefix=}}
  shift
fi
wine "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
