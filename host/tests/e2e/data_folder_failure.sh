#!/usr/bin/env bash
# An application folder that cannot be created ends start-up with exit code 101 and the
# error on standard error, and no window is shown. The log folder lies inside the web
# view's data folder and the log plugin starts first, so it is the one that reports it.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_fresh_home
# The local application-data folder is a file: nothing can be created below it.
mkdir -p "$(dirname "$XDG_DATA_HOME")"
echo "not a folder" >"$XDG_DATA_HOME"

e2e_expect_startup_failure
grep -q '^error while running the application: failed to initialize plugin `log`: .*com.varentaread.desktop/logs.*Not a directory (os error 20)$' "$E2E_STDERR" ||
  e2e_fail "standard error lacks the failure: $(cat "$E2E_STDERR")"
e2e_pass
