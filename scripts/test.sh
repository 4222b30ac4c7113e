#!/usr/bin/env bash
# Builds and runs the whole test suite: the optimised build, then the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer in build/asan. Exits non-zero on any failure.
# A third stage builds the libFuzzer programs with clang and runs each for a bounded time.
# MURVALE_TEST_STAGES="default" (or "asan", "fuzz") runs one stage only.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

stages=${MURVALE_TEST_STAGES:-"default asan fuzz"}
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-"detect_leaks=1:abort_on_error=1:strict_string_checks=1"}
export LSAN_OPTIONS=${LSAN_OPTIONS:-"suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-"print_stacktrace=1:halt_on_error=1"}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/murvale-test-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"

for stage in $stages; do
  if [ "$stage" = fuzz ]; then
    echo "== stage fuzz: bounded fuzzing runs" >&2
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs" --target murvale_fuzzers
    ctest --preset fuzz -L fuzz
    continue
  fi
  echo "== stage $stage: configure and build" >&2
  cmake --preset "$stage" >/dev/null
  cmake --build --preset "$stage" -j "$jobs"
  echo "== stage $stage: tests" >&2
  # Tests that need an X server (hotkey grabs, real windows) find one here; the rest ignore it.
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --preset "$stage" -j "$jobs"
done
echo "all test stages passed: $stages" >&2
