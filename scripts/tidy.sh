#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says, then runs
# clang-tidy with the checks in .clang-tidy over the project's own sources (the host and its
# build-time tool; not tests, benchmarks or fuzzers), from the ci build's compile commands.
# Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mapfile -t formatted < <(git ls-files 'host/*.cpp' 'host/*.hpp' 'host/*.h' 'host/*.c')
clang-format --dry-run -Werror "${formatted[@]}"
cmake --preset ci >/dev/null
# The generated sources (page scripts, asset tables) must exist before they can be read.
cmake --build --preset ci --target varenta >/dev/null
mapfile -t sources < <(git ls-files 'host/src/*.cpp' 'host/tools/*.cpp')
status=0
run-clang-tidy -quiet -p build/ci -j "$(nproc)" "${sources[@]/#/$PWD/}" >build/ci/clang-tidy.log 2>&1 || status=$?
grep -v '^clang-tidy-[0-9]* \|^[0-9]* warnings\? generated\.$\|^Suppressed \|^Use -header-filter\|^Use -system-headers' build/ci/clang-tidy.log || true
exit "$status"
