#!/usr/bin/env bash
# On a first run the data folder is created under the local application-data folder, the
# web view keeps its profile there, and the start page renders in the window.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_fresh_home
data_folder=$XDG_DATA_HOME/com.varentaread.desktop
[ -e "$data_folder" ] && e2e_fail "the data folder exists before the first run"

e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
[ -d "$data_folder" ] || e2e_fail "the data folder was not created"

# A blank web view is one colour; the start page's text makes more.
shot=$E2E_TMP/window.png
page_drawn() { import -window "$E2E_WINDOW" "$shot" && [ "$(e2e_colours "$shot")" -gt 2 ]; }
e2e_until page_drawn || e2e_fail "the start page did not render (colours: $(e2e_colours "$shot"))"

# The profile's own folders (storage, caches) live in the data folder, nowhere else.
e2e_until test -n "$(ls -A "$data_folder")" || e2e_fail "the web view keeps nothing in the data folder"
[ -e "$XDG_CACHE_HOME/com.varentaread.desktop" ] && e2e_fail "the web view wrote caches outside the data folder"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
