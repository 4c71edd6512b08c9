#!/usr/bin/env bash
# Runs a command (a test program) on a private display with openbox and a fresh home folder.
source "$(dirname "$0")/lib.sh"
e2e_start_display
e2e_fresh_home
"$@"
exit $?
