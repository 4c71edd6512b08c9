#!/usr/bin/env bash
# Runs the start-up figures on a private display with openbox and a fresh home folder.
source "$(dirname "$0")/../../tests/e2e/lib.sh"
e2e_start_display
e2e_fresh_home
"$@"
exit $?
