#!/usr/bin/env bash
# The main window opens titled "Varenta" with a 1600 x 1000 client area, centred in the
# work area (frame included), stays where it was put, and a close request through the
# window manager ends the process with exit code 0.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_fresh_home
e2e_start_app
e2e_wait_window Varenta || e2e_fail "no window titled Varenta appeared"

read -r x y width height < <(e2e_window_geometry "$E2E_WINDOW")
read -r left right top bottom < <(e2e_frame_extents "$E2E_WINDOW")
read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | tr -d ',')
e2e_expect_eq "${width}x${height}" "1600x1000" "client area"
outer_x=$((wx + (ww - (width + left + right)) / 2))
outer_y=$((wy + (wh - (height + top + bottom)) / 2))
e2e_expect_eq "$x,$y" "$((outer_x + left)),$((outer_y + top))" "client-area position"

# Once shown, nothing moves it.
sleep 1
e2e_expect_eq "$(e2e_window_geometry "$E2E_WINDOW")" "$x $y $width $height" "geometry a second later"
e2e_expect_eq "$(e2e_window_titles | grep -c '^Varenta$')" 1 "windows titled Varenta"

e2e_close Varenta
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_pass
