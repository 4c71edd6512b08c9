#!/usr/bin/env bash
# The page's address and storage: the first page is the root of the local origin; a
# navigation to a deep route and a reload there are answered with the start page; local
# storage survives into the next run with the same home folder; the page's records at Info
# reach standard output and the log file once each, and a record at Debug reaches nothing.
source "$(dirname "$0")/page_lib.sh"

e2e_start_display
e2e_fresh_home
log_file=$XDG_DATA_HOME/com.varentaread.desktop/logs/Varenta.log

e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
page_expect "ready"
# The page goes to "/settings" by itself, then reloads there; each load runs the start
# page's script, which only the start page's document loads.
page_expect "load 1 origin=app://localhost path=/ document=start page runs=1"
page_expect "load 2 origin=app://localhost path=/settings document=start page runs=1"
page_expect "load 3 origin=app://localhost path=/settings document=start page runs=1"

page_expect "debug record sent"
grep -qF "a record at Debug" "$E2E_STDOUT" "$E2E_STDERR" "$log_file" && e2e_fail "the record at Debug was written"
stamp='\[[0-9]{4}-[0-9]{2}-[0-9]{2}\]\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]'
grep -E "page-test: " "$E2E_STDOUT" | grep -vqE "^$stamp\[webview:page_test.js\]\[INFO\] page-test: .+$" &&
  e2e_fail "a line of the page's records has another form: $(grep page-test "$E2E_STDOUT")"
cmp -s <(grep "page-test: " "$E2E_STDOUT") <(grep "page-test: " "$log_file") ||
  e2e_fail "standard output and the log file differ in the page's records"
e2e_expect_eq "$(grep -c "page-test: " "$E2E_STDOUT")" 5 "records of the page on standard output"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code of the first run"

# The next run finds what the first one stored.
e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared on the second run"
page_expect "ready"
page_expect "load 1 origin=app://localhost path=/ document=start page runs=2"
e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code of the second run"
e2e_pass
