#!/usr/bin/env bash
# The bridge in the real web view: a test build serves a page whose script checks the
# command call and reports each check through the log command.
source "$(dirname "$0")/../e2e/lib.sh"

e2e_start_display
e2e_fresh_home
e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
e2e_until grep -q "bridge-test: done" "$E2E_STDOUT" || e2e_fail "the page did not finish its checks: $(grep bridge-test "$E2E_STDOUT")"

grep "bridge-test:" "$E2E_STDOUT" >&2
grep -q "bridge-test: .* FAIL" "$E2E_STDOUT" && e2e_fail "a check failed"
[ "$(grep -c "bridge-test: .* ok" "$E2E_STDOUT")" -eq 7 ] || e2e_fail "not every check reported"
grep -q "invoke key mismatch" "$E2E_STDERR" || e2e_fail "no line on standard error for the wrong key"

# Ctrl+Shift+I opens the inspector (docked in the window, so the window's picture
# changes), a second press closes it (the picture is the page's alone again).
plain=$E2E_TMP/plain.png shot=$E2E_TMP/shot.png
import -window "$E2E_WINDOW" "$plain"
changed_pixels() {
  import -window "$E2E_WINDOW" "$shot" && compare -metric AE "$plain" "$shot" null: 2>&1 | awk '{ printf "%d", $1 }'
}
differs() { [ "$(changed_pixels)" -gt 1000 ]; }
same() { [ "$(changed_pixels)" -lt 1000 ]; }
xdotool windowactivate --sync "$E2E_WINDOW" key ctrl+shift+i
e2e_until differs || e2e_fail "Ctrl+Shift+I opened no inspector"
# The inspector takes the keyboard focus once it has loaded: let it settle, give the focus
# back to the page (its top-left corner) as a user would with a click, then press again.
sleep 2
xdotool mousemove --window "$E2E_WINDOW" 40 40 click 1
sleep 0.5
xdotool windowactivate --sync "$E2E_WINDOW" key ctrl+shift+i
e2e_until same || e2e_fail "a second Ctrl+Shift+I left the inspector open"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
