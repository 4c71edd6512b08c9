#!/usr/bin/env bash
# Command-line arguments, however many and whatever they look like (options of the host, of
# GTK, of a browser; addresses, paths, empty and odd bytes), change nothing: the same window
# with the same title and place, the same page, the same output, and exit code 0 on close;
# the process's environment is left as it was given.
source "$(dirname "$0")/lib.sh"

arguments=(--help -h -v --version -V --verbose "$E2E_TMP/a file.txt" ./relative ../up /etc/passwd
  file:///etc/passwd http://127.0.0.1:9/ app://localhost/settings --url=http://127.0.0.1:9/
  --display=:9999 --name=Other --class=Other --gtk-module=missing --g-fatal-warnings --sync
  --devtools --inspect --remote-debugging-port=9 --user-data-dir="$E2E_TMP" --title=Other
  --width=10 --height=10 --fullscreen --maximized --hidden -- - "" " " "with spaces"
  $'line\nbreak' $'\xff\xfe' "ü" "%s%n" '$HOME' "*" "-xyz" --log-level=trace --quiet
  --update --check-update --endpoint=http://127.0.0.1:9/ --config=/nonexistent --safe-mode --reset)
e2e_expect_eq "${#arguments[@]}" 50 "arguments"

# What a run shows: the window's title, client area and place, and its output without the
# time stamps of its log lines. Each run has a home folder of its own, so nothing carries over.
run() {
  e2e_fresh_home "$1"
  shift
  e2e_start_app "$@"
  e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
  e2e_until grep -q "start page shown at" "$E2E_STDOUT" || e2e_fail "the start page did not load"
  # The web view's helper processes, started after start-up, inherit the environment the
  # host has then: the one it was given.
  local helpers helper
  helpers=$(cat /proc/"$E2E_APP_PID"/task/*/children)
  [ -n "$helpers" ] || e2e_fail "the web view started no helper process"
  for helper in $helpers; do
    cmp -s "/proc/$E2E_APP_PID/environ" "/proc/$helper/environ" ||
      e2e_fail "the environment after start-up is not the one given: $(tr '\0' '\n' <"/proc/$helper/environ")"
  done
  RUN_SEEN="title=$(xdotool getwindowname "$E2E_WINDOW") geometry=$(e2e_window_geometry "$E2E_WINDOW")
windows=$(e2e_window_titles | tr '\n' '|')
$(sed 's/^\[[^]]*\]\[[^]]*\]//' "$E2E_STDOUT")"
  e2e_close Varenta
  e2e_wait_exit
  e2e_expect_eq "$E2E_EXIT" 0 "exit code"
  RUN_SEEN+=$'\n'"stderr=$(cat "$E2E_STDERR")"
}

e2e_start_display
run plain
plain=$RUN_SEEN
run with-arguments "${arguments[@]}"
e2e_expect_eq "$RUN_SEEN" "$plain" "what the run with 50 arguments shows"
e2e_pass
