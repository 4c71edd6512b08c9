#!/usr/bin/env bash
# Builds the host and its tests and runs every test. `scripts/test.sh sanitize` does the
# same with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [ "$preset" = sanitize ]; then
  # GTK and WebKit keep caches for the life of the process; leaks are not what this run checks.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
  # Driving WebKit's inspector by keys is too slow under the sanitizers; the plain run checks it.
  export VARENTA_E2E_INSPECTOR=off
fi
ctest --preset "$preset"
