#!/usr/bin/env bash
# Starts the installed program under Xvfb (a display of its own), saves a
# picture of the main window on each page, then presses Start and saves the
# mosaic it builds, and the print window opened on it. Each start counts as a start of
# the program for the settings in use (XDG_CONFIG_HOME).
#   scripts/screenshots.sh [OUTPUT-FOLDER]      (default: screenshots/)
# PREFIX selects the installation (default ~/.local).
# QP_SKIN=0..3 starts the program with that skin of its Skin menu (4: none),
# written into the settings first; without it the settings' skin is used.
# A skinned window's frame is measured by the skinframe tool of a build
# (QP_BUILD_DIR, default build/release, as scripts/run.sh builds).
# QP_SCREENSHOT_WM=1 runs openbox on the display, as a desktop would.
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

# The skin comes from the settings key the program reads at start.
abs_or() { case "${1:-}" in /*) echo "$1" ;; *) echo "$2" ;; esac; }
store="$(abs_or "${XDG_CONFIG_HOME:-}" "$HOME/.config")/QuiltorPro8/HKEY_CURRENT_USER.ini"
key='[Software\Varnex\QuiltorPro8]'
if [ -n "${QP_SKIN:-}" ]; then
  case "$QP_SKIN" in [0-4]) ;; *) echo "screenshots: QP_SKIN is 0 to 4" >&2; exit 1 ;; esac
  mkdir -p "$(dirname "$store")"
  touch "$store"
  # Replaces Skin in the program's section, or adds it (and the section).
  KEY=$key awk -v skin="Skin=dword:$QP_SKIN" '
    BEGIN { key = ENVIRON["KEY"] }
    function put() { if (inkey && !done) { print skin; done = 1 } }
    /^\[/ { put(); inkey = (tolower($0) == tolower(key)) }
    inkey && /^Skin=/ { if (!done) { print skin; done = 1 }; next }
    { print }
    END { put(); if (!done) { print key; print skin } }' "$store" >"$store.new"
  mv "$store.new" "$store"
fi
skin=$(KEY=$key awk '/^\[/ { inkey = (tolower($0) == tolower(ENVIRON["KEY"])) }
  inkey && /^Skin=dword:/ { sub(/^Skin=dword:/, ""); print; exit }' "$store" 2>/dev/null || true)
# The room the skin's frame takes round the client area: left, top, right, bottom.
frame=(0 0 0 0)
if [ -n "$skin" ] && [ "$skin" -ge 0 ] && [ "$skin" -lt 4 ]; then
  tool="${QP_BUILD_DIR:-build/release}/skinning/tools/skinframe"
  [ -x "$tool" ] || { echo "screenshots: $tool is missing; build the skinframe target" >&2; exit 1; }
  read -r -a frame < <(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$tool" "$skin")
  [ "${#frame[@]}" -eq 4 ] || { echo "screenshots: skinframe told nothing for skin $skin" >&2; exit 1; }
fi

# The client area is 1280 x 900 in every case, so the places below hold; the
# screen leaves room for a frame round it.
display=:${QP_SCREENSHOT_DISPLAY:-57}
Xvfb "$display" -screen 0 1440x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
qp=
wm=
trap '[ -n "$qp" ] && kill "$qp" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; kill "$xvfb" 2>/dev/null' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if [ "${QP_SCREENSHOT_WM:-0}" = 1 ]; then
  wmconfig=$(mktemp -d)
  XDG_CONFIG_HOME=$wmconfig openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
fi

QT_QPA_PLATFORM=xcb "$program" &
qp=$!
# A search fails outright when a window it walks vanishes (the splash screen
# closing), so it is asked again until the window is there.
win=
for _ in $(seq 120); do
  win=$(xdotool search --onlyvisible --name "Quiltor Pro" 2>/dev/null | head -1) || true
  [ -n "$win" ] && break
  sleep 0.5
done
[ -n "$win" ] || { echo "screenshots: the program's window did not appear within a minute" >&2; exit 1; }
xdotool windowmove "$win" 0 0 windowsize "$win" $((1280 + frame[0] + frame[2])) $((900 + frame[1] + frame[3]))
sleep 2
# Where the window lies on the screen (inside a window manager's frame), and
# its client area inside the skin's frame; every place below is in the client area.
geometry=$(xwininfo -id "$win")
field() { awk -F: -v f="$1" '$1 ~ f { gsub(/ /, "", $2); print $2 }' <<<"$geometry"; }
wx=$(field "Absolute upper-left X") wy=$(field "Absolute upper-left Y")
ww=$(field "Width") wh=$(field "Height")
cx=$((wx + frame[0])) cy=$((wy + frame[1]))

# What the client area shows above its status bar (whose clock and memory
# figures change by themselves), as a checksum of its pixels.
screen() { import -window root -crop "1280x860+$cx+$cy" -depth 8 rgb:- | md5sum; }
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
# The picture holds the window with the skin's frame.
shot() {
  sleep 0.3
  settle
  import -window root -crop "${ww}x${wh}+$wx+$wy" +repage "$out/$1.png"
  echo "screenshots: $out/$1.png"
}
at() { xdotool mousemove $((cx + $1)) $((cy + $2)); }
click() { at "$1" "$2"; xdotool click 1; }
# Clicks a tab and waits until the screen changes; a click the window missed
# is given again, and a page that never appears ends the run.
page() {
  local before
  # A tab under the mouse may look different before it is clicked.
  at "$1" "$2"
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

# Tab positions in the 1280 x 900 client area (picture pages left, option pages right).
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
at 200 180; xdotool mousedown 1
for i in 1 2 3 4 5 6; do at $((200 + i * 60)) $((180 + i * 45)); sleep 0.1; done
xdotool mouseup 1; shot 11-crop-selected
# The print window, which Ctrl+P opens on the mosaic built; Escape closes it.
xdotool key ctrl+p
printwin=$(timeout 60 xdotool search --sync --onlyvisible --name "Print options" | head -1) || true
[ -n "$printwin" ] || { echo "screenshots: the print window did not appear" >&2; exit 1; }
sleep 1
pgeometry=$(xwininfo -id "$printwin")
pfield() { awk -F: -v f="$1" '$1 ~ f { gsub(/ /, "", $2); print $2 }' <<<"$pgeometry"; }
import -window root -crop "$(pfield Width)x$(pfield Height)+$(pfield "Absolute upper-left X")+$(pfield "Absolute upper-left Y")" \
  +repage "$out/12-print-options.png"
echo "screenshots: $out/12-print-options.png"
xdotool key Escape
