#!/usr/bin/env bash
# Pipes a few request lines into murvale-sync and compares its replies with the expected ones.
# Usage: smoke-test.sh path/to/murvale-sync
set -euo pipefail
program=${1:?usage: smoke-test.sh path/to/murvale-sync}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=$(cat <<'LINES'
{"id":1,"op":"hello","args":{"protocol":1}}
{"id":2,"op":"status","args":{}}
{"id":3,"op":"no.such.op","args":{}}
{"id":4,"op":"status"}
not json

{"id":5,"op":"shutdown","args":{}}
LINES
)
expected=$(cat <<'REPLIES'
{"id":1,"ok":true,"result":{"protocol":1,"version":"0.5.0"}}
{"id":2,"ok":true,"result":{"deviceId":null,"email":null,"hasKeyEnvelope":false,"loggedIn":false,"unlocked":false}}
{"id":3,"ok":false,"error":{"code":"protocol","message":"同步组件通信出错，请重启 Murvale 后重试"}}
{"id":4,"ok":false,"error":{"code":"protocol","message":"同步组件通信出错，请重启 Murvale 后重试"}}
{"id":0,"ok":false,"error":{"code":"protocol","message":"同步组件通信出错，请重启 Murvale 后重试"}}
{"id":0,"ok":false,"error":{"code":"protocol","message":"同步组件通信出错，请重启 Murvale 后重试"}}
{"id":5,"ok":true,"result":{}}
REPLIES
)
actual=$(printf '%s\n' "$input" | XDG_CONFIG_HOME="$work/config" "$program" --data-dir "$work/data" --install-id smoke-1)
if [ "$actual" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
  exit 1
fi
echo "murvale-sync smoke test passed"
