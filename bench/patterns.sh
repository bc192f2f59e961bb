#!/usr/bin/env bash
# Times the circle, spiral and hexagon builds beside a rectangular build of
# about the same cell count (bench_patterns, headless, one process), on the
# source and library of bench/mosaic-peers.sh: the photograph Kleiber by
# Lukas Baubkus of Debian's lomiri-wallpapers-20.04 (CC-BY-SA-3.0), cropped
# to 3:2 and resized to 2400 x 1600, and bench/make-tile-library.sh N
# (default 2000). Each case runs with one thread and with one per processor;
# the load average is printed before and after, since the machine may be
# shared. Extra arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
tiles=${TILES:-2000}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_patterns -j "${QP_JOBS:-3}" >/dev/null

photo=$(bash bench/source-photo.sh)
list=$(bash bench/make-tile-library.sh "$tiles")

echo "processors: $(nproc), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_patterns" --photo="$photo" --library="$list" "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
