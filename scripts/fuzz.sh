#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 60),
# starting from the seed corpus in fuzz/corpus. A crash, a hang, a leak or a
# run that does not do what its input asks for stops that target; the input
# is left in $FUZZ_BUILD/fuzz-artifacts/TARGET/ and the script fails.
#
#   scripts/fuzz.sh [TARGET...]     TARGET: pcx driver_image module key_schedule
#                                   frame_list video_size terminal_keys (default: all)
#
# Environment: FUZZ_SECONDS, FUZZ_BUILD (default build-fuzz), FUZZ_CXX and
# FUZZ_CC (default: the newest clang installed), FUZZ_FLAGS (more libFuzzer
# flags), JOBS (build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(pcx driver_image module key_schedule frame_list video_size terminal_keys)

# The project needs std::source_location, which clang has from version 15.
if [ -z "${FUZZ_CXX:-}" ]; then
  for v in 19 18 17 16 15; do
    if command -v clang++-$v >/dev/null && command -v clang-$v >/dev/null; then
      FUZZ_CXX=clang++-$v FUZZ_CC=clang-$v
      break
    fi
  done
fi
if [ -z "${FUZZ_CXX:-}" ]; then
  echo "fuzz: no clang 15 or newer (install clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi

if [ ! -f "$build/build.ninja" ]; then
  CC=$FUZZ_CC CXX=$FUZZ_CXX cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# The longest input worth trying: a picture with more coded bytes than the
# decoder reads, a driver file longer than its block, a module of some size.
max_len() {
  case $1 in
  pcx) echo 66000 ;;
  driver_image) echo 40100 ;;
  *) echo 16384 ;;
  esac
}

# The inputs go through real files: in memory they are written and read far
# faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

status=0
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-artifacts/$t/
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$t for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$build/fuzz/fuzz_$t" "$corpus" "fuzz/corpus/$t" -max_total_time="$seconds" \
      -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts" ${FUZZ_FLAGS:-} 2>"$build/fuzz-$t.log"; then
    status=1
    echo "fuzz_$t FAILED: see $build/fuzz-$t.log and $artifacts" >&2
    grep -E "ERROR|tarnwick fuzz|SUMMARY|Test unit written" "$build/fuzz-$t.log" >&2 || true
  fi
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$build/fuzz-$t.log" || true
done
exit $status
