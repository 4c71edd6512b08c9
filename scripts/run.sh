#!/usr/bin/env bash
# Builds the host and runs it; under a virtual display with the openbox window manager
# when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target varenta
binary=build/default/host/varenta
if [ -n "${DISPLAY:-}" ]; then
  exec "$binary"
fi
exec xvfb-run -a -s "-screen 0 2560x1600x24" sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec "$0"' "$binary"
