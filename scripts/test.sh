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

# Each test gets a private HOME and XDG folders of its own (cmake/run-with-private-home.sh), made
# under one folder of this run, which goes at the end, also after a failure: a test that ctest
# kills on a time-out cannot remove its own. ctest itself runs with a fresh, empty HOME and XDG
# folders, which must still be empty afterwards: nothing may write into the user's home.
run=$(mktemp -d /tmp/murvale-test.XXXXXX)
trap 'rm -rf -- "$run"' EXIT
mkdir -m 700 "$run/t" "$run/home" "$run/runtime"
export MURVALE_TEST_HOMES="$run/t"

run_ctest() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" "$@"
  local left
  left=$(find "$run/home" "$run/runtime" "$run/t" -mindepth 1 -maxdepth 2 | head -20)
  if [ -n "$left" ]; then
    echo "tests wrote into the home folder or left their private homes behind:" >&2
    echo "$left" >&2
    return 1
  fi
}

for stage in $stages; do
  if [ "$stage" = fuzz ]; then
    echo "== stage fuzz: bounded fuzzing runs" >&2
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs" --target murvale_fuzzers
    run_ctest ctest --preset fuzz -L fuzz
    continue
  fi
  echo "== stage $stage: configure and build" >&2
  cmake --preset "$stage" >/dev/null
  cmake --build --preset "$stage" -j "$jobs"
  echo "== stage $stage: tests" >&2
  # Listing the tests (which runs each test program's listing) needs no display.
  run_ctest env -u DISPLAY -u QT_QPA_PLATFORM ctest --preset "$stage" -N >/dev/null
  # Tests that need an X server (hotkey grabs, real windows) find one here; the rest ignore it.
  run_ctest xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --preset "$stage" -j "$jobs"
done
echo "all test stages passed: $stages" >&2
