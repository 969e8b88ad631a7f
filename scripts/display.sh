# Gives Wine a screen: when DISPLAY is unset, start_display starts Xvfb on a
# free display and stop_display ends it. Sourced, not run.
_talonix_xvfb_pid=""

start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n=91
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  setsid Xvfb ":$n" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
  _talonix_xvfb_pid=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "display: Xvfb did not start" >&2
  return 1
}

stop_display() {
  [ -n "$_talonix_xvfb_pid" ] && kill "$_talonix_xvfb_pid" 2>/dev/null
  _talonix_xvfb_pid=""
  return 0
}

# A display for each of N Wine slots (scripts/test runs tests side by side):
# always Xvfb screens of their own, so that no two slots' windows meet on one
# screen. Exports TALONIX_SLOT_DISPLAYS (":92 :93 ..."), read by scripts/wine.
_talonix_slot_xvfb_pids=()

start_slot_displays() {
  local count=$1 n=92 s list=()
  for ((s = 0; s < count; s++)); do
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    setsid Xvfb ":$n" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
    _talonix_slot_xvfb_pids+=($!)
    list+=(":$n")
    n=$((n + 1))
  done
  export TALONIX_SLOT_DISPLAYS="${list[*]}"
  local d i
  for d in "${list[@]}"; do
    for i in $(seq 50); do [ -e "/tmp/.X11-unix/X${d#:}" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X${d#:}" ] || { echo "display: Xvfb $d did not start" >&2; return 1; }
  done
}

stop_slot_displays() {
  local p
  for p in "${_talonix_slot_xvfb_pids[@]}"; do kill "$p" 2>/dev/null; done
  _talonix_slot_xvfb_pids=()
  return 0
}
