# A display for the programs' windows, for the scripts that source this file:
#   use_display [--private] [GEOMETRY]
#       keeps a $DISPLAY that answers (unless --private), else starts a
#       private Xvfb on the first free display number from 120 on and
#       exports DISPLAY; GEOMETRY defaults to 1280x1024x24. Fails, with
#       DISPLAY unset, when no Xvfb comes up.
#   stop_display
#       ends the private Xvfb, if one was started (call it from an EXIT trap).
# ADDON_PRIVATE_DISPLAY is 1 while a private Xvfb runs.

ADDON_XVFB_PID=""
ADDON_PRIVATE_DISPLAY=0

display_answers() {
  [ -n "${DISPLAY:-}" ] || return 1
  if command -v xdpyinfo >/dev/null 2>&1; then
    xdpyinfo >/dev/null 2>&1
  else
    [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ]
  fi
}

use_display() {
  local private=0 geometry=1280x1024x24 n
  if [ "${1:-}" = "--private" ]; then private=1; shift; fi
  [ -n "${1:-}" ] && geometry=$1
  if [ "$private" = 0 ] && display_answers; then
    return 0
  fi
  for n in $(seq 120 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "$geometry" -nolisten tcp >/dev/null 2>&1 &
    ADDON_XVFB_PID=$!
    export DISPLAY=":$n"
    ADDON_PRIVATE_DISPLAY=1
    break
  done
  if [ -z "$ADDON_XVFB_PID" ]; then
    echo "no free display number for Xvfb" >&2
    return 1
  fi
  for _ in $(seq 100); do
    display_answers && return 0
    kill -0 "$ADDON_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb on $DISPLAY did not come up" >&2
  stop_display
  unset DISPLAY
  return 1
}

stop_display() {
  if [ -n "$ADDON_XVFB_PID" ]; then
    kill "$ADDON_XVFB_PID" 2>/dev/null || true
    wait "$ADDON_XVFB_PID" 2>/dev/null || true
    ADDON_XVFB_PID=""
    ADDON_PRIVATE_DISPLAY=0
  fi
}
