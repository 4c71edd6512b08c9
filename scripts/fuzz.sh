#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, fixed time (FUZZ_SECONDS),
# FUZZ_JOBS of them at a time. Each starts from its committed seeds and uses its dictionary,
# both beside its source in host/fuzz/<folder>/: the seeds in corpus/<fuzzer>/, or corpus/
# when there is no such folder; the dictionary <fuzzer>.dict, or the folder's only .dict.
# What a run finds goes to build/fuzz/corpus/<fuzzer>/, a crash to build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
parallel="${FUZZ_JOBS:-1}"
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
out=build/fuzz
mkdir -p "$out/logs" "$out/artifacts" "$out/status"
rm -f "$out"/status/*

run_one() {
  local fuzzer="$1" name source seeds dict dicts corpus status
  name="$(basename "$fuzzer")"
  source="host/fuzz/$(basename "$(dirname "$fuzzer")")"
  seeds="$source/corpus/$name"
  [ -d "$seeds" ] || seeds="$source/corpus"
  dict="$source/$name.dict"
  if [ ! -f "$dict" ]; then
    dicts=("$source"/*.dict)
    dict=""
    [ ${#dicts[@]} -eq 1 ] && dict="${dicts[0]}"
  fi
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$out/artifacts/$name-")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$fuzzer" "${args[@]}" "${dirs[@]}" >"$out/logs/$name.log" 2>&1; then status=0; else status=$?; fi
  echo "$status" >"$out/status/$name"
  # One write, so that the reports of fuzzers running at the same time do not interleave.
  local report
  report="fuzzing $name for ${seconds}s${dict:+ with $dict}"$'\n'
  if [ "$status" -eq 0 ]; then
    report+="$(grep -E '^#[0-9]+' "$out/logs/$name.log" | tail -n 1; grep '^Done' "$out/logs/$name.log")"
  else
    report+="$(tail -n 60 "$out/logs/$name.log")"
  fi
  printf '%s\n' "$report"
}

for fuzzer in "$out"/host/fuzz/*/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$fuzzer" &
done
wait

failed=0
for status in "$out"/status/*; do
  if [ "$(cat "$status")" -ne 0 ]; then
    echo "$(basename "$status") failed (log: $out/logs/$(basename "$status").log)"
    failed=1
  fi
done
exit "$failed"
