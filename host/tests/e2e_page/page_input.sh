#!/usr/bin/env bash
# What the user does in the page: a title set by the page leaves the window titled
# "Varenta"; Ctrl with plus or minus and Ctrl with the wheel reach the page and leave it at
# 100 %; a right click opens the web view's context menu; a request for a new window (a
# script's window.open, a click on a link with a blank target) opens no window and hands the
# address to the default browser, while the page stays where it is; a file deep in folders
# with localised names is served.
source "$(dirname "$0")/page_lib.sh"

e2e_start_display
e2e_fresh_home
# The default handler of web addresses is a stub that notes what it is given and contacts
# nothing; the page's addresses name a closed port on loopback all the same (port 2: web
# engines refuse links to the ports of old services such as 9 before anyone is asked).
awk '$2 ~ /:0002$/ && $4 == "0A"' /proc/net/tcp /proc/net/tcp6 | grep -q . && e2e_fail "something listens on port 2"
handed=$E2E_TMP/handed
browser=$E2E_TMP/browser
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$handed" >"$browser"
chmod +x "$browser"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$XDG_DATA_HOME/applications/e2e-browser.desktop" <<END
[Desktop Entry]
Type=Application
Name=Browser stub
Exec=$browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
END
printf '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
export BROWSER=$browser

e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"
page_expect "ready"
page_ask s "state "
start_state=$PAGE_REPORT
# At 100 % the page's viewport is as many CSS pixels wide as the client area is.
read -r _ _ width _ < <(e2e_window_geometry "$E2E_WINDOW")
[[ $start_state == *" innerWidth=$width dpr=1 scale=1 ruler=400" ]] || e2e_fail "the page starts zoomed: $start_state"
# The app's own visible X windows (its main window; a menu while one is open).
app_windows() { xdotool search --onlyvisible --pid "$E2E_APP_PID" 2>/dev/null | sort; }
start_windows=$(app_windows)

# The page's document title is not the window's.
page_ask t "title "
e2e_expect_eq "$PAGE_REPORT" "title Retitled by the page" "the page's report"
page_ask s "state "  # one more round trip to the page and back
for _ in 1 2 3 4 5 6 7 8 9 10; do
  e2e_expect_eq "$(xdotool getwindowname "$E2E_WINDOW")" "Varenta" "window title after the page set its own"
  sleep 0.1
done
e2e_window_titles | grep -q "Retitled" && e2e_fail "a window took the page's title"

# Zoom gestures reach the page and change nothing of its layout or scale.
for keys in ctrl+plus ctrl+equal ctrl+KP_Add ctrl+minus ctrl+KP_Subtract; do
  e2e_key "$keys"
  page_ask s "state "
  e2e_expect_eq "$PAGE_REPORT" "$start_state" "the page after $keys"
done
xdotool mousemove --window "$E2E_WINDOW" 800 500
for button in 4 5; do  # wheel up, wheel down
  xdotool keydown ctrl click --repeat 3 --delay 50 "$button" keyup ctrl
  page_ask s "state "
  e2e_expect_eq "$PAGE_REPORT" "$start_state" "the page after Ctrl with wheel button $button"
done
page_ask g "gestures "
e2e_expect_eq "$PAGE_REPORT" "gestures zoomKeys=5 ctrlWheels=6 contextMenus=0 linkClicks=0" "gestures the page received"

# A right click on an empty part of the page opens the context menu, Escape closes it.
menu_open() { [ "$(app_windows | wc -l)" -gt "$(wc -l <<<"$start_windows")" ]; }
menu_closed() { [ "$(app_windows)" = "$start_windows" ]; }
xdotool click 3
e2e_until menu_open || e2e_fail "a right click opened no context menu"
xdotool key Escape
e2e_until menu_closed || e2e_fail "Escape left the context menu open"
page_ask g "gestures "
e2e_expect_eq "$PAGE_REPORT" "gestures zoomKeys=5 ctrlWheels=6 contextMenus=1 linkClicks=0" "gestures the page received"

# New-window requests: the addresses go to the default browser, nothing opens here.
page_ask o "window.open gave "
e2e_expect_eq "$PAGE_REPORT" "window.open gave null" "window.open's answer"
e2e_until grep -qxF "http://127.0.0.1:2/from-a-script" "$handed" ||
  e2e_fail "window.open's address did not reach the default browser"
xdotool mousemove --window "$E2E_WINDOW" 100 30 click 1  # the link with a blank target
e2e_until grep -qxF "http://127.0.0.1:2/from-a-link" "$handed" ||
  e2e_fail "the link's address did not reach the default browser"
page_ask g "gestures "
e2e_expect_eq "$PAGE_REPORT" "gestures zoomKeys=5 ctrlWheels=6 contextMenus=1 linkClicks=1" "gestures the page received"
page_ask s "state "
e2e_expect_eq "$PAGE_REPORT" "$start_state" "the page after the new-window requests"
e2e_expect_eq "$(app_windows)" "$start_windows" "the app's windows after the new-window requests"
e2e_expect_eq "$(e2e_window_titles | wc -l)" 1 "managed windows"
e2e_expect_eq "$(wc -l <"$handed")" 2 "addresses handed to the default browser"

# A file five folders deep, its names holding spaces and accents, is served.
page_ask f "file "
e2e_expect_eq "$PAGE_REPORT" "file 200 text/plain Été au bord de l’eau" "the page's fetch of a deep file"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
