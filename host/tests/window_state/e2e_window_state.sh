#!/usr/bin/env bash
# The main window reopens where the user left it. Run 1: move and resize the window, close
# it, and find the file written in its layout. Run 2: the window opens at the stored size
# and place. With the argument "maximized": in run 2 the user maximizes it before closing
# it; run 3 opens it maximized and closes it so, which keeps the record; run 4 opens it
# maximized, and leaving the maximized state returns it to the earlier place and size. With "minimized": the user minimizes it before closing it in run 1, and
# run 2 still shows it at the stored size and place. With "sigterm", "sigint" or "sighup":
# each run is ended by that signal (a logout, a terminal) instead of a close request, which
# saves and exits with 0 just the same.
source "$(dirname "$0")/../e2e/lib.sh"
mode=${1:-reopen}

e2e_start_display
e2e_fresh_home
state_file=$XDG_CONFIG_HOME/com.varentaread.desktop/.window-state.json

# One field of the file's "main" record.
field() { sed -n "s/^    \"$1\": \([^,]*\),\{0,1\}\$/\1/p" "$state_file"; }

geometry() { e2e_window_geometry "$E2E_WINDOW"; }
# True once the client area has been at that geometry for half a second.
settled_at() {
  [ "$(geometry)" = "$1" ] || return 1
  sleep 0.5
  [ "$(geometry)" = "$1" ]
}
# True once the geometry has stopped changing; prints it.
settle() {
  local before after
  before=$(geometry)
  for _ in $(seq 1 50); do
    sleep 0.3
    after=$(geometry)
    [ "$after" = "$before" ] && { echo "$after"; return 0; }
    before=$after
  done
  return 1
}
sized() { read -r _ _ w h < <(geometry); [ "${w}x${h}" = 1200x800 ]; }
maximized() { xprop -id "$E2E_WINDOW" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
minimized() { xprop -id "$E2E_WINDOW" WM_STATE | grep -q Iconic; }
not_maximized() { ! maximized; }

start() {
  e2e_start_app
  e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
}
close() {
  case $mode in
    sigterm | sigint | sighup) kill -s "${mode^^}" "$E2E_APP_PID" ;;
    *) e2e_close Varenta ;;
  esac
  e2e_wait_exit
  e2e_expect_eq "$E2E_EXIT" 0 "exit code"
}

# --- Run 1: first run, the user moves and resizes the window. ---
start
settle >/dev/null || e2e_fail "the window did not settle"
wmctrl -r Varenta -e 0,200,150,1200,800
e2e_until sized || e2e_fail "the window was not resized: $(geometry)"
read -r cx cy _ _ < <(settle) || e2e_fail "the window did not settle after the move"
read -r left _ top _ < <(e2e_frame_extents "$E2E_WINDOW")
outer_x=$((cx - left))
outer_y=$((cy - top))
[ -e "$state_file" ] && e2e_fail "the file was written before the exit"
if [ "$mode" = minimized ]; then
  xdotool windowminimize "$E2E_WINDOW"
  e2e_until minimized || e2e_fail "the window was not minimized"
fi
close

[ -f "$state_file" ] || e2e_fail "no state file after the exit"
e2e_expect_eq "$(head -n 2 "$state_file")" $'{\n  "main": {' "the file's first lines"
e2e_expect_eq "$(tail -c 6 "$state_file" | od -An -c | tr -s ' ')" ' \n } \n }' "the file's end"
e2e_expect_eq "$(field width)x$(field height)" "1200x800" "stored size"
e2e_expect_eq "$(field x),$(field y)" "$outer_x,$outer_y" "stored place"
e2e_expect_eq "$(field maximized) $(field visible) $(field decorated) $(field fullscreen)" \
  "false true true false" "stored states"

# --- Run 2: the window comes back at the stored size and place; the user maximizes it. ---
start
e2e_until settled_at "$cx $cy 1200 800" || e2e_fail "the window did not open at $cx $cy 1200 800: $(geometry)"
if [ "$mode" != maximized ]; then
  close
  e2e_expect_eq "$(field width)x$(field height) $(field x),$(field y)" "1200x800 $outer_x,$outer_y" "stored again"
  e2e_pass
fi
wmctrl -r Varenta -b add,maximized_vert,maximized_horz
e2e_until maximized || e2e_fail "the window was not maximized"
settle >/dev/null || e2e_fail "the maximized window did not settle"
close
e2e_expect_eq "$(field maximized)" true "stored maximized state"
e2e_expect_eq "$(field width)x$(field height)" "1200x800" "size kept while maximized"
e2e_expect_eq "$(field prev_x),$(field prev_y)" "$outer_x,$outer_y" "place before maximizing"

# --- Run 3: it opens maximized (being put there is no move) and is closed so. ---
start_maximized() {
  start
  e2e_until maximized || e2e_fail "the window did not open maximized"
  settle >/dev/null || e2e_fail "the maximized window did not settle"
}
start_maximized
close
e2e_expect_eq "$(field prev_x),$(field prev_y) $(field width)x$(field height)" "$outer_x,$outer_y 1200x800" \
  "place and size before maximizing, kept"

# --- Run 4: it opens maximized; leaving that returns it to the earlier place and size. ---
start_maximized
wmctrl -r Varenta -b remove,maximized_vert,maximized_horz
e2e_until not_maximized || e2e_fail "the window stayed maximized"
e2e_until settled_at "$cx $cy 1200 800" || e2e_fail "leaving the maximized state gave $(geometry)"
close
e2e_pass
