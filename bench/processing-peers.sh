#!/usr/bin/env bash
# Times our colour operations (bench_processing) against ImageMagick on the
# same 24-megapixel picture, both on one core, and prints megapixels per
# second side by side with the ratio ours / peer (above 1: we are faster).
# ImageMagick works on its memory-mapped format (MPC); the time of a plain
# copy of the picture (start-up, mapping, writing) is subtracted.
# The machine may be shared: every figure is the best of RUNS runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}

bash scripts/setup.sh imagemagick

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_processing -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_processing"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-ppm "$tmp/big.ppm"
"$bench" --benchmark_repetitions="$runs" --benchmark_out="$tmp/ours.json" \
  --benchmark_out_format=json >/dev/null

export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
convert "$tmp/big.ppm" "$tmp/big.mpc"
QP_PEERS_LIB="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$tmp" "$runs" <<'PY'
import json, os, subprocess, sys, time

tmp, runs = sys.argv[1], int(sys.argv[2])
mp = 6000 * 4000 / 1e6
cases = [  # label, our benchmark, ImageMagick operation
    ("brightness-contrast-saturation (20, 0, 30)", "BM_BrightnessContrastSaturation24MP",
     ["-modulate", "120,130,100"]),
    ("box quantizer, 256 colours", "BM_BoxQuantizer24MP", ["+dither", "-colors", "256"]),
]

sys.path.insert(0, os.environ["QP_PEERS_LIB"])
import peers
ours = peers.load_ours(os.path.join(tmp, "ours.json"))  # milliseconds
best = lambda cmd: peers.best(cmd, runs)

src, out = os.path.join(tmp, "big.mpc"), os.path.join(tmp, "o.mpc")
base = best(["convert", src, out])
print("one core; 6000 x 4000; MP/s; ratio = ours / ImageMagick (above 1: ours is faster)")
for label, name, op in cases:
    if name not in ours:
        print("%-46s (no benchmark of ours yet)" % label)
        continue
    peer = max(best(["convert", src] + op + [out]) - base, 1e-3)
    mine = ours[name]
    print("%-46s ours %7.1f MP/s   ImageMagick %7.1f MP/s   ratio %5.2f"
          % (label, mp / mine * 1000, mp / peer * 1000, peer / mine))
PY
