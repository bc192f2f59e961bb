#!/usr/bin/env bash
# Starts the installed program under Xvfb (a display of its own), saves a
# picture of the main window on each page, then presses Start and saves the
# mosaic it builds. Each start counts as a start of
# the program for the settings in use (XDG_CONFIG_HOME).
#   scripts/screenshots.sh [OUTPUT-FOLDER]      (default: screenshots/)
# PREFIX selects the installation (default ~/.local).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}
out=${1:-screenshots}
program="$prefix/bin/quiltorpro"
[ -x "$program" ] || { echo "screenshots: $program is missing; run scripts/run.sh first" >&2; exit 1; }
# xdotool drives the window, import takes the pictures and xdpyinfo tells
# when the display is up.
bash scripts/setup.sh xdotool imagemagick x11-utils
mkdir -p "$out"

display=:${QP_SCREENSHOT_DISPLAY:-57}
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
qp=
trap '[ -n "$qp" ] && kill "$qp" 2>/dev/null; kill "$xvfb" 2>/dev/null' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$program" &
qp=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name "Quiltor Pro" | head -1)
xdotool windowmove "$win" 0 0 windowsize "$win" 1280 900
sleep 2

# What the window shows above its status bar (whose clock and memory figures
# change by themselves), as a checksum of its pixels.
screen() { import -window root -crop 1280x860+0+0 -depth 8 rgb:- | md5sum; }
# A page can take a while to draw (the library page lists the folders, a
# sanitizer build is slow): a picture is taken once two looks a moment apart
# agree.
settle() {
  local last now
  last=$(screen)
  for _ in $(seq 40); do
    sleep 0.5
    now=$(screen)
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}
shot() { sleep 0.3; settle; import -window root "$out/$1.png"; echo "screenshots: $out/$1.png"; }
click() { xdotool mousemove "$1" "$2" click 1; }
# Clicks a tab and waits until the screen changes; a click the window missed
# is given again, and a page that never appears ends the run.
page() {
  local before
  # A tab under the mouse may look different before it is clicked.
  xdotool mousemove "$1" "$2"
  settle
  before=$(screen)
  for _ in 1 2 3; do
    xdotool click 1
    for _ in $(seq 20); do
      sleep 0.25
      [ "$(screen)" != "$before" ] && return 0
    done
  done
  echo "screenshots: the tab at $1,$2 did not change the window" >&2
  exit 1
}

# Tab positions for the 1280 x 900 window (picture pages left, option pages right).
shot 01-mosaic-result
page 150 40;  shot 02-pre-process
page 265 40;  shot 03-library-creation
page 40 40
# The quality page is the one open at start.
click 920 287;  shot 04-quality
page 988 287;  shot 05-pattern
page 1056 287; shot 06-special
page 1118 287; shot 07-color
page 1177 287; shot 08-masks
# Start builds a mosaic from the starter library; the result page shows it.
# QP_BUILD_SECONDS is the time the build is given (a sanitizer build is slow).
click 1174 141; sleep "${QP_BUILD_SECONDS:-15}"; shot 09-mosaic-built
# At 2x the locator over the source preview frames the part in view.
click 221 848; shot 10-mosaic-2x
# A rectangle dragged in the crop view becomes the working source; the crop
# frame over the source preview follows it.
click 150 40
xdotool mousemove 200 180 mousedown 1
for i in 1 2 3 4 5 6; do xdotool mousemove $((200 + i * 60)) $((180 + i * 45)); sleep 0.1; done
xdotool mouseup 1; shot 11-crop-selected
