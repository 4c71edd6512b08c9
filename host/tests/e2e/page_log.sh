#!/usr/bin/env bash
# With the host started from a shell, the start page's record at Info appears once on
# standard output and once in the log file: the same line, stamped in UTC at the moment it
# was written, targeted at the page's location, line feed only.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_fresh_home
log_file=$XDG_DATA_HOME/com.varentaread.desktop/logs/Varenta.log
started=$(date -u +%s)
e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
e2e_until grep -q "start page shown at" "$E2E_STDOUT" || e2e_fail "the start page's record is not on standard output"
finished=$(date -u +%s)

pattern='^\[([0-9]{4}-[0-9]{2}-[0-9]{2})\]\[([0-9]{2}:[0-9]{2}:[0-9]{2})\]\[webview:start page\]\[INFO\] start page shown at /$'
line=$(grep -E "$pattern" "$E2E_STDOUT") || e2e_fail "the record has another form: $(grep "start page shown" "$E2E_STDOUT")"
e2e_expect_eq "$(grep -c "start page shown" "$E2E_STDOUT")" 1 "the record's lines on standard output"
e2e_expect_eq "$(grep -c "start page shown" "$log_file")" 1 "the record's lines in the log file"
e2e_expect_eq "$(grep "start page shown" "$log_file")" "$line" "the record's line in the log file"
[[ $line =~ $pattern ]]
stamp="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
at=$(date -u -d "$stamp UTC" +%s) || e2e_fail "no time in '$stamp'"
[ "$at" -ge "$started" ] && [ "$at" -le "$finished" ] || e2e_fail "stamp $stamp is not the UTC time of the run"
grep -q $'\r' "$E2E_STDOUT" "$log_file" && e2e_fail "a line ends with a carriage return"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(grep -c "start page shown" "$log_file")" 1 "the record's lines in the log file after exit"
e2e_pass
