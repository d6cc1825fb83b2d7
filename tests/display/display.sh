#!/usr/bin/env bash
# Runs a program on a real X server of its own (Xvfb), with a window manager (openbox)
# or without one, and ends both afterwards.
#   display.sh wm|nowm PROGRAM [ARGUMENTS...]
set -u
mode=$1
shift
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "display.sh: $tool is not installed" >&2; exit 1; }
done
if [ "$mode" = wm ]; then
  command -v openbox >/dev/null || { echo "display.sh: openbox is not installed" >&2; exit 1; }
fi

work=$(mktemp -d)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it when it is ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
x_pid=$!
read -r -t 20 number <"$work/display" || { echo "display.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
# The X keyboard library copies the server's keymap names with strndup from buffers
# that hold no terminating zero; AddressSanitizer's strict string checks take that for
# an overflow (strndup stops at the length it is given).
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
  case "${LSAN_OPTIONS:-}" in
    *suppressions=*) ;;
    *) export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp" ;;
  esac
fi
unset WAYLAND_DISPLAY

if [ "$mode" = wm ]; then
  # openbox with its own empty settings, so that nothing of the user's changes it.
  mkdir -p "$work/config"
  XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager is there once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
    { echo "display.sh: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
  export KV_DISPLAY_WM=1
else
  export KV_DISPLAY_WM=0
fi

# A test stuck in a dialog that never closes fails the run instead of holding it.
timeout --kill-after=10 300 "$@"
