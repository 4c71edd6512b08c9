# End-to-end harness: a private X display (Xvfb + openbox), a fresh home folder, the host
# started on them, and what a user would see (its window, a screenshot, its exit code and
# output). Source it from a bash test script:
#
#   source lib.sh
#   e2e_start_display            # Xvfb + openbox on a free display
#   e2e_fresh_home [NAME]        # HOME, XDG_DATA_HOME, XDG_CONFIG_HOME under a temp folder
#   e2e_start_app                # starts $VARENTA_BIN in the background
#   e2e_wait_window Varenta      # waits for the window; sets E2E_WINDOW (X id)
#   e2e_screenshot out.png       # the whole screen
#   e2e_close Varenta            # a close request through the window manager
#   e2e_wait_exit                # waits for the process; sets E2E_EXIT
#   e2e_pass / e2e_fail "why"
#
# Everything started here is stopped when the script exits. The app's standard output and
# error are in $E2E_STDOUT and $E2E_STDERR. Timeouts are bounded by E2E_TIMEOUT (seconds).

set -uo pipefail

E2E_TIMEOUT=${E2E_TIMEOUT:-30}
E2E_SCREEN=${E2E_SCREEN:-2560x1600x24}
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/varenta-e2e.XXXXXX")
E2E_STDOUT=$E2E_TMP/stdout
E2E_STDERR=$E2E_TMP/stderr
E2E_PIDS=()
# In sanitizer builds: the GUI libraries' own never-freed caches are not the host's leaks.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp:print_suppressions=0}
E2E_APP_PID=
E2E_EXIT=
E2E_WINDOW=

e2e_log() { printf '[e2e] %s\n' "$*" >&2; }

e2e_cleanup() {
  local pid
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[i]}
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  if [ -n "${E2E_KEEP:-}" ]; then
    e2e_log "kept $E2E_TMP"
  else
    rm -rf "$E2E_TMP"
  fi
}
trap e2e_cleanup EXIT

e2e_fail() {
  e2e_log "FAIL: $*"
  if [ -s "$E2E_STDERR" ]; then
    e2e_log "--- the app's standard error ---"
    tail -n 40 "$E2E_STDERR" >&2
  fi
  exit 1
}

e2e_pass() {
  e2e_log "PASS${1:+: $1}"
  exit 0
}

# Polls a command until it succeeds or the timeout passes.
e2e_until() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while ! "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

e2e_start_display() {
  # Xvfb chooses a free display number itself and reports it, so tests running side by
  # side never share one.
  Xvfb -displayfd 3 -screen 0 "$E2E_SCREEN" -nolisten tcp -noreset 3>"$E2E_TMP/display" >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_PIDS+=("$!")
  e2e_until test -s "$E2E_TMP/display" || e2e_fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$E2E_TMP/display")"
  e2e_until xdpyinfo || e2e_fail "Xvfb does not answer on $DISPLAY"
  # The window manager, with the system's default configuration and no session.
  mkdir -p "$E2E_TMP/openbox-config"
  XDG_CONFIG_HOME=$E2E_TMP/openbox-config openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_PIDS+=("$!")
  e2e_until wmctrl -m || e2e_fail "openbox did not start"
  e2e_log "display $DISPLAY ($E2E_SCREEN) with openbox"
}

# Another NAME gives another home folder, for runs that must not share one.
e2e_fresh_home() {
  export HOME=$E2E_TMP/${1:-home}
  export XDG_DATA_HOME=$HOME/.local/share
  export XDG_CONFIG_HOME=$HOME/.config
  export XDG_CACHE_HOME=$HOME/.cache
  export XDG_RUNTIME_DIR=$E2E_TMP/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # A private session bus, so that nothing reaches the user's and nothing is autolaunched.
  dbus-daemon --session --nofork --nopidfile --print-address=1 >"$E2E_TMP/bus" 2>/dev/null &
  E2E_PIDS+=("$!")
  e2e_until test -s "$E2E_TMP/bus" || e2e_fail "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

# Starts the host with any arguments; its output goes to $E2E_STDOUT and $E2E_STDERR.
e2e_start_app() {
  : "${VARENTA_BIN:?VARENTA_BIN must name the host executable}"
  E2E_EXIT=
  : >"$E2E_STDOUT"
  : >"$E2E_STDERR"
  "$VARENTA_BIN" "$@" >"$E2E_STDOUT" 2>"$E2E_STDERR" &
  E2E_APP_PID=$!
  E2E_PIDS+=("$E2E_APP_PID")
}

e2e_app_running() { kill -0 "$E2E_APP_PID" 2>/dev/null; }

# Waits until a visible window with exactly that title exists; sets E2E_WINDOW.
e2e_wait_window() {
  local title=$1
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    E2E_WINDOW=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    [ -n "$E2E_WINDOW" ] && return 0
    e2e_app_running || return 1
    sleep 0.1
  done
  return 1
}

# The window's client-area geometry: "X Y WIDTH HEIGHT" (absolute, physical pixels).
e2e_window_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF}
    END {print x, y, w, h}'
}

# The frame the window manager drew around a window: "LEFT RIGHT TOP BOTTOM".
e2e_frame_extents() {
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= \(.*\)/\1/p' | tr -d ','
}

# The titles of every managed window, one a line.
e2e_window_titles() { wmctrl -l | cut -d' ' -f5-; }

e2e_screenshot() { import -window root "$1"; }

# Number of distinct colours in an image.
e2e_colours() { convert "$1" -format '%k' info:; }

# A close request through the window manager, as the close button would send.
e2e_close() { wmctrl -c "$1"; }

# Runs the host until it ends on its own, expecting a start-up failure: exit code 101 and
# no window titled Varenta ever shown.
e2e_expect_startup_failure() {
  e2e_start_app
  local seen=0
  while e2e_app_running; do
    e2e_window_titles | grep -q '^Varenta$' && seen=1
    sleep 0.05
  done
  e2e_wait_exit
  e2e_expect_eq "$E2E_EXIT" 101 "exit code"
  e2e_expect_eq "$seen" 0 "a window titled Varenta was shown"
}

# Types keys into the app's window (E2E_WINDOW) as a user would: activates it first,
# without waiting forever for a window manager that does not confirm.
e2e_key() {
  timeout 10 xdotool windowactivate --sync "$E2E_WINDOW" >/dev/null 2>&1 || true
  xdotool key "$@"
}

# Waits for the host to end; sets E2E_EXIT. Fails the test when it does not end in time.
e2e_wait_exit() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while e2e_app_running; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_fail "the app did not end within ${E2E_TIMEOUT}s"
    fi
    sleep 0.05
  done
  wait "$E2E_APP_PID"
  E2E_EXIT=$?
}

e2e_expect_eq() {
  [ "$1" = "$2" ] || e2e_fail "${3:-value}: expected '$2', got '$1'"
}
