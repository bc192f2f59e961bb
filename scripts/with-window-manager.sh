#!/usr/bin/env bash
# Runs a command as a desktop program runs: on a display of its own (Xvfb)
# managed by a small window manager (openbox), with Qt's X11 platform.
# Both go when the command ends; its exit status is the script's.
#   scripts/with-window-manager.sh COMMAND [ARG...]
set -euo pipefail
for tool in Xvfb openbox xprop xdotool; do
  command -v "$tool" >/dev/null || {
    echo "with-window-manager: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done
dir=$(mktemp -d)
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "with-window-manager: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$dir/display")
# openbox with its defaults, not the user's settings.
XDG_CONFIG_HOME=$dir/config openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
  { echo "with-window-manager: openbox did not start" >&2; cat "$dir/openbox.log" >&2; exit 1; }
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit $status
