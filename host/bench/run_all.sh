#!/usr/bin/env bash
# Every figure of the command call, asset serving and the update download in one run, as
# one table of floor, host and their ratio. The runs interleave: in each of N rounds the
# host and the bare program (the floor: GTK + WebKitGTK serving the same page from a custom
# scheme and answering the same POST in C) take turns on the bridge page and on the asset
# page, on a private display with openbox. A third program, the floor that also reads each
# call's headers and body as every endpoint that checks them must, takes its turn on the
# bridge page. Then the asset server in process against a bare decode into an exactly sized
# buffer, and the update download against `curl -o FILE` and `minisign -V` over loopback
# HTTPS, each interleaved N times. Medians throughout.
#
#   run_all.sh BENCH_DIR ASSET_PAGE BRIDGE_PAGE
#
# BENCH_DIR is the bench build's host/bench folder. BENCH_RUNS (default 10) sets N,
# BENCH_UPDATE_MB (default 100) the package size.
source "$(dirname "$0")/../tests/e2e/lib.sh"
bench=$1 asset_page=$2 bridge_page=$3
runs=${BENCH_RUNS:-10}
update_mb=${BENCH_UPDATE_MB:-100}
E2E_TIMEOUT=120
load_before=$(uptime)

e2e_start_display
e2e_fresh_home

# One run of a host build: its figures line and its resident memory (KiB) at that moment,
# then a close through the window manager.
host_run() {
  local line
  VARENTA_BIN=$1 e2e_start_app
  e2e_until grep -q "$2:" "$E2E_STDOUT" || e2e_fail "the host reported no figures"
  line=$(grep -o "$2: .*" "$E2E_STDOUT" | head -n 1)
  echo "$line rss $(awk '/^VmRSS:/ { print $2 }' "/proc/$E2E_APP_PID/status")"
  e2e_close Varenta
  e2e_wait_exit
}

bare_run() { timeout "$E2E_TIMEOUT" "$bench/bridge/bare_bridge" "$1" ${3:+"$3"} | grep -o "$2: .*"; }

for f in host_bridge bare_bridge read_bridge host_assets bare_assets; do : >"$E2E_TMP/$f"; done
for ((i = 0; i < runs; i++)); do
  host_run "$bench/bridge/varenta_bridge_bench" bridge-bench >>"$E2E_TMP/host_bridge"
  bare_run "$bridge_page" bridge-bench >>"$E2E_TMP/bare_bridge"
  bare_run "$bridge_page" bridge-bench --read-request >>"$E2E_TMP/read_bridge"
  host_run "$bench/all/varenta_asset_bench" asset-bench >>"$E2E_TMP/host_assets"
  bare_run "$asset_page" asset-bench >>"$E2E_TMP/bare_assets"
done
grep -q failed "$E2E_TMP"/*_bridge "$E2E_TMP"/*_assets && e2e_fail "a run failed: $(cat "$E2E_TMP"/*_bridge "$E2E_TMP"/*_assets)"
"$bench/all/bench_asset_serve" "$runs" >"$E2E_TMP/serve" || e2e_fail "the serving benchmark failed"
"$bench/updater/bench_update_download" "$update_mb" "$runs" >"$E2E_TMP/update" || e2e_fail "the update benchmark failed"
load_after=$(uptime)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median of the value after NAME (its OFFSET-th, default 1) in each line of a file.
figure() { awk -v name="$2" -v at="${3:-1}" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + at) }' "$E2E_TMP/$1" | median; }
row() {  # figure, floor, host, scale, goal
  printf '| %-52s | %10.3f | %10.3f | %6.3f | %-22s |\n' "$1" "$(awk -v v="$2" -v s="$4" 'BEGIN { print v * s }')" \
    "$(awk -v v="$3" -v s="$4" 'BEGIN { print v * s }')" "$(awk -v h="$3" -v f="$2" 'BEGIN { print h / f }')" "$5"
}

seq_floor=$(figure bare_bridge sequential) seq_host=$(figure host_bridge sequential)
conc_floor=$(figure bare_bridge concurrent) conc_host=$(figure host_bridge concurrent)
seq_read=$(figure read_bridge sequential) conc_read=$(figure read_bridge concurrent)
large_floor=$(figure bare_assets large) large_host=$(figure host_assets large)
small_floor=$(figure bare_assets small) small_host=$(figure host_assets small)
rss_floor=$(figure bare_assets rss) rss_host=$(figure host_assets rss)
large_bytes=$(figure host_assets bytes)
small_count=$(figure serve count)
serve_large=$(figure serve large) decode_large=$(figure serve large 2)
serve_small=$(figure serve small) decode_small=$(figure serve small 2)
update_floor=$(figure update floor) update_host=$(figure update host)

echo
echo "medians of $runs interleaved runs; load before: ${load_before##*load average: }, after: ${load_after##*load average: }"
printf '| %-52s | %10s | %10s | %6s | %-22s |\n' figure floor host ratio goal
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..54})" "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..12})" \
  "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..24})"
row "1000 sequential command calls, ms per call" "$seq_floor" "$seq_host" 1 "<= 1.05x floor"
row "1000 concurrent command calls, total ms" "$conc_floor" "$conc_host" 1000 "<= 1.10x floor"
row "  sequential: the floor reading the request / floor" "$seq_floor" "$seq_read" 1 "-"
row "  sequential: host / the floor reading the request" "$seq_read" "$seq_host" 1 "-"
row "  concurrent: host / the floor reading the request" "$conc_read" "$conc_host" 1000 "-"
row "$((large_bytes / 1000000)) MB asset, serve vs exact decode, ms" "$decode_large" "$serve_large" 1 "<= 1.10x decode"
row "$small_count small assets, serve vs exact decode, ms" "$decode_small" "$serve_small" 1 "-"
row "$((large_bytes / 1000000)) MB asset, page fetch, ms (floor: served as is)" "$large_floor" "$large_host" 1 "-"
row "$small_count small assets, page fetch, ms (floor: as is)" "$small_floor" "$small_host" 1 "-"
row "resident memory after the fetch, MB" "$rss_floor" "$rss_host" 0.001024 \
  "<= floor + $(awk -v b="$large_bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB"
row "${update_mb} MB update: download, verify, write, ms" "$update_floor" "$update_host" 1 "<= 1.0x (curl+minisign)"
printf "\nthe bridge scripts' own work per call (host, transport answering at once): %.1f us\n" \
  "$(figure host_bridge script-us)"
echo "the update path in detail:"
grep -v '^update-bench' "$E2E_TMP/update" | sed 's/^/  /'
