#!/usr/bin/env bash
# Runs the command-call figures on a private display with openbox and a fresh home folder:
# each program runs the benchmark page seven times, the two taking turns; the median and
# the best of each figure are printed, with the host's figure over the bare program's (the
# best is the steadier one on a busy machine).
#
#   run_bridge_bench.sh HOST BARE PAGE_FOLDER
source "$(dirname "$0")/../../tests/e2e/lib.sh"
host=$1 bare=$2 page=$3
runs=7
E2E_TIMEOUT=60

e2e_start_display
e2e_fresh_home

# One run of the host: its figures line, then a close through the window manager.
host_run() {
  VARENTA_BIN=$host e2e_start_app
  e2e_until grep -q "bridge-bench:" "$E2E_STDOUT" || e2e_fail "the host reported no figures"
  e2e_close Varenta
  e2e_wait_exit
  grep -o "bridge-bench: .*" "$E2E_STDOUT" | head -n 1
}

bare_run() { timeout "$E2E_TIMEOUT" "$bare" "$page" | grep -o "bridge-bench: .*"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { sort -g | head -n 1; }

: >"$E2E_TMP/host" && : >"$E2E_TMP/bare"
for ((i = 0; i < runs; i++)); do
  host_run >>"$E2E_TMP/host"
  bare_run >>"$E2E_TMP/bare"
done
grep -q failed "$E2E_TMP/host" "$E2E_TMP/bare" && e2e_fail "a run failed: $(cat "$E2E_TMP/host" "$E2E_TMP/bare")"

figure() { awk -v name="$2" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + 1) }' "$E2E_TMP/$1" | "$3"; }
printf '%-12s %-7s %14s %14s %8s\n' "calls" "of runs" "host ms/call" "bare ms/call" "ratio"
for kind in sequential concurrent; do
  for pick in median best; do
    h=$(figure host "$kind" "$pick") b=$(figure bare "$kind" "$pick")
    printf '%-12s %-7s %14.4f %14.4f %8.3f\n' "$kind" "$pick" "$h" "$b" "$(awk -v h="$h" -v b="$b" 'BEGIN { print h / b }')"
  done
done
