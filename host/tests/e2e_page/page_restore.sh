#!/usr/bin/env bash
# The page's restore_state on the shown window: the moves and resizes that the restore itself
# causes, which the window manager reports after the restore has ended, are not taken for
# the user's. The stored place hangs off the screen's corner, so the window manager first
# puts the window elsewhere (fully on the screen) and the record does not follow it; the
# page's restore then moves it back to the stored place. A move taken for the user's would
# hand the record's place to its place before the last maximize (prev_x, prev_y).
source "$(dirname "$0")/page_lib.sh"

e2e_start_display
e2e_fresh_home
state_file=$XDG_CONFIG_HOME/com.varentaread.desktop/.window-state.json
mkdir -p "$(dirname "$state_file")"
cat >"$state_file" <<'JSON'
{
  "main": {
    "width": 1200,
    "height": 800,
    "x": 2000,
    "y": 1200,
    "prev_x": 111,
    "prev_y": 222,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
}
JSON
field() { sed -n "s/^    \"$1\": \([^,]*\),\{0,1\}\$/\1/p" "$state_file"; }
geometry() { e2e_window_geometry "$E2E_WINDOW"; }
at() { [ "$(geometry)" = "$1" ]; }

e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
page_expect ready
read -r left _ top _ < <(e2e_frame_extents "$E2E_WINDOW")
stored="$((2000 + left)) $((1200 + top)) 1200 800"
sleep 0.5
[ "$(geometry)" = "$stored" ] && e2e_fail "the window manager left the window off the screen"

page_ask r restore
e2e_expect_eq "$PAGE_REPORT" restored "the page's restore"
e2e_until at "$stored" || e2e_fail "the restore did not bring the window to the stored place: $(geometry)"
sleep 1  # the window manager's last reports of the restore

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(field x),$(field y) $(field width)x$(field height)" "2000,1200 1200x800" "stored place and size"
e2e_expect_eq "$(field prev_x),$(field prev_y)" "111,222" "the place before the last maximize"
e2e_pass
