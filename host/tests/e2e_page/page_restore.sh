#!/usr/bin/env bash
# The page's restore_state on the shown window: the window goes back to its record, and the
# moves and resizes that the restore itself causes, which the window manager reports after
# the restore has ended, are not taken for the user's. The window is first moved and resized
# while minimized, which its record does not follow; the page's restore then brings it back,
# and the file written at the exit still holds the stored place before the last maximize.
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
    "x": 300,
    "y": 200,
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
minimized() { xprop -id "$E2E_WINDOW" WM_STATE | grep -q Iconic; }
not_minimized() { ! minimized; }

e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
page_expect ready
read -r left _ top _ < <(e2e_frame_extents "$E2E_WINDOW")
restored="$((300 + left)) $((200 + top)) 1200 800"
e2e_until at "$restored" || e2e_fail "the window did not open at $restored: $(geometry)"

xdotool windowminimize "$E2E_WINDOW"
e2e_until minimized || e2e_fail "the window was not minimized"
wmctrl -i -r "$E2E_WINDOW" -e 0,700,500,1000,700
xdotool windowactivate "$E2E_WINDOW" 2>/dev/null
e2e_until not_minimized || e2e_fail "the window was not shown again"
e2e_until at "$((700 + left)) $((500 + top)) 1000 700" || e2e_fail "the window was not moved: $(geometry)"

page_ask r restore
e2e_expect_eq "$PAGE_REPORT" restored "the page's restore"
e2e_until at "$restored" || e2e_fail "the restore did not bring the window back: $(geometry)"
sleep 1  # the window manager's last reports of the restore

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(field x),$(field y) $(field width)x$(field height)" "300,200 1200x800" "stored place and size"
e2e_expect_eq "$(field prev_x),$(field prev_y)" "111,222" "the place before, untouched by the restore's own moves"
e2e_pass
