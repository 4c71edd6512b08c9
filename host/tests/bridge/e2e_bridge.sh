#!/usr/bin/env bash
# The bridge in the real web view: a test build serves a page whose script checks the
# command call and reports each check through the log command. The page then reloads with
# a call running, and goes to a page of another origin served here on loopback, which
# reports what its calls gave to that server.
source "$(dirname "$0")/../e2e/lib.sh"

e2e_start_display
e2e_fresh_home

# The page of another origin is reached directly on loopback, never through a proxy.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
python3 "$(dirname "$0")/other_origin_server.py" "$E2E_TMP/port" "$E2E_TMP/remote-report" &
E2E_PIDS+=("$!")
e2e_until test -s "$E2E_TMP/port" || e2e_fail "the other origin's server did not start"
export VARENTA_TEST_REMOTE_PAGE="http://127.0.0.1:$(cat "$E2E_TMP/port")/"

e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
e2e_until grep -q "bridge-test: done" "$E2E_STDOUT" || e2e_fail "the page did not finish its checks: $(grep bridge-test "$E2E_STDOUT")"

grep "bridge-test:" "$E2E_STDOUT" >&2
grep -q "bridge-test: .* FAIL" "$E2E_STDOUT" && e2e_fail "a check failed"
[ "$(grep -c "bridge-test: .* ok" "$E2E_STDOUT")" -eq 11 ] || e2e_fail "not every check reported"
grep -q "invoke key mismatch" "$E2E_STDERR" || e2e_fail "no line on standard error for the wrong key"
# The answer to the call that was running when its page went reached no page, quietly.
grep -q "CRITICAL" "$E2E_STDERR" && e2e_fail "an answer for a page that is gone tripped the web view"

# The page of another origin is granted nothing, not even the log command.
expected_remote="Command plugin:log|log not allowed by ACL
Command plugin:app|version not allowed by ACL
Command own_command not allowed by ACL"
e2e_expect_eq "$(cat "$E2E_TMP/remote-report")" "$expected_remote" "the other origin's calls"
grep -q "from another origin" "$E2E_STDOUT" && e2e_fail "a page of another origin reached the log"

# Ctrl+Shift+I opens the inspector (docked in the window, so the window's picture
# changes), a second press closes it (the picture is the page's alone again).
# Under the sanitizers the inspector is too slow to drive by keys; those runs skip it.
if [ "${VARENTA_E2E_INSPECTOR:-on}" != off ]; then
  plain=$E2E_TMP/plain.png shot=$E2E_TMP/shot.png
  import -window "$E2E_WINDOW" "$plain"
  changed_pixels() {
    import -window "$E2E_WINDOW" "$shot" && compare -metric AE "$plain" "$shot" null: 2>&1 | awk '{ printf "%d", $1 }'
  }
  differs() { [ "$(changed_pixels)" -gt 1000 ]; }
  same() { [ "$(changed_pixels)" -lt 1000 ]; }
  e2e_key ctrl+shift+i
  e2e_until differs || e2e_fail "Ctrl+Shift+I opened no inspector"
  # The inspector takes the keyboard focus once it has loaded: let it settle, give the focus
  # back to the page (its top-left corner) as a user would with a click, then press again.
  sleep 2
  xdotool mousemove --window "$E2E_WINDOW" 40 40 click 1
  sleep 0.5
  e2e_key ctrl+shift+i
  e2e_until same || e2e_fail "a second Ctrl+Shift+I left the inspector open"
fi

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
