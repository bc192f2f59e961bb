#!/usr/bin/env bash
# Opens a folder of 5,000 photographs (PICTURES) in the thumbnail grid
# (bench_thumbgrid: time to the first screen, to all loaded, scrolling and
# peak memory) and makes the same cell-sized thumbnails with vipsthumbnail
# in one run of it (its own threads over every processor), and prints both.
# The folder holds the JPEG crops of bench/make-tile-library.sh (320 to 1024
# pixels) and every wallpaper photograph of the test material of at least
# 300 kB (1 to 16 megapixels), linked, in a cache outside the repository.
# Both sides decode the same files with the JPEG library's reduced decoding
# and write nothing but thumbnails: ours into the grid's store, the peer's
# as JPEG files into a temporary folder. The files are read once before so
# both find them cached. The machine may be shared: the load is printed, and
# each side's processor time beside its wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
n=${PICTURES:-5000}
size=${SIZE:-128}
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}

bash scripts/setup.sh libvips-tools time
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_thumbgrid -j "${QP_JOBS:-3}" >/dev/null

list=$(bash bench/make-tile-library.sh 20000)
dir=${QP_TILE_CACHE:-$HOME/.cache/quiltorpro-tiles}/thumbgrid-$n
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir/pictures"
  mapfile -t photos < <(find "$material"/{mate-backgrounds,lomiri-wallpapers-16.04,plasma-workspace-wallpapers} \
    -name '*.jpg' -size +300k 2>/dev/null | sort)
  i=0
  for p in "${photos[@]}"; do
    ln -s "$p" "$dir/pictures/photo$(printf %05d $i).jpg"
    i=$((i + 1))
  done
  head -n $((n - i)) "$list" | tr -d '\r' | while read -r t; do
    ln -s "$t" "$dir/pictures/$(basename "$t")"
  done
  touch "$dir/.complete"
fi
cat "$dir"/pictures/* >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"

echo "== ours (bench_thumbgrid, $size x $size cells)"
/usr/bin/time -f "wall %e s, processor %U s user + %S s system, peak memory %M kB" "$build/bench/bench_thumbgrid" "$dir/pictures" --size "$size"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== vipsthumbnail --size $size, one run over the folder"
cd "$dir/pictures"
/usr/bin/time -f "wall %e s, processor %U s user + %S s system, peak memory %M kB" vipsthumbnail --size "$size" -o "$out/%s.jpg" ./*.jpg
echo "thumbnails written: $(ls "$out" | wc -l)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
