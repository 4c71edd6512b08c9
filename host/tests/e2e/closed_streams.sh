#!/usr/bin/env bash
# Started without standard output (or standard error), as a desktop launcher may start it,
# the host runs as usual: the stream's number is /dev/null, not some file or connection
# opened later, so its lines go nowhere; the page's log line still reaches the log file,
# and a close request ends the process with exit code 0 in bounded time.
# Argument: the stream the host is started without, stdout or stderr.
source "$(dirname "$0")/lib.sh"
stream=${1:?stdout or stderr}
E2E_TIMEOUT=20

e2e_start_display
e2e_fresh_home
log_file=$XDG_DATA_HOME/com.varentaread.desktop/logs/Varenta.log

case $stream in
  stdout) fd=1; "$VARENTA_BIN" >&- 2>"$E2E_STDERR" & ;;
  stderr) fd=2; "$VARENTA_BIN" >"$E2E_STDOUT" 2>&- & ;;
  *) e2e_fail "unknown stream $stream" ;;
esac
E2E_APP_PID=$!
E2E_PIDS+=("$E2E_APP_PID")

e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
e2e_until grep -q "start page shown at" "$log_file" || e2e_fail "the start page's log line is not in the log file"
e2e_expect_eq "$(readlink "/proc/$E2E_APP_PID/fd/$fd")" /dev/null "descriptor $fd"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
