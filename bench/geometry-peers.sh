#!/usr/bin/env bash
# Times our rotation, flip and crop (bench_geometry) against libvips and
# ImageMagick doing the same work in-process (bench/peers/), all on every
# core, on the same 24-megapixel picture in memory (6000 x 4000, 3 bytes a
# pixel). Each side times the operation from the picture in memory to the
# whole result in memory:
#   - a quarter turn counter-clockwise (ours: Rotate 90 without antialiasing;
#     vips_rot; MagickRotateImage);
#   - 7 degrees counter-clockwise with bilinear and with bicubic sampling,
#     the whole turned picture on black (ours: Rotate with AntialiasMode 1
#     and 2; vips_similarity with its bilinear and bicubic interpolators;
#     MagickDistortImage SRT with the point filter and the bilinear and
#     Catmull-Rom interpolation);
#   - a left-right mirror (ours: FlipBitmap in place; vips_flip;
#     MagickFlopImage);
#   - a crop to 4000 x 3000 from (1000, 500) (ours: Crop; vips_crop;
#     MagickCropImage).
# Prints milliseconds and the ratio peer / ours (above 1: ours is faster);
# every figure is the best of RUNS runs; the load average is printed before
# and after, as the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}

bash scripts/setup.sh libvips-dev libvips-tools libmagickwand-dev imagemagick

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_geometry -j "${QP_JOBS:-3}" >/dev/null
harnesses=$(bash bench/peers/build.sh "$build/peers" vips magick)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/bench_geometry" --write-ppm "$tmp/big.ppm"

/usr/bin/python3 - "$tmp" "$runs" "$build/bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, runs, bench, harnesses, lib = sys.argv[1:6]
runs = int(runs)
sys.path.insert(0, lib)
import peers

cpus = os.cpu_count()
big, out = os.path.join(tmp, "big.ppm"), os.path.join(tmp, "peer.ppm")
vips_h, magick_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "magick_harness")
print("## Every core (%d), in memory, 6000 x 4000, 3 bytes a pixel" % cpus)
print("load average %s; ratio = peer / ours (above 1: ours is faster)\n" % peers.load())
ours = peers.ours_bench(os.path.join(bench, "bench_geometry"), ".", runs, None,
                        os.path.join(tmp, "ours.json"))
cases = [  # label, our benchmark, libvips geometry, ImageMagick geometry
    ("rotate 90", "BM_Rotate90", ["rot90"], ["rot90"]),
    ("rotate 7, bilinear", "BM_Rotate7Bilinear", ["similarity", "7", "bilinear"],
     ["distort", "7", "bilinear"]),
    ("rotate 7, bicubic", "BM_Rotate7Bicubic", ["similarity", "7", "bicubic"],
     ["distort", "7", "catrom"]),
    ("flip left-right", "BM_FlipHorizontal", ["flip"], ["flip"]),
    ("crop 4000 x 3000", "BM_Crop", ["crop", "1000", "500", "4000", "3000"],
     ["crop", "1000", "500", "4000", "3000"]),
]
print("| %-20s | %8s | %8s | %6s | %11s | %6s |" % ("", "ours ms", "libvips", "ratio",
                                                  "ImageMagick", "ratio"))
print("|%s|%s|%s|%s|%s|%s|" % ("-" * 22, "-" * 10, "-" * 10, "-" * 8, "-" * 13, "-" * 8))
for label, name, vips_args, magick_args in cases:
    mine = ours[name]
    v = peers.harness([vips_h, str(cpus), str(runs), "geometry", big, out] + vips_args)
    m = peers.harness([magick_h, str(cpus), str(runs), "geometry", big, out] + magick_args)
    print("| %-20s | %8.1f | %8.1f | %6.2f | %11.1f | %6.2f |" % (label, mine, v, v / mine, m,
                                                                  m / mine))
print("\nload average after: %s" % peers.load())
PY
