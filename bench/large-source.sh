#!/usr/bin/env bash
# A very large source picture opened by the main window, from the file to the
# shown picture, beside its decode alone into a 24-bit bitmap: 100 and 400
# megapixels, each step in a process of its own so that its peak resident
# memory is its own. Then, with the picture loaded, a change of tile library
# and the source opened again, and Start with the program's own settings (48 x
# 48 cells), then with the source's own pieces as the tiles. The pictures are
# made once into a cache folder.
#   bench/large-source.sh [BUILD_DIR]   (default build/bench, as the README builds it)
# Lines: "SIZE decode seconds S peak MB base MB ...", "SIZE open seconds S
# peak MB base MB kept MB ...", then "SIZE steps reading S converting S views
# S copy S showing S" (the seconds of each step of that change of source),
# "SIZE library ...", "SIZE reopen ..." with its steps alike, "SIZE
# start seconds S peak MB base MB cells C x R built 1 after progress A" (its
# peak from the resident size before it, where the kernel lets the peak be
# reset; A the seconds from the progress window's going to the window given
# back), "SIZE
# pieces seconds S peak MB base MB pieces N of W built 1" alike; after each
# "steps" line, "SIZE gaps reading S converting S views S copy S showing S",
# the longest time in each step between two moves of the bar; then "SIZE
# cancel STEP live S rss before MB click MB after MB changed 0 width W" for a
# Cancel clicked halfway through each step of the source opened again (the
# seconds from the click to the window given back). The picture's 32-bit
# size is given as "32-bit MB".
set -euo pipefail
build=${1:-build/bench}
bin="$build/bench/bench_large_source"
cache=${QP_BENCH_CACHE:-$HOME/.cache/quiltorpro-bench}
mkdir -p "$cache"
for side in 10000 20000; do
  file="$cache/source-${side}.png"
  [ -f "$file" ] || "$bin" make "$file" "$side" "$side" >/dev/null
  label="$((side * side / 1000000))MP (32-bit MB $((side * side * 4 / 1000000)))"
  "$bin" decode "$file" | sed "s/^/$label /"
  "$bin" open "$file" 2>/dev/null | sed "s/^/$label /"
  "$bin" cancel "$file" 2>/dev/null | grep '^cancel' | sed "s/^/$label /"
done
