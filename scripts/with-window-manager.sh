#!/usr/bin/env bash
# Runs a command as a desktop program runs: on a display of its own (Xvfb)
# managed by a small window manager (openbox, its settings but for Alt+Space
# as the system has them), with Qt's X11 platform.
# Both go when the command ends; its exit status is the script's.
#   scripts/with-window-manager.sh COMMAND [ARG...]
set -euo pipefail
for tool in Xvfb openbox xprop xdotool xmessage; do
  command -v "$tool" >/dev/null || {
    echo "with-window-manager: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done
dir=$(mktemp -d)
xvfb=
wm=
# Either server may have ended already (openbox does when it cannot take
# the display), which must not end the script before its next try.
cleanup_servers() {
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  wm= xvfb=
}
cleanup() {
  cleanup_servers
  rm -rf "$dir"
}
trap cleanup EXIT
# Starts Xvfb, which picks a free display and writes its number, and openbox
# with its defaults (not the user's settings) on it; false when either does
# not come up in time. A machine under heavy load can be slow to start them,
# so the caller tries more than once.
start() {
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 600); do [ -s "$dir/display" ] && break; sleep 0.05; done
  [ -s "$dir/display" ] || { echo "with-window-manager: Xvfb did not start" >>"$dir/why"; return 1; }
  export DISPLAY=:$(head -n 1 "$dir/display")
  # The system's settings, except that Alt+Space reaches the window (openbox
  # would open its own window menu): the skinned windows' keyboard road to
  # their system menu is under test.
  mkdir -p "$dir/config/openbox"
  if [ -f /etc/xdg/openbox/rc.xml ]; then
    awk '/<keybind key="A-space">/ { skip = 1 } !skip { print } skip && /<\/keybind>/ { skip = 0 }' \
      /etc/xdg/openbox/rc.xml >"$dir/config/openbox/rc.xml"
  fi
  XDG_CONFIG_HOME=$dir/config openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 600); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
      takes_windows && return 0
      break
    fi
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  { echo "with-window-manager: openbox did not start or took no window in"; cat "$dir/openbox.log" "$dir/xvfb.log"; } >>"$dir/why"
  return 1
}
# openbox names itself on the root window before it has finished starting,
# and a map request that reaches it in between goes unanswered until some
# later request wakes it: a window shown then stays unmapped, and the
# program under test waits for it in vain. So a window of our own is
# mapped, and mapped again now and then, until openbox manages it (gives it
# a WM_STATE); false when it never does.
takes_windows() {
  xmessage -name qp-probe -title qp-probe probe >/dev/null 2>&1 &
  local probe=$! id= managed=false i
  for i in $(seq 600); do
    [ -n "$id" ] || id=$(xdotool search --name '^qp-probe$' 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      if xprop -id "$id" WM_STATE 2>/dev/null | grep -q "window state"; then
        managed=true
        break
      fi
      if [ $((i % 10)) = 0 ]; then xdotool windowmap "$id" 2>/dev/null || true; fi
    fi
    kill -0 "$probe" 2>/dev/null || break
    sleep 0.05
  done
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
  $managed
}
started=false
for _ in 1 2 3; do
  if start; then
    started=true
    break
  fi
  cleanup_servers
done
$started || { cat "$dir/why" >&2; exit 1; }
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit $status
