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
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_patterns -j "${QP_JOBS:-3}" >/dev/null

# The photograph, from a package fetched, not installed.
p=lomiri-wallpapers-20.04
if [ ! -f "$material/$p/.unpacked" ]; then
  mkdir -p "$material/debs"
  deb=$(ls "$material/debs/${p}"_*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    (cd "$material/debs" && apt-get download -qq "$p" >/dev/null)
    deb=$(ls "$material/debs/${p}"_*.deb | head -n 1)
  fi
  rm -rf "$material/$p.tmp"
  dpkg-deb -x "$deb" "$material/$p.tmp"
  rm -rf "${material:?}/$p" && mv "$material/$p.tmp" "$material/$p" && touch "$material/$p/.unpacked"
fi
photo="$material/$p/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"
list=$(bash bench/make-tile-library.sh "$tiles")

echo "processors: $(nproc), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_patterns" --photo="$photo" --library="$list" "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
