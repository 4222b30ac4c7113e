#!/usr/bin/env bash
# Runs one test command with HOME and every XDG base folder (config, data, cache, state, runtime)
# in a fresh private folder, removed when the command ends, whether it passes, fails or is
# interrupted. Every ctest entry and the test discovery go through here, so no test reads or
# writes the user's own key file, Qt settings or caches, and plain `ctest` is as safe as
# scripts/test.sh.
#
# The folder is made under MURVALE_TEST_HOMES when that is set (scripts/test.sh points it at a
# folder of its own, which it removes at the end: a test that ctest kills outright on a time-out
# cannot clean up after itself), else under TMPDIR or /tmp.
#
# Usage: run-with-private-home.sh PROGRAM [ARGS...]; the exit status is the program's.
set -u

# Short names: a socket path under XDG_RUNTIME_DIR must stay within 107 bytes.
base=$(mktemp -d "${MURVALE_TEST_HOMES:-${TMPDIR:-/tmp}}/mvhome.XXXXXX") || exit 1
trap 'rm -rf -- "$base"' EXIT

# X clients look for their cookie under HOME when XAUTHORITY names none.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
export HOME="$base/home"
export XDG_CONFIG_HOME="$base/config"
export XDG_DATA_HOME="$base/data"
export XDG_CACHE_HOME="$base/cache"
export XDG_STATE_HOME="$base/state"
export XDG_RUNTIME_DIR="$base/run"
mkdir -m 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
  "$XDG_RUNTIME_DIR" || exit 1

# The program runs as a child so that the folder can be removed after it; a signal to this
# script is passed on to it, and the script waits for it to end before cleaning up.
child=
for sig in TERM INT HUP; do
  trap 'if [ -n "$child" ]; then kill -'"$sig"' "$child" 2>/dev/null; fi' "$sig"
done
"$@" <&0 &
child=$!
while :; do
  wait "$child"
  status=$?
  # A trapped signal ends `wait` early; the program may still be running.
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
