#!/usr/bin/env bash
# A pipe, a device or an outsized file where the host keeps its files never holds up the
# start: the window-state file is then taken as unreadable (the window opens at its first-run
# size and place, and the file is left as it was), and the log file fails the start-up with
# exit code 101, in bounded time.
# Argument: state_fifo, state_dev_zero, state_oversized or log_fifo.
source "$(dirname "$0")/lib.sh"
mode=${1:?state_fifo, state_dev_zero, state_oversized or log_fifo}
E2E_TIMEOUT=20

e2e_start_display
e2e_fresh_home
state_file=$XDG_CONFIG_HOME/com.varentaread.desktop/.window-state.json
log_file=$XDG_DATA_HOME/com.varentaread.desktop/logs/Varenta.log
mkdir -p "$(dirname "$state_file")" "$(dirname "$log_file")"

# The process's resident size in KiB.
resident() { awk '/^VmRSS:/ {print $2}' "/proc/$E2E_APP_PID/status" 2>/dev/null || echo 0; }

# Waits for the window, failing (and so ending the host) as soon as the host holds more
# than 1 GiB: what it reads must be bounded.
wait_window_bounded() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(resident)" -gt 1048576 ] && e2e_fail "the host holds $(resident) KiB before its window appears"
    E2E_WINDOW=$(xdotool search --onlyvisible --name '^Varenta$' 2>/dev/null | head -n 1)
    [ -n "$E2E_WINDOW" ] && return 0
    e2e_app_running || e2e_fail "the host ended before its window appeared"
    sleep 0.1
  done
  e2e_fail "no window titled Varenta appeared within ${E2E_TIMEOUT}s"
}

# The window opens at its first-run size, and a close ends the host with 0.
expect_first_run_window() {
  e2e_start_app
  wait_window_bounded
  read -r _ _ width height < <(e2e_window_geometry "$E2E_WINDOW")
  e2e_expect_eq "${width}x${height}" 1600x1000 "client area"
  e2e_close Varenta
  e2e_wait_exit
  e2e_expect_eq "$E2E_EXIT" 0 "exit code"
}

case $mode in
  state_fifo)
    mkfifo "$state_file"
    expect_first_run_window
    [ -p "$state_file" ] || e2e_fail "the pipe was replaced"
    ;;
  state_dev_zero)
    ln -s /dev/zero "$state_file"
    expect_first_run_window
    e2e_expect_eq "$(readlink "$state_file")" /dev/zero "the link"
    ;;
  state_oversized)
    # A valid record for another size, padded with spaces past 1 MiB.
    {
      printf '{\n  "main": {\n    "width": 1100,\n    "height": 750,\n    "x": 300,\n    "y": 200,\n'
      printf '    "prev_x": 0,\n    "prev_y": 0,\n    "maximized": false,\n    "visible": true,\n'
      printf '    "decorated": true,\n    "fullscreen": false\n  }\n}'
      head -c 1048576 /dev/zero | tr '\0' ' '
    } >"$state_file"
    cp "$state_file" "$E2E_TMP/before"
    expect_first_run_window
    cmp -s "$state_file" "$E2E_TMP/before" || e2e_fail "the oversized file was changed"
    ;;
  log_fifo)
    mkfifo "$log_file"
    e2e_start_app
    seen=0
    deadline=$((SECONDS + E2E_TIMEOUT))
    while e2e_app_running; do
      [ $SECONDS -ge $deadline ] && e2e_fail "the start-up did not end within ${E2E_TIMEOUT}s"
      e2e_window_titles | grep -q '^Varenta$' && seen=1
      sleep 0.05
    done
    e2e_wait_exit
    e2e_expect_eq "$E2E_EXIT" 101 "exit code"
    e2e_expect_eq "$seen" 0 "a window titled Varenta was shown"
    grep -q "^error while running the application: failed to initialize plugin \`log\`: could not open the log file \"$log_file\"" \
      "$E2E_STDERR" || e2e_fail "standard error lacks the failure: $(cat "$E2E_STDERR")"
    [ -p "$log_file" ] || e2e_fail "the pipe was replaced"
    ;;
  *) e2e_fail "unknown mode $mode" ;;
esac
e2e_pass
