#!/usr/bin/env bash
# Images and menus in the real window: an image made from PNG bytes reads back its pixels;
# the page sets a menu bar, which shows above the page; a click on a bar item's entry, a key
# combination, keys in an open menu and a click in a context menu the page opened each reach
# the page as a "menu-event" naming the item.
source "$(dirname "$0")/../e2e/lib.sh"

reports() { sed -n 's/^.*\] menu-test: //p' "$E2E_STDOUT"; }
expect_report() {
  e2e_until bash -c "sed -n 's/^.*\] menu-test: //p' '$E2E_STDOUT' | grep -qxF -- '$1'" ||
    e2e_fail "the page did not report '$1'; it reported: $(reports | tr '\n' '|')"
}
count_report() { reports | grep -cxF -- "$1"; }
# The app's visible X windows: its main window, and a menu while one is open.
app_windows() { xdotool search --onlyvisible --pid "$E2E_APP_PID" 2>/dev/null | sort; }
# The one window that is not the main window (an open menu), once there is one.
MENU_WINDOW=
wait_menu() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    MENU_WINDOW=$(app_windows | grep -vx "$E2E_WINDOW" | tail -n 1)
    [ -n "$MENU_WINDOW" ] && return 0
    sleep 0.1
  done
  e2e_fail "no menu opened: $1"
}
wait_no_menu() { e2e_until bash -c "[ \"\$(xdotool search --onlyvisible --pid $E2E_APP_PID | wc -l)\" -eq 1 ]"; }

e2e_start_display
e2e_fresh_home
e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
expect_report "ready"
expect_report "image same pixels; refused: the bytes are not a PNG, JPEG or ICO image"
grep -q "menu-test: FAIL" "$E2E_STDOUT" && e2e_fail "$(reports | grep FAIL)"

# Before the bar: the top of the client area is the page's own colour.
read -r win_x win_y width _ < <(e2e_window_geometry "$E2E_WINDOW")
strip() { import -window "$E2E_WINDOW" -crop "${width}x16+0+2" +repage "$1"; }
page_at_top() {
  strip "$E2E_TMP/before.png"
  [ "$(e2e_colours "$E2E_TMP/before.png")" = 1 ] &&
    [ "$(convert "$E2E_TMP/before.png" -format '%[pixel:p{5,5}]' info:)" = "srgb(32,80,160)" ]
}
e2e_until page_at_top || e2e_fail "the page's colour is not at the top of the window before the menu bar"

e2e_key m
expect_report "menu bar set"
# The bar holds the top of the client area now: other pixels there, with its labels' text.
bar_shown() {
  strip "$E2E_TMP/after.png"
  [ "$(compare -metric AE "$E2E_TMP/before.png" "$E2E_TMP/after.png" null: 2>&1 | awk '{ printf "%d", $1 }')" -gt \
    $((width * 8)) ] && [ "$(e2e_colours "$E2E_TMP/after.png")" -gt 2 ]
}
e2e_until bar_shown || e2e_fail "no menu bar in the screenshot"

# A click on "File" opens its menu; a click on its first entry is "open-book".
xdotool mousemove --window "$E2E_WINDOW" 20 12 click 1
wait_menu "a click on File"
read -r menu_x menu_y _ _ < <(e2e_window_geometry "$MENU_WINDOW")
xdotool mousemove "$((menu_x + 30))" "$((menu_y + 14))" click 1
expect_report "menu event open-book"
wait_no_menu || e2e_fail "the menu stayed open after its entry was chosen"

# The entry's key combination.
e2e_key ctrl+o
e2e_until [ "$(count_report "menu event open-book")" -eq 2 ] || e2e_fail "Ctrl+O did not activate Open Book"

# Keys in the open menu: the check item "night" is activated and checked.
xdotool mousemove --window "$E2E_WINDOW" 20 12 click 1
wait_menu "a second click on File"
xdotool key Down Down Return
expect_report "menu event night"
wait_no_menu || e2e_fail "the menu stayed open after Return"
e2e_key c
expect_report "night checked true"

# A context menu at (300, 200) of the page: its corner is there, below the bar.
e2e_key p
expect_report "popup open"
wait_menu "the page's popup"
read -r popup_x popup_y _ _ < <(e2e_window_geometry "$MENU_WINDOW")
[ $((popup_x - win_x)) -ge 296 ] && [ $((popup_x - win_x)) -le 304 ] ||
  e2e_fail "the context menu is at x $((popup_x - win_x)), not 300"
[ $((popup_y - win_y)) -gt 200 ] && [ $((popup_y - win_y)) -le 240 ] ||
  e2e_fail "the context menu is at y $((popup_y - win_y)), not 200 below the bar"
xdotool mousemove "$((popup_x + 30))" "$((popup_y + 14))" click 1
expect_report "menu event define-word"
wait_no_menu || e2e_fail "the context menu stayed open after its entry was chosen"

grep -q "menu-test: FAIL" "$E2E_STDOUT" && e2e_fail "$(reports | grep FAIL)"
grep -q "CRITICAL" "$E2E_STDERR" && e2e_fail "GTK reported a critical error"
e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
