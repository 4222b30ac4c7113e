#!/usr/bin/env bash
# Builds Murvale and runs it on its default data directory; extra arguments go to murvale.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target murvale murvale-sync murvale-dialog-helper
exec ./build/default/apps/murvale/murvale "$@"
