#!/usr/bin/env bash
# Checks the test launcher: HOME and each XDG folder are fresh private folders, none of them the
# caller's; the program's status and standard input pass through; the folder is gone afterwards
# whether the program passes, fails or is stopped by a signal.
# Usage: run-with-private-home-test.sh path/to/run-with-private-home.sh
set -uo pipefail
launcher=${1:?usage: run-with-private-home-test.sh LAUNCHER}
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

export MURVALE_TEST_HOMES="$work/homes"
mkdir "$MURVALE_TEST_HOMES"
caller_home=$HOME
vars="HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR"

# What the program sees: each folder exists, is empty, private, under the launcher's own folder.
seen=$(echo from-stdin | "$launcher" bash -c '
  read -r line; echo "stdin=$line"
  for v in '"$vars"'; do
    d=${!v}
    printf "%s=%s %s %s\n" "$v" "$d" "$(stat -c %a "$d")" "$(ls -A "$d" | wc -l)"
  done
  touch "$HOME/written" "$XDG_CONFIG_HOME/QtProject.conf"
  exit 7')
status=$?
[ "$status" = 7 ] || fail "exit status $status, not 7"
grep -qx 'stdin=from-stdin' <<<"$seen" || fail "standard input not passed on: $seen"
for v in $vars; do
  line=$(grep "^$v=" <<<"$seen") || { fail "$v not set"; continue; }
  read -r dir mode entries <<<"${line#*=}"
  case "$dir" in "$MURVALE_TEST_HOMES"/*) ;; *) fail "$v=$dir is not under the launcher's folder" ;; esac
  [ "$dir" != "$caller_home" ] || fail "$v is the caller's HOME"
  [ "$mode" = 700 ] || fail "$v mode $mode"
  [ "$entries" = 0 ] || fail "$v not empty at start"
done
[ "$(sed -n 's/^HOME=\([^ ]*\) .*/\1/p' <<<"$seen")" != "$(sed -n 's/^XDG_CONFIG_HOME=\([^ ]*\) .*/\1/p' <<<"$seen")" ] ||
  fail "HOME and XDG_CONFIG_HOME are one folder"
[ -z "$(ls -A "$MURVALE_TEST_HOMES")" ] || fail "folder left after a failing program"

# Two runs get two folders.
a=$("$launcher" bash -c 'echo "$HOME"')
b=$("$launcher" bash -c 'echo "$HOME"')
[ "$a" != "$b" ] || fail "two runs shared $a"

# A signal to the launcher reaches the program, and the folder still goes.
"$launcher" bash -c 'echo "$HOME" >"$0"; trap "exit 42" TERM; while :; do sleep 0.1; done' "$work/home-of-stopped" &
pid=$!
for _ in $(seq 1 300); do [ -s "$work/home-of-stopped" ] && break; sleep 0.1; done
[ -s "$work/home-of-stopped" ] || fail "the stopped program never started"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 42 ] || fail "stopped program's status $status, not 42"
[ -z "$(ls -A "$MURVALE_TEST_HOMES")" ] || fail "folder left after a signal"

[ "$failures" = 0 ] && echo "launcher checks passed"
exit $((failures > 0))
