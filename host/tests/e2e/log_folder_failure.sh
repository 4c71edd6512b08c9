#!/usr/bin/env bash
# A log folder that cannot be made (its name is taken by a file; permission bits would not
# stop root) ends start-up with exit code 101 and the log plugin's error on standard error,
# before any window is shown.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_fresh_home
app_folder=$XDG_DATA_HOME/com.varentaread.desktop
mkdir -p "$app_folder"
echo "not a folder" >"$app_folder/logs"

e2e_expect_startup_failure
grep -q '^error while running the application: failed to initialize plugin `log`: .*com.varentaread.desktop/logs.*(os error 20)$' "$E2E_STDERR" ||
  e2e_fail "standard error lacks the failure: $(cat "$E2E_STDERR")"
e2e_expect_eq "$(cat "$app_folder/logs")" "not a folder" "the file in the log folder's place"
[ -s "$E2E_STDOUT" ] && e2e_fail "something was logged: $(cat "$E2E_STDOUT")"
e2e_pass
