#!/usr/bin/env bash
# Hostile input through the bridge in the real web view: the test build opens a page that
# sends JSON nested far too deep and bodies past the bound, over the command endpoint and
# over the message channel, and reports what each call gave through the log command.
source "$(dirname "$0")/../e2e/lib.sh"

e2e_start_display
e2e_fresh_home

export VARENTA_TEST_START_PAGE=hostile.html
E2E_TIMEOUT=$((E2E_TIMEOUT > 90 ? E2E_TIMEOUT : 90))  # the large bodies take a while
e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
finished() { grep -q "hostile-test: done" "$E2E_STDOUT" || ! e2e_app_running; }
e2e_until finished
e2e_app_running || e2e_fail "the host ended during the checks: $(grep hostile-test "$E2E_STDOUT")"
grep -q "hostile-test: done" "$E2E_STDOUT" ||
  e2e_fail "the page did not finish its checks: $(grep hostile-test "$E2E_STDOUT")"

grep "hostile-test:" "$E2E_STDOUT" >&2
grep -q "hostile-test: .* FAIL" "$E2E_STDOUT" && e2e_fail "a check failed"
[ "$(grep -c "hostile-test: .* ok" "$E2E_STDOUT")" -eq 7 ] || e2e_fail "not every check reported"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
